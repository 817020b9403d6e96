// The tray icon: an Ayatana AppIndicator with a GtkMenu.
#include "platform/linux/tray_indicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/glib_util.h"
#include "platform/linux/window_icon.h"

namespace glowdeck::gtk {

namespace {

constexpr const char* kIconName = "vexa-glowdeck-tray";

// The indicator takes an icon by name from a theme path, so the image goes
// to a directory of our own (mode 0700) under the runtime directory.
Result<std::filesystem::path> write_icon_file(const Icon& icon) {
  using R = Result<std::filesystem::path>;
  auto pixbuf = pixbuf_from_icon(icon);
  if (!pixbuf) return R::failure("tray icon: " + pixbuf.error());
  GObjectPtr<GdkPixbuf> image(pixbuf.value());

  GCharPtr pattern(g_build_filename(g_get_user_runtime_dir(), "vexa-glowdeck-XXXXXX", nullptr));
  if (!g_mkdtemp(pattern.get())) {
    return R::failure(std::string("tray icon: cannot create a directory for the image: ") +
                      g_strerror(errno));
  }
  std::filesystem::path dir(pattern.get());
  const std::string file = (dir / (std::string(kIconName) + ".png")).string();
  GError* error = nullptr;
  if (!gdk_pixbuf_save(image.get(), file.c_str(), "png", &error, nullptr)) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return R::failure("tray icon: cannot write the image: " + take_error_text(error));
  }
  return R::success(dir);
}

}  // namespace

Result<std::unique_ptr<TrayIndicator>> TrayIndicator::create(const TrayIconConfig& config,
                                                             OnItem on_item) {
  using R = Result<std::unique_ptr<TrayIndicator>>;
  if (config.id.empty()) return R::failure("tray icon: the id must not be empty");
  auto dir = write_icon_file(config.icon);
  if (!dir) return R::failure(dir.error());

  std::unique_ptr<TrayIndicator> tray(new TrayIndicator());
  tray->id_ = config.id;
  tray->on_item_ = std::move(on_item);
  tray->icon_dir_ = dir.value();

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

  const std::string theme_path = tray->icon_dir_.string();
  tray->indicator_ = app_indicator_new_with_path(config.id.c_str(), kIconName,
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 theme_path.c_str());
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
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  std::error_code ignored;
  if (!icon_dir_.empty()) std::filesystem::remove_all(icon_dir_, ignored);
}

}  // namespace glowdeck::gtk
