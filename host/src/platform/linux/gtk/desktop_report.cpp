// What the user's desktop lacks, said once in the log and in one notification.
#include "platform/linux/gtk/desktop_report.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <string>

#include "base/log.h"
#include "platform/linux/gtk/desktop_notification.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro

namespace glowdeck::platform {

namespace {

constexpr guint kSettleSeconds = 3;
constexpr int kBusCallTimeoutMs = 2000;
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

struct Report {
  std::function<bool()> composited;
  DesktopGaps gaps;
  GDBusConnection* bus = nullptr;
  std::function<void()> choose_input_reader;
};

// An XEmbed tray owns the _NET_SYSTEM_TRAY_S<n> selection of our screen.
bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const std::string name =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  const Atom selection = gdk_x11_get_xatom_by_name_for_display(display, name.c_str());
  return XGetSelectionOwner(gdk_x11_display_get_xdisplay(display), selection) != None;
}

void finish(Report* report, bool tray_found) {
  report->gaps.no_tray = !tray_found;
  if (report->gaps.no_tray) write_log_line(kNoTrayLine);
  report->gaps.no_compositor = !report->composited();
  const std::string text = desktop_gaps_text(report->gaps);
  if (!text.empty() && report->bus) {
    if (report->choose_input_reader) {
      send_desktop_notification_with_action(
          report->bus, text + "\n\n" + std::string(kInputReaderOffer),
          std::string(kInputReaderOfferLabel), std::move(report->choose_input_reader));
    } else {
      send_desktop_notification(report->bus, text);
    }
  }
  if (report->bus) g_object_unref(report->bus);
  delete report;
}

void on_watcher_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* report = static_cast<Report*>(data);
  bool registered = false;
  if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    registered =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  finish(report, registered);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* report = static_cast<Report*>(data);
  report->bus = g_bus_get_finish(result, nullptr);
  const bool xembed_tray = xembed_tray_present();
  if (xembed_tray || !report->bus) {
    finish(report, xembed_tray);
    return;
  }
  // A StatusNotifierItem host registers with the watcher; a watcher alone
  // (a panel that has gone) shows nothing.
  g_dbus_connection_call(
      report->bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusCallTimeoutMs, nullptr, on_watcher_answer, report);
}

gboolean on_settled(gpointer data) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, data);
  return G_SOURCE_REMOVE;
}

}  // namespace

std::string desktop_gaps_text(const DesktopGaps& gaps) {
  std::string text;
  auto add = [&text](std::string_view paragraph) {
    if (!text.empty()) text += "\n\n";
    text += paragraph;
  };
  if (gaps.no_compositor) {
    add("No compositing manager is running, so the overlay stays hidden (without one it would "
        "cover the screen in black). It appears as soon as one starts.");
  }
  if (gaps.no_tray) {
    add("No system tray was found, so the tray menu cannot be shown. F5 hides or shows the "
        "overlay and F6 opens the settings. To quit, run \"pkill -x vexa-glowdeck\" or log out.");
  }
  for (const std::string& paragraph : gaps.desktop) add(paragraph);
  return text;
}

void report_desktop_gaps(std::function<bool()> composited, DesktopLimits limits,
                         std::function<void()> choose_input_reader) {
  for (const std::string& line : limits.log_lines) write_log_line(line);
  auto* report = new Report{std::move(composited), {}, nullptr, std::move(choose_input_reader)};
  report->gaps.desktop = std::move(limits.notice);
  g_timeout_add_seconds(kSettleSeconds, on_settled, report);
}

}  // namespace glowdeck::platform
