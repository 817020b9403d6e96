#include "input/pointer_sampler.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/thread_name.h"
#include "input/probe_access.h"

namespace glowdeck {

namespace {

constexpr auto kCyclePause = std::chrono::milliseconds(16);

void append_number(std::string& out, double value) {
  // Shortest round-trip form; a whole number prints without a fraction,
  // which is still a valid JSON number. Values are finite by construction.
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc{}) {
    out.push_back('0');
    return;
  }
  out.append(buffer, end);
}

void append_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

[[noreturn]] void run_pointer_sampler(Shell& shell, const WindowHandle& overlay) {
  name_current_thread("glowdeck-mouse");
  const double scale = sampler_scale_factor(shell, overlay);
  write_log_line("mouse thread up, scale=" + format_log_double(scale));
  const auto probe = open_input_probe_patiently(shell, "mouse");
  std::string buffer;
  buffer.reserve(128);
  for (;;) {
    emit_pointer_sample(shell, *probe, scale, buffer);
    // A relative pause after each cycle, not a fixed-rate timer; sleep_for
    // waits on the monotonic clock with nanosecond resolution.
    std::this_thread::sleep_for(kCyclePause);
  }
}

}  // namespace

MouseUpdate mouse_update_from(const PointerReading& reading, double scale_factor) {
  MouseUpdate update;
  if (reading.position_ok) {
    update.x = static_cast<double>(reading.x) / scale_factor;
    update.y = static_cast<double>(reading.y) / scale_factor;
  }
  update.left = reading.left;
  update.right = reading.right;
  update.middle = reading.middle;
  return update;
}

void write_mouse_update_json(const MouseUpdate& update, std::string& out) {
  out.clear();
  out.append(R"({"x":)");
  append_number(out, update.x);
  out.append(R"(,"y":)");
  append_number(out, update.y);
  out.append(R"(,"left":)");
  append_bool(out, update.left);
  out.append(R"(,"right":)");
  append_bool(out, update.right);
  out.append(R"(,"middle":)");
  append_bool(out, update.middle);
  out.push_back('}');
}

std::string mouse_update_json(const MouseUpdate& update) {
  std::string out;
  write_mouse_update_json(update, out);
  return out;
}

double sampler_scale_factor(Shell& shell, const WindowHandle& overlay) {
  const auto scale = shell.scale_factor(overlay);
  // A factor that cannot divide (zero, negative, not finite) would put
  // non-numbers into the JSON; treat it like a failed query.
  if (!scale || !std::isfinite(scale.value()) || scale.value() <= 0) return 1.0;
  return scale.value();
}

void emit_pointer_sample(Shell& shell, InputProbe& probe, double scale_factor,
                         std::string& buffer) {
  write_mouse_update_json(mouse_update_from(probe.read_pointer(), scale_factor), buffer);
  (void)shell.emit("mouse-update", buffer);
}

Status spawn_pointer_sampler(Shell& shell, WindowHandle overlay) {
  try {
    std::thread([&shell, overlay = std::move(overlay)] {
      run_pointer_sampler(shell, overlay);
    }).detach();
  } catch (const std::system_error&) {
    return Status::failure("cannot start the pointer thread");
  }
  return Status::success();
}

}  // namespace glowdeck
