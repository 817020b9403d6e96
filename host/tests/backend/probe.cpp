// A small program on the Linux backend for its functional test
// (test_backend.py): three windows showing test pages, page commands that
// exercise the shell, and a worker thread that emits a numbered event stream.
// Lines "REPORT <json>" on stdout carry what the pages observed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "shell/application.h"
#include "windows/window_config.h"

namespace {

using glowdeck::CommandResult;
using glowdeck::Shell;
using glowdeck::Status;
using nlohmann::json;

std::mutex out_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::cout << line << std::endl;
}

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// The program's own window configuration, with the probe's titles and the
// welcome shown only when a test asks for it.
glowdeck::AppConfig probe_config() {
  glowdeck::AppConfig config;
  config.windows = glowdeck::window_configuration();
  for (auto& window : config.windows) {
    if (window.label == "main") window.title = "Probe overlay";
    if (window.label == "settings") window.title = "Probe settings";
    if (window.label == "onboarding") {
      window.title = "Probe welcome";
      window.visible = std::getenv("PROBE_ONBOARDING_ACTION") != nullptr;
    }
  }
  config.autostart.entry_name = "Glowdeck backend probe";
  return config;
}

std::optional<CommandResult> dispatch(Shell& shell, std::string_view name, const json& args) {
  if (name == "report") {
    print_line("REPORT " + args.dump());
    (void)shell.emit("ui-tick", "{\"from\":\"ui\"}");  // an emission from the UI thread
    return CommandResult::success(nullptr);
  }
  if (name == "echo") return CommandResult::success(args);
  if (name == "fail") return CommandResult::failure("it failed: \"quoted\"");
  if (name == "throw") throw std::runtime_error("boom");
  if (name == "config") {
    return CommandResult::success(json{{"action", env_or("PROBE_ONBOARDING_ACTION", "")},
                                       {"foreign_url", env_or("PROBE_FOREIGN_URL", "")},
                                       {"open_url", env_or("PROBE_OPEN_URL", "")}});
  }
  if (name == "lookup") {
    return CommandResult::success(shell.window(args.value("label", "")).has_value());
  }
  if (name == "open") {
    const auto started = std::chrono::steady_clock::now();
    if (auto status = shell.open_url(args.value("url", "")); !status) {
      return CommandResult::failure(status.error());
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    return CommandResult::success(took.count());
  }
  if (name == "emit_invalid") {
    auto bad_payload = shell.emit("tick", "{not json");
    auto bad_name = shell.emit("bad name", "1");
    return CommandResult::success(json{bad_payload ? "ok" : bad_payload.error(),
                                       bad_name ? "ok" : bad_name.error()});
  }
  return std::nullopt;
}

Status setup(Shell& shell) {
  auto overlay = shell.window("main");
  if (!overlay) return Status::failure("no overlay window");
  auto monitor = shell.primary_monitor(*overlay);
  if (monitor && monitor.value()) {
    (void)shell.set_size(*overlay, monitor.value()->size);
    (void)shell.set_position(*overlay, monitor.value()->position);
  }
  if (std::getenv("PROBE_IGNORE_MOUSE")) {
    if (auto status = shell.set_ignore_mouse(*overlay, true); !status) return status;
  }
  std::thread([&shell] {
    for (long n = 0;; ++n) {
      if (!shell.emit("tick", "{\"n\":" + std::to_string(n) + "}")) return;
      (void)shell.emit("unheard", "{\"n\":" + std::to_string(n) + "}");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }).detach();
  print_line("SETUP DONE");
  return Status::success();
}

}  // namespace

int main() {
  glowdeck::Handlers handlers;
  handlers.dispatch_command = dispatch;
  handlers.on_window_event = [](Shell& shell, const glowdeck::WindowHandle& window,
                                glowdeck::WindowEvent& event) {
    if (event.kind == glowdeck::WindowEventKind::CloseRequested) {
      print_line("CLOSE " + window.label);
      // Looked up again from a worker once the close has had time to finish;
      // the lookup marshals to the UI thread, which must then find nothing.
      std::thread([&shell, label = window.label] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        print_line("LOOKUP " + label + (shell.window(label) ? " found" : " none"));
      }).detach();
    }
  };
  handlers.setup = setup;
  auto outcome = glowdeck::run_application(probe_config(), std::move(handlers));
  if (!outcome) {
    std::fprintf(stderr, "probe: %s\n", outcome.error().c_str());
    return 1;
  }
  return outcome.value();
}
