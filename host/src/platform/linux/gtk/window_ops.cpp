// The shell's window operations; each runs on the UI thread.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/gtk/shell.h"
#include "platform/linux/x11/primary_monitor.h"

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; the shell's Status is meant below

namespace glowdeck::platform {

namespace {

int window_scale(AppWindow& window) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.window));
  return scale > 0 ? scale : 1;
}

// Physical to logical pixels; sizes round up so the window still covers the
// requested area when it is not a multiple of the scale.
int logical_size(std::uint32_t physical, int scale) {
  return static_cast<int>((physical + static_cast<std::uint32_t>(scale) - 1) /
                          static_cast<std::uint32_t>(scale));
}

int logical_position(std::int32_t physical, int scale) {
  return static_cast<int>(std::floor(static_cast<double>(physical) / scale));
}

}  // namespace

Status GtkShell::show(const WindowHandle& handle) {
  return with_window<Status>(handle, [this](AppWindow& window) {
    window.wanted_visible = true;
    reload_if_given_up(window);
    apply_visibility(window, overlay_can_show());
    return Status::success();
  });
}

Status GtkShell::hide(const WindowHandle& handle) {
  return with_window<Status>(handle, [this](AppWindow& window) {
    window.wanted_visible = false;
    apply_visibility(window, overlay_can_show());
    return Status::success();
  });
}

Status GtkShell::focus(const WindowHandle& handle) {
  return with_window<Status>(handle, [](AppWindow& window) {
    GtkWidget* widget = GTK_WIDGET(window.window);
    // Presenting would also show a hidden window; focus alone must not.
    if (!gtk_widget_get_visible(widget)) {
      return Status::failure("cannot focus the hidden window \"" + window.config.label + "\"");
    }
    // An override-redirect overlay (GNOME) is never the window manager's to
    // focus: asking would only take the focus from the window that has it,
    // and with it the keyboard the shell holds while F2 or F3 is down.
    if (gtk_window_get_window_type(window.window) == GTK_WINDOW_POPUP) return Status::success();
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    // NOTE: window managers refuse focus requests without a current time
    // stamp (focus stealing prevention); ask the server for one.
    guint32 timestamp = GDK_CURRENT_TIME;
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) {
      timestamp = gdk_x11_get_server_time(gdk_window);
    }
    gtk_window_present_with_time(window.window, timestamp);
    return Status::success();
  });
}

// What the program asked for: a "show" without a compositing manager counts
// as shown, and takes effect when one starts.
Result<bool> GtkShell::is_visible(const WindowHandle& handle) {
  return with_window<Result<bool>>(
      handle, [](AppWindow& window) { return Result<bool>::success(window.wanted_visible); });
}

Status GtkShell::set_always_on_top(const WindowHandle& handle, bool on_top) {
  return with_window<Status>(handle, [on_top](AppWindow& window) {
    gtk_window_set_keep_above(window.window, on_top);
    return Status::success();
  });
}

Status GtkShell::set_ignore_mouse(const WindowHandle& handle, bool ignore) {
  return with_window<Status>(handle, [this, ignore](AppWindow& window) {
    if (window.config.transparent) desktop_->overlay_takes_pointer(!ignore);
    window.ignore_mouse = ignore;
    apply_input_shape(window);
    return Status::success();
  });
}

Status GtkShell::set_size(const WindowHandle& handle, PhysicalSize size) {
  return with_window<Status>(handle, [size](AppWindow& window) {
    if (size.width == 0 || size.height == 0 || size.width > 65535 || size.height > 65535) {
      return Status::failure("cannot size a window to " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + " pixels");
    }
    const int scale = window_scale(window);
    const int width = logical_size(size.width, scale);
    const int height = logical_size(size.height, scale);
    // NOTE: GTK sizes a non-resizable window from its default size and its
    // content's request, never below either; all three get the new size so
    // the window can shrink as well as grow.
    gtk_widget_set_size_request(GTK_WIDGET(window.view), width, height);
    gtk_window_set_default_size(window.window, width, height);
    gtk_window_resize(window.window, width, height);
    return Status::success();
  });
}

Status GtkShell::set_position(const WindowHandle& handle, PhysicalPosition position) {
  return with_window<Status>(handle, [position](AppWindow& window) {
    const int scale = window_scale(window);
    gtk_window_move(window.window, logical_position(position.x, scale),
                    logical_position(position.y, scale));
    return Status::success();
  });
}

Result<std::optional<Monitor>> GtkShell::primary_monitor(const WindowHandle& handle) {
  using R = Result<std::optional<Monitor>>;
  return with_window<R>(handle, [](AppWindow& window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.window));
    if (!display) return R::failure("the window has no display");
    GdkMonitor* monitor = primary_monitor_of(display);
    if (!monitor) return R::success(std::nullopt);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    Monitor result;
    result.position = {area.x * scale, area.y * scale};
    result.size = {static_cast<std::uint32_t>(std::max(0, area.width) * scale),
                   static_cast<std::uint32_t>(std::max(0, area.height) * scale)};
    result.scale_factor = scale;
    return R::success(result);
  });
}

Result<double> GtkShell::scale_factor(const WindowHandle& handle) {
  return with_window<Result<double>>(handle, [](AppWindow& window) {
    return Result<double>::success(static_cast<double>(window_scale(window)));
  });
}

}  // namespace glowdeck::platform
