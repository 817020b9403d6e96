#include "platform/linux/sway/sway_hotkeys.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "platform/linux/sway/sway_ipc.h"
#include "platform/linux/sway/sway_layout.h"
#include "platform/linux/xkb/active_layout.h"
#include "shell/hotkey_name.h"

namespace glowdeck::platform {

namespace {

constexpr std::uint32_t kSubscribe = 2;
constexpr std::uint32_t kGetConfig = 9;
constexpr std::uint32_t kBindingEvent = 0x80000005;
constexpr std::string_view kTag = "nop vexa-glowdeck ";

constexpr std::pair<HotkeyCode, std::string_view> kKeys[] = {
    {HotkeyCode::F1, "F1"}, {HotkeyCode::F2, "F2"}, {HotkeyCode::F3, "F3"},
    {HotkeyCode::F4, "F4"}, {HotkeyCode::F5, "F5"}, {HotkeyCode::F6, "F6"},
};

std::string_view key_name(HotkeyCode code) {
  for (const auto& [key, name] : kKeys) {
    if (key == code) return name;
  }
  return {};
}

// The words of a line, blanks collapsed.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

template <class Each>
void for_each_line(std::string_view text, Each each) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    each(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

bool has_line(std::string_view config, std::string_view wanted) {
  const auto want = words(wanted);
  bool found = false;
  for_each_line(config, [&](std::string_view line) { found = found || words(line) == want; });
  return found;
}

}  // namespace

std::vector<std::string> sway_binding_lines(HotkeyCode code) {
  const std::string key(key_name(code));
  return {"bindsym " + key + " " + std::string(kTag) + key + " press",
          "bindsym --release " + key + " " + std::string(kTag) + key + " release"};
}

std::vector<std::string> missing_sway_binding_lines(std::string_view config) {
  std::vector<std::string> missing;
  for (const auto& [code, name] : kKeys) {
    for (auto& line : sway_binding_lines(code)) {
      if (!has_line(config, line)) missing.push_back(std::move(line));
    }
  }
  return missing;
}

bool sway_key_bound_elsewhere(std::string_view config, HotkeyCode code) {
  const std::string_view key = key_name(code);
  bool elsewhere = false;
  for_each_line(config, [&](std::string_view line) {
    const auto w = words(line);
    if (w.empty() || w[0] != "bindsym") return;
    std::size_t i = 1;
    while (i < w.size() && w[i].substr(0, 2) == "--") ++i;
    if (i + 1 >= w.size() || w[i] != key) return;
    const bool ours = i + 3 < w.size() && w[i + 1] == "nop" && w[i + 2] == "vexa-glowdeck";
    elsewhere = elsewhere || !ours;
  });
  return elsewhere;
}

std::optional<std::pair<HotkeyCode, HotkeyState>> sway_hotkey_of_command(std::string_view command) {
  const auto w = words(command);
  if (w.size() != 4 || w[0] != "nop" || w[1] != "vexa-glowdeck") return std::nullopt;
  for (const auto& [code, name] : kKeys) {
    if (w[2] != name) continue;
    if (w[3] == "press") return std::pair{code, HotkeyState::Pressed};
    if (w[3] == "release") return std::pair{code, HotkeyState::Released};
  }
  return std::nullopt;
}

SwayHotkeys::~SwayHotkeys() {
  if (watch_ != 0) g_source_remove(watch_);
  if (fd_ >= 0) ::close(fd_);
}

Status SwayHotkeys::connect_once() {
  if (connected_) return Status::success();
  if (!failure_.empty()) return Status::failure(failure_);
  auto connected = try_connect();
  if (!connected) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    failure_ = connected.error();
    return connected;
  }
  listen();
  return Status::success();
}

Status SwayHotkeys::try_connect() {
  auto fd = sway_ipc_connect();
  if (!fd) return Status::failure(fd.error());
  fd_ = fd.value();
  auto config = sway_ipc_ask(fd_, kGetConfig, "");
  if (!config) return Status::failure("sway IPC: " + config.error());
  const auto parsed = nlohmann::json::parse(config.value(), nullptr, false);
  if (!parsed.is_object() || !parsed.contains("config") || !parsed["config"].is_string()) {
    return Status::failure("sway IPC: its config came in an unknown form");
  }
  config_ = parsed["config"].get<std::string>();
  // The layout switched on the keyboard labels the keys (asked before the
  // subscription, whose events then share the socket).
  if (auto inputs = sway_ipc_ask(fd_, kSwayGetInputs, "")) {
    if (const auto layout = sway_active_layout_of_inputs(inputs.value())) set_active_layout(*layout);
  }
  auto subscribed = sway_ipc_ask(fd_, kSubscribe, R"(["binding","input"])");
  if (!subscribed) return Status::failure("sway IPC: " + subscribed.error());
  const auto answer = nlohmann::json::parse(subscribed.value(), nullptr, false);
  if (!answer.is_object() || answer.value("success", false) != true) {
    return Status::failure("sway refused to report its key bindings");
  }
  return Status::success();
}

void SwayHotkeys::listen() {
  connected_ = true;
  const auto missing = missing_sway_binding_lines(config_);
  if (!missing.empty()) {
    std::string text;
    for (const auto& line : missing) text += "\n" + line;
    write_log_line(
        "sway: F1-F6 reach the program through key bindings of sway's config; add these lines "
        "to it and reload sway (swaymsg reload), F1-F6 do nothing until then:" +
        text);
  }
  watch_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                         &SwayHotkeys::on_readable, this);
}

Status SwayHotkeys::register_hotkey(const Hotkey& hotkey) {
  const std::string name = hotkey_name(hotkey);
  if (!hotkey.modifiers.empty() || key_name(hotkey.code).empty()) {
    return Status::failure("cannot register " + name + " on sway");
  }
  if (auto connected = connect_once(); !connected) {
    return Status::failure("cannot register " + name + ": " + connected.error());
  }
  const auto ours = sway_binding_lines(hotkey.code);
  const bool bound = has_line(config_, ours[0]) && has_line(config_, ours[1]);
  if (!bound && sway_key_bound_elsewhere(config_, hotkey.code)) {
    return Status::failure(name + " is already taken by another command in sway's config");
  }
  registered_.push_back(hotkey.code);
  return Status::success();
}

gboolean SwayHotkeys::on_readable(gint, GIOCondition condition, gpointer data) {
  auto& self = *static_cast<SwayHotkeys*>(data);
  self.take_events();
  if ((condition & (G_IO_HUP | G_IO_ERR)) != 0 || self.fd_ < 0) {
    write_log_line("sway closed its IPC connection: F1-F6 are no longer received");
    self.watch_ = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void SwayHotkeys::take_events() {
  char chunk[4096];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
  if (n <= 0) {
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      ::close(fd_);
      fd_ = -1;
    }
    return;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  while (buffer_.size() >= kSwayIpcHeaderSize) {
    const auto header = read_sway_ipc_header(buffer_);
    if (!header) {
      write_log_line("sway IPC: an unreadable message; F1-F6 are no longer received");
      ::close(fd_);
      fd_ = -1;
      return;
    }
    if (buffer_.size() < kSwayIpcHeaderSize + header->length) return;
    const std::string payload = buffer_.substr(kSwayIpcHeaderSize, header->length);
    buffer_.erase(0, kSwayIpcHeaderSize + header->length);
    if (header->type == kSwayInputEvent) {
      if (const auto layout = sway_active_layout_of_event(payload)) set_active_layout(*layout);
      continue;
    }
    if (header->type != kBindingEvent) continue;
    const auto event = nlohmann::json::parse(payload, nullptr, false);
    if (!event.is_object() || !event.contains("binding") || !event["binding"].is_object()) continue;
    const auto& binding = event["binding"];
    if (!binding.contains("command") || !binding["command"].is_string()) continue;
    const auto hit = sway_hotkey_of_command(binding["command"].get<std::string>());
    if (!hit ||
        std::find(registered_.begin(), registered_.end(), hit->first) == registered_.end()) {
      continue;
    }
    const auto changes = held_.on_binding(hit->first, hit->second);
    if (changes.size() > 1 && !said_early_release_) {
      said_early_release_ = true;
      write_log_line("sway: a key held when another of F1-F6 is pressed counts as released "
                     "then (sway reports no release of it after that)");
    }
    for (const auto& [code, state] : changes) notify_(Hotkey{Modifiers{}, code}, state);
  }
}

}  // namespace glowdeck::platform
