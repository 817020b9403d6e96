#include "input/keyboard_sampler.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/thread_name.h"
#include "input/probe_access.h"

namespace glowdeck {

namespace {

constexpr auto kCyclePause = std::chrono::milliseconds(33);

[[noreturn]] void run_keyboard_sampler(Shell& shell) {
  name_current_thread("glowdeck-keys");
  write_log_line("keyboard thread up");
  KeySet previous;  // keys held at start are reported in the first cycle
  const auto probe = open_input_probe_patiently(shell, "keyboard");
  KeyReading reading;
  for (;;) {
    emit_new_keys(shell, *probe, reading, previous);
    std::this_thread::sleep_for(kCyclePause);
  }
}

}  // namespace

std::vector<Key> take_new_keys(const KeyReading& reading, KeySet& previous) {
  KeySet current;
  std::vector<Key> fresh;
  for (std::size_t vk = 0; vk < reading.down.size(); ++vk) {
    const bool down = reading.down[vk];
    if (!down && !reading.went_down[vk]) continue;
    const auto key = key_from_virtual_key(static_cast<int>(vk));
    if (!key) continue;
    const auto index = static_cast<std::size_t>(*key);
    if (down) current.set(index);
    // A key pressed again between two readings is new although it was down
    // at both; one pressed and released between them is new although it is
    // up at both.
    if (reading.went_down[vk] || (down && !previous.test(index))) fresh.push_back(*key);
  }
  // Replaced in every cycle, so a held key is reported once.
  previous = current;
  return fresh;
}

std::string keys_pressed_json(const std::vector<std::string_view>& labels) {
  // Labels are fixed ASCII names or single symbols, never a quote, a
  // backslash or a control character, so they go in as they are (UTF-8).
  std::string out = R"({"keys":[)";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('"');
    out.append(labels[i]);
    out.push_back('"');
  }
  out.append("]}");
  return out;
}

void emit_new_keys(Shell& shell, InputProbe& probe, KeyReading& reading, KeySet& previous) {
  probe.read_key_states(reading);
  const auto fresh = take_new_keys(reading, previous);
  if (fresh.empty()) return;
  // Asked only when there is something to show: what is typed at a password
  // field or prompt is a secret, and a chip would show it to a recording.
  if (probe.keys_may_be_secret()) return;
  std::vector<std::string_view> labels;
  labels.reserve(fresh.size());
  for (const Key key : fresh) labels.push_back(key_label(key));
  (void)shell.emit("keys-pressed", keys_pressed_json(labels));
}

Status spawn_keyboard_sampler(Shell& shell, WindowHandle /*overlay*/) {
  // Key reports go to all pages, so the thread needs no window of its own.
  try {
    std::thread([&shell] { run_keyboard_sampler(shell); }).detach();
  } catch (const std::system_error&) {
    return Status::failure("cannot start the keyboard thread");
  }
  return Status::success();
}

}  // namespace glowdeck
