#include "platform/linux/glib/quiet_library_notices.h"

#include <glib.h>

#include <cstring>

namespace glowdeck::platform {

namespace {

GLogWriterOutput write_unless_quiet(GLogLevelFlags level, const GLogField* fields, gsize count,
                                    gpointer data) {
  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const GLogField& field = fields[i];
    if (field.length >= 0 || field.value == nullptr) continue;  // not a string
    const char* text = static_cast<const char*>(field.value);
    if (std::strcmp(field.key, "GLIB_DOMAIN") == 0) domain = text;
    if (std::strcmp(field.key, "MESSAGE") == 0) message = text;
  }
  if (is_quiet_library_notice(domain, message)) return G_LOG_WRITER_HANDLED;
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

bool is_quiet_library_notice(std::string_view domain, std::string_view message) {
  return domain == "libayatana-appindicator" &&
         message.starts_with("libayatana-appindicator is deprecated.");
}

void quiet_library_notices() { g_log_set_writer_func(write_unless_quiet, nullptr, nullptr); }

}  // namespace glowdeck::platform
