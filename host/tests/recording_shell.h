// A Shell double that records every call as a short string ("show settings",
// "emit annotation-mode true") and fails the calls it is told to fail.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/xdg/autostart.h"
#include "shell/shell.h"

namespace glowdeck::testing {

// Input readings handed out one after the other; the last one repeats.
class ScriptedProbe : public InputProbe {
 public:
  std::deque<PointerReading> pointer;
  std::deque<KeyReading> keys;
  // Answers of keys_may_be_secret, one for each call it receives.
  std::deque<bool> secret;
  int secret_questions = 0;

  PointerReading read_pointer() override { return next(pointer, PointerReading{}); }
  void read_key_states(KeyReading& reading) override { reading = next(keys, KeyReading{}); }
  bool keys_may_be_secret() override {
    ++secret_questions;
    return next(secret, false);
  }

 private:
  template <class T>
  static T next(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = queue.front();
    if (queue.size() > 1) queue.pop_front();
    return value;
  }
};

// A reading with `codes` held, and `tapped` gone down since the previous one
// (held now or already up again).
inline KeyReading keys_down(const std::vector<int>& codes, const std::vector<int>& tapped = {}) {
  KeyReading reading;
  for (const int code : codes) reading.down[static_cast<std::size_t>(code)] = true;
  for (const int code : tapped) reading.went_down[static_cast<std::size_t>(code)] = true;
  return reading;
}

class RecordingShell : public Shell {
 public:
  // --- script ---------------------------------------------------------------
  std::set<std::string> windows{"main", "settings", "onboarding"};
  Result<std::optional<Monitor>> monitor =
      Result<std::optional<Monitor>>::success(Monitor{{0, 0}, {1920, 1080}, 1.0});
  Result<double> scale = Result<double>::success(1.0);
  Result<bool> visible = Result<bool>::success(true);
  std::optional<Icon> icon = Icon{32, 32, std::vector<std::uint8_t>(4096, 0xFF)};
  std::optional<std::filesystem::path> roaming;
  std::filesystem::path temp = "/tmp";
  // When set, the start-at-login calls act on real entries under this folder.
  std::optional<std::filesystem::path> autostart_home;
  DesktopExtensionState extension_state = DesktopExtensionState::NotNeeded;
  // Opens the sampler probes; none means "cannot open". A parked shell
  // blocks every opening forever, which stops a sampler thread for good.
  std::function<std::unique_ptr<InputProbe>()> make_probe;
  bool park_probe_openings = false;
  // Emissions of `mouse-update` past this many are not recorded, so a
  // sampler thread left running cannot fill the memory.
  std::size_t max_pointer_emits = 100;

  // A call fails when its record starts with one of these.
  void fail(std::string prefix) {
    std::lock_guard lock(mutex_);
    failing_.push_back(std::move(prefix));
  }

  void clear_failures() {
    std::lock_guard lock(mutex_);
    failing_.clear();
  }

  // --- observation ----------------------------------------------------------
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::optional<TrayIconConfig> tray;
  std::optional<Menu> last_menu;

  // Waits until `done(calls)` holds or the time is up.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(calls_); });
  }

  // --- Shell ----------------------------------------------------------------
  std::optional<WindowHandle> window(std::string_view label) override {
    record("window " + std::string(label));
    if (!windows.count(std::string(label))) return std::nullopt;
    return WindowHandle{std::string(label)};
  }
  Status show(const WindowHandle& w) override { return status("show " + w.label); }
  Status hide(const WindowHandle& w) override { return status("hide " + w.label); }
  Status focus(const WindowHandle& w) override { return status("focus " + w.label); }
  Result<bool> is_visible(const WindowHandle& w) override {
    return result("is_visible " + w.label, visible);
  }
  Status set_always_on_top(const WindowHandle& w, bool on) override {
    return status("set_always_on_top " + w.label + " " + flag(on));
  }
  Status set_ignore_mouse(const WindowHandle& w, bool ignore) override {
    return status("set_ignore_mouse " + w.label + " " + flag(ignore));
  }
  Status set_size(const WindowHandle& w, PhysicalSize s) override {
    return status("set_size " + w.label + " " + std::to_string(s.width) + "x" +
                  std::to_string(s.height));
  }
  Status set_position(const WindowHandle& w, PhysicalPosition p) override {
    return status("set_position " + w.label + " " + std::to_string(p.x) + "," +
                  std::to_string(p.y));
  }
  Result<std::optional<Monitor>> primary_monitor(const WindowHandle& w) override {
    return result("primary_monitor " + w.label, monitor);
  }
  Result<double> scale_factor(const WindowHandle& w) override {
    return result("scale_factor " + w.label, scale);
  }
  Status emit(std::string_view event, std::string payload) override {
    const std::string call = "emit " + std::string(event) + " " + payload;
    if (event == "mouse-update") {
      std::lock_guard lock(mutex_);
      if (pointer_emits_ >= max_pointer_emits) return Status::success();
      ++pointer_emits_;
    }
    return status(call);
  }
  std::optional<std::filesystem::path> roaming_data_dir() override {
    record("roaming_data_dir");
    return roaming;
  }
  std::filesystem::path temp_dir() override {
    record("temp_dir");
    return temp;
  }
  void set_app_dir(std::filesystem::path dir) override {
    record("set_app_dir " + dir.string());
    std::lock_guard lock(mutex_);
    app_dir_ = std::move(dir);
  }
  void use_input_reader() override { record("use_input_reader"); }
  std::filesystem::path app_dir() const override {
    std::lock_guard lock(mutex_);
    return app_dir_;
  }
  Result<MenuItem> create_menu_item(std::string id, std::string label, bool enabled) override {
    return result("create_menu_item " + id,
                  Result<MenuItem>::success(MenuItem{id, label, enabled, false}));
  }
  Result<MenuItem> create_separator() override {
    return result("create_separator", Result<MenuItem>::success(MenuItem{"", "", true, true}));
  }
  Result<Menu> create_menu(std::vector<MenuItem> items) override {
    std::string ids;
    for (const auto& item : items)
      ids += (ids.empty() ? "" : ",") + (item.separator ? "-" : item.id);
    auto outcome = result("create_menu " + ids, Result<Menu>::success(Menu{items}));
    if (outcome) last_menu = outcome.value();
    return outcome;
  }
  std::optional<Icon> default_window_icon() override {
    record("default_window_icon");
    return icon;
  }
  Status create_tray_icon(TrayIconConfig config) override {
    auto s = status("create_tray_icon " + config.id);
    if (s) tray = std::move(config);
    return s;
  }
  Status register_hotkey(const Hotkey& hotkey) override {
    static constexpr const char* kNames[] = {"F1", "F2", "F3", "F4", "F5", "F6", "Escape", "Other"};
    std::string mods;
    if (hotkey.modifiers.shift) mods += "shift+";
    if (hotkey.modifiers.control) mods += "control+";
    if (hotkey.modifiers.alt) mods += "alt+";
    if (hotkey.modifiers.super) mods += "super+";
    return status("register_hotkey " + mods + kNames[static_cast<int>(hotkey.code)]);
  }
  Status autostart_enable() override {
    if (auto s = status("autostart_enable"); !s) return s;
    if (!autostart_home) return Status::success();
    return platform::xdg_autostart_enable(*autostart_home, autostart_entry());
  }
  Status autostart_disable() override {
    if (auto s = status("autostart_disable"); !s) return s;
    if (!autostart_home) return Status::success();
    return platform::xdg_autostart_disable(*autostart_home, autostart_entry());
  }
  Result<bool> autostart_is_enabled() override {
    auto r = result("autostart_is_enabled", Result<bool>::success(false));
    if (!r || !autostart_home) return r;
    return platform::xdg_autostart_is_enabled(*autostart_home, autostart_entry());
  }
  Result<DesktopExtensionState> desktop_extension_state() override {
    return result("desktop_extension_state",
                  Result<DesktopExtensionState>::success(extension_state));
  }
  Status desktop_extension_enable() override { return status("desktop_extension_enable"); }
  Status open_url(const std::string& url) override { return status("open_url " + url); }
  Result<std::unique_ptr<InputProbe>> open_input_probe() override {
    using Outcome = Result<std::unique_ptr<InputProbe>>;
    if (auto s = status("open_input_probe"); !s) return Outcome::failure(s.error());
    while (park_probe_openings) std::this_thread::sleep_for(std::chrono::hours(1));
    auto probe = make_probe ? make_probe() : nullptr;
    if (!probe) return Outcome::failure("no input here");
    return Outcome::success(std::move(probe));
  }
  Status request_exit(int code) override { return status("request_exit " + std::to_string(code)); }

  static platform::AutostartEntry autostart_entry() {
    return platform::AutostartEntry{"VEXA Glowdeck", "/opt/VEXA Glowdeck/bin/vexa-glowdeck"};
  }

 private:
  static std::string flag(bool value) { return value ? "true" : "false"; }

  void record(std::string call) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    }
    changed_.notify_all();
  }

  bool fails(const std::string& call) const {
    std::lock_guard lock(mutex_);
    for (const auto& prefix : failing_) {
      if (call.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  Status status(const std::string& call) {
    record(call);
    if (fails(call)) return Status::failure("scripted failure: " + call);
    return Status::success();
  }

  template <class T>
  Result<T> result(const std::string& call, const Result<T>& value) {
    record(call);
    if (fails(call)) return Result<T>::failure("scripted failure: " + call);
    if (!value) return Result<T>::failure(value.error());
    return Result<T>::success(value.value());
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::vector<std::string> failing_;
  std::filesystem::path app_dir_;
  std::size_t pointer_emits_ = 0;
};

// Whether `calls` holds `call`.
inline bool has_call(const std::vector<std::string>& calls, const std::string& call) {
  for (const auto& c : calls) {
    if (c == call) return true;
  }
  return false;
}

}  // namespace glowdeck::testing
