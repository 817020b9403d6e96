// Runs program code from a GTK callback so that no exception crosses it.
#pragma once

#include <exception>
#include <string>

#include "base/log.h"

namespace glowdeck::platform {

template <class F>
void guarded(const char* what, F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    write_log_line(std::string(what) + " failed: " + e.what());
  } catch (...) {
    write_log_line(std::string(what) + " failed");
  }
}

}  // namespace glowdeck::platform
