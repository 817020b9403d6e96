#include "tray/tray.h"

#include <cstdio>
#include <cstdlib>

#include "hotkeys/hotkeys.h"
#include "main/assembly.h"
#include "windows/window_config.h"

namespace glowdeck {

namespace {

constexpr std::string_view kTrayId = "main-tray";

struct ActionItem {
  const char* id;
  const char* label;  // UTF-8, precomposed
};

// The action items in display order, which is also their creation order.
constexpr ActionItem kActionItems[] = {
    {"tray-toggle", "Hi\u1EC7n / \u1EA8n overlay (F5)"},
    {"tray-spotlight", "B\u1EADt / t\u1EAFt spotlight (F1)"},
    {"tray-clear", "Xo\u00E1 h\u00ECnh v\u1EBD + m\u0169i t\u00EAn (F4)"},
    {"tray-settings", "Settings\u2026 (F6)"},
};

}  // namespace

Status build_tray(Shell& shell) {
  std::vector<MenuItem> actions;
  for (const auto& action : kActionItems) {
    auto item = shell.create_menu_item(action.id, action.label, true);
    if (!item) return Status::failure(item.error());
    actions.push_back(std::move(item).value());
  }
  auto separator = shell.create_separator();
  if (!separator) return Status::failure(separator.error());
  auto about = shell.create_menu_item(
      "tray-about", std::string(kDisplayName) + " " + std::string(kVersion), false);
  if (!about) return Status::failure(about.error());
  auto quit = shell.create_menu_item("tray-quit", "Quit", true);
  if (!quit) return Status::failure(quit.error());

  std::vector<MenuItem> items;
  items.push_back(std::move(about).value());
  items.push_back(separator.value());
  for (auto& item : actions) items.push_back(std::move(item));
  items.push_back(separator.value());
  items.push_back(std::move(quit).value());
  auto menu = shell.create_menu(std::move(items));
  if (!menu) return Status::failure(menu.error());

  auto icon = shell.default_window_icon();
  if (!icon) return Status::failure("default window icon must be present");

  TrayIconConfig config;
  config.id = std::string(kTrayId);
  config.icon = std::move(*icon);
  config.menu = std::move(menu).value();
  config.left_button_opens_menu = true;
  config.on_menu = on_tray_menu;
  return shell.create_tray_icon(std::move(config));
}

void on_tray_menu(Shell& shell, const std::string& item_id) {
  // Outcomes of window operations and emissions are ignored on purpose: a
  // failed step is not retried and the next step of the row still runs.
  if (item_id == "tray-toggle") {
    if (const auto overlay = shell.window(kOverlayLabel))
      toggle_overlay_visibility(shell, *overlay);
  } else if (item_id == "tray-spotlight") {
    if (shell.window(kOverlayLabel)) (void)shell.emit("toggle-spotlight", "null");
  } else if (item_id == "tray-clear") {
    if (shell.window(kOverlayLabel)) (void)shell.emit("clear-annotations", "null");
  } else if (item_id == "tray-settings") {
    show_settings_window(shell);
  } else if (item_id == "tray-quit") {
    if (!shell.request_exit(0)) {
      // The event loop cannot take the request: end here, with the same code.
      // _Exit skips static destructors, which the sampler threads could
      // still be using.
      std::fflush(nullptr);
      std::_Exit(0);
    }
  }
}

}  // namespace glowdeck
