// The tray icon: an Ayatana AppIndicator with a GtkMenu.
#include "platform/linux/gtk/tray_indicator.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/identity.h"
#include "platform/linux/glib/glib_util.h"
#include "platform/linux/gtk/session_instance.h"
#include "platform/linux/gtk/window_icon.h"

namespace glowdeck::platform {

namespace {

std::string icon_name() { return std::string(kProgramName) + "-tray"; }

// The indicator takes an icon by name from a theme path, so the image goes
// to a directory of our own (mode 0700) under the runtime directory. The
// name is fixed: a run that was killed leaves one file that the next run
// overwrites, not a directory each time.
Result<std::filesystem::path> write_icon_file(const Icon& icon) {
  using R = Result<std::filesystem::path>;
  auto pixbuf = pixbuf_from_icon(icon);
  if (!pixbuf) return R::failure("tray icon: " + pixbuf.error());
  GObjectPtr<GdkPixbuf> image(pixbuf.value());

  const std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / kProgramName;
  const std::string dir_text = dir.string();
  if (g_mkdir_with_parents(dir_text.c_str(), 0700) != 0) {
    return R::failure("tray icon: cannot create " + dir_text + ": " + g_strerror(errno));
  }
  // Only a real directory of this user, not a link planted by someone else.
  struct stat info {};
  if (lstat(dir_text.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 0077) != 0) {
    return R::failure("tray icon: " + dir_text + " is not a private directory of this user");
  }
  const std::filesystem::path file = dir / (icon_name() + ".png");
  const std::string temporary = file.string() + "." + std::to_string(getpid());
  GError* error = nullptr;
  if (!gdk_pixbuf_save(image.get(), temporary.c_str(), "png", &error, nullptr)) {
    (void)g_remove(temporary.c_str());
    return R::failure("tray icon: cannot write the image: " + take_error_text(error));
  }
  if (g_rename(temporary.c_str(), file.string().c_str()) != 0) {
    const std::string reason = g_strerror(errno);
    (void)g_remove(temporary.c_str());
    return R::failure("tray icon: cannot write the image: " + reason);
  }
  return R::success(file);
}

// The indicator, with its plain-tray fallback only where one can work: the
// library falls back to a GtkStatusIcon when no StatusNotifierItem host
// answers, and a GtkStatusIcon embeds in XEmbed trays, which only X11 has.
// On Wayland it has no widget to draw on and GTK logs a critical.
struct GlowdeckIndicator {
  AppIndicator parent;
};
struct GlowdeckIndicatorClass {
  AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(GlowdeckIndicator, glowdeck_indicator, APP_INDICATOR_TYPE)

GtkStatusIcon* fallback_on_x11(AppIndicator* indicator) {
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return nullptr;
  return APP_INDICATOR_CLASS(glowdeck_indicator_parent_class)->fallback(indicator);
}

void glowdeck_indicator_class_init(GlowdeckIndicatorClass* klass) {
  APP_INDICATOR_CLASS(klass)->fallback = fallback_on_x11;
}

void glowdeck_indicator_init(GlowdeckIndicator*) {}

}  // namespace

Result<std::unique_ptr<TrayIndicator>> TrayIndicator::create(const TrayIconConfig& config,
                                                             OnItem on_item) {
  using R = Result<std::unique_ptr<TrayIndicator>>;
  if (config.id.empty()) return R::failure("tray icon: the id must not be empty");
  auto file = write_icon_file(config.icon);
  if (!file) return R::failure(file.error());

  std::unique_ptr<TrayIndicator> tray(new TrayIndicator());
  tray->id_ = config.id;
  tray->on_item_ = std::move(on_item);
  tray->icon_file_ = file.value();

  tray->menu_ = gtk_menu_new();
  g_object_ref_sink(tray->menu_);
  for (const MenuItem& entry : config.menu.items) {
    GtkWidget* widget;
    if (entry.separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_label(entry.label.c_str());
      gtk_widget_set_sensitive(widget, entry.enabled);
      tray->items_.push_back(std::make_unique<Item>(Item{tray.get(), entry.id}));
      g_signal_connect(widget, "activate", G_CALLBACK(&TrayIndicator::on_activate),
                       tray->items_.back().get());
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), widget);
  }
  gtk_widget_show_all(tray->menu_);

  const std::string theme_path = tray->icon_file_.parent_path().string();
  // libayatana-appindicator 0.5.94 (Debian 13) deprecates it for a successor
  // library that Debian does not ship; it is still the only StatusNotifierItem
  // library there, with the XEmbed fallback for plain trays. Made as
  // app_indicator_new_with_path makes it, as our subclass.
  tray->indicator_ = APP_INDICATOR(g_object_new(
      glowdeck_indicator_get_type(), "id", config.id.c_str(), "category", "ApplicationStatus",
      "icon-name", icon_name().c_str(), "icon-theme-path", theme_path.c_str(), nullptr));
  if (!tray->indicator_) return R::failure("tray icon: cannot create the indicator");
  app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return R::success(std::move(tray));
}

void TrayIndicator::on_activate(GtkWidget*, void* data) {
  const auto* item = static_cast<Item*>(data);
  if (item->owner->on_item_) item->owner->on_item_(item->id);
}

TrayIndicator::~TrayIndicator() {
  if (indicator_) {
    // With the session bus gone there is no tray left to tell.
    if (!session_bus_lost()) app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  std::error_code ignored;
  if (!icon_file_.empty()) std::filesystem::remove(icon_file_, ignored);
}

}  // namespace glowdeck::platform
