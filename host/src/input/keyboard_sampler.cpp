#include "input/keyboard_sampler.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "input/probe_access.h"
#include "main/log.h"

namespace glowdeck {

namespace {

constexpr auto kCyclePause = std::chrono::milliseconds(33);

[[noreturn]] void run_keyboard_sampler(Shell& shell) {
  write_log_line("keyboard thread up");
  KeySet previous;  // keys held at start are reported in the first cycle
  const auto probe = open_input_probe_patiently(shell, "keyboard");
  VirtualKeyStates states{};
  for (;;) {
    emit_new_keys(shell, *probe, states, previous);
    std::this_thread::sleep_for(kCyclePause);
  }
}

}  // namespace

std::vector<Key> take_new_keys(const VirtualKeyStates& states, KeySet& previous) {
  KeySet current;
  std::vector<Key> fresh;
  for (int vk = 0; vk < static_cast<int>(states.size()); ++vk) {
    if (!states[static_cast<std::size_t>(vk)]) continue;
    const auto key = key_from_virtual_key(vk);
    if (!key) continue;
    const auto index = static_cast<std::size_t>(*key);
    current.set(index);
    if (!previous.test(index)) fresh.push_back(*key);
  }
  // Replaced in every cycle, so a key is reported again only after a cycle
  // in which it was seen up.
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

void emit_new_keys(Shell& shell, InputProbe& probe, VirtualKeyStates& states, KeySet& previous) {
  states.fill(false);
  probe.read_key_states(states);
  const auto fresh = take_new_keys(states, previous);
  if (fresh.empty()) return;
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
