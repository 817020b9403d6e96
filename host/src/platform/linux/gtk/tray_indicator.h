// The tray icon: an Ayatana AppIndicator (StatusNotifierItem) with a GtkMenu,
// which the library shows as a GtkStatusIcon in plain XEmbed trays. Both a
// left and a right click open the menu there; with a StatusNotifierItem host
// the host decides (they open the menu on either button), so the config's
// left_button_opens_menu needs no code of ours.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace glowdeck::platform {

class TrayIndicator {
 public:
  using OnItem = std::function<void(const std::string& item_id)>;

  // On the UI thread: builds the menu and shows the icon. `on_item` is called
  // on the UI thread with the id of each chosen item.
  static Result<std::unique_ptr<TrayIndicator>> create(const TrayIconConfig& config,
                                                       OnItem on_item);
  ~TrayIndicator();
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  const std::string& id() const { return id_; }

 private:
  struct Item {
    TrayIndicator* owner;
    std::string id;
  };
  TrayIndicator() = default;
  static void on_activate(GtkWidget* item, void* data);

  std::string id_;
  OnItem on_item_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::vector<std::unique_ptr<Item>> items_;
  std::filesystem::path icon_file_;  // the image, in a private directory
};

}  // namespace glowdeck::platform
