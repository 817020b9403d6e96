// Small ownership helpers for GLib/GObject values and GError texts.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace glowdeck::platform {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GObjectDeleter {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* p) const {
    if (p) g_bytes_unref(p);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

// Takes ownership of `error` and returns its message ("unknown error" when
// the library reported a failure without one).
inline std::string take_error_text(GError* error) {
  if (!error) return "unknown error";
  std::string text = error->message ? error->message : "unknown error";
  g_error_free(error);
  return text;
}

}  // namespace glowdeck::platform
