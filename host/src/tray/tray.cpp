#include "tray/tray.h"

#include <cstdio>
#include <cstdlib>

#include "base/identity.h"
#include "hotkeys/hotkeys.h"
#include "windows/window_config.h"

namespace glowdeck {

namespace {

constexpr std::string_view kTrayId = "main-tray";

using TrayAction = void (*)(Shell& shell);

struct ActionItem {
  std::string_view id;
  const char* label;  // UTF-8, precomposed
  TrayAction act;
};

// Outcomes of window operations and emissions are ignored on purpose: a
// failed step is not retried and the next step of the row still runs.
void toggle_overlay(Shell& shell) {
  if (const auto overlay = shell.window(kOverlayLabel)) toggle_overlay_visibility(shell, *overlay);
}

void toggle_spotlight(Shell& shell) {
  if (shell.window(kOverlayLabel)) (void)shell.emit("toggle-spotlight", "null");
}

void clear_annotations(Shell& shell) {
  if (shell.window(kOverlayLabel)) (void)shell.emit("clear-annotations", "null");
}

void quit(Shell& shell) {
  if (!shell.request_exit(0)) {
    // The event loop cannot take the request: end here, with the same code.
    // _Exit skips static destructors, which the sampler threads could
    // still be using.
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

// The action items in display order, which is also their creation order.
constexpr ActionItem kActionItems[] = {
    {"tray-toggle", "Hi\u1EC7n / \u1EA8n overlay (F5)", toggle_overlay},
    {"tray-spotlight", "B\u1EADt / t\u1EAFt spotlight (F1)", toggle_spotlight},
    {"tray-clear", "Xo\u00E1 h\u00ECnh v\u1EBD + m\u0169i t\u00EAn (F4)", clear_annotations},
    {"tray-settings", "Settings\u2026 (F6)", show_settings_window},
};
constexpr ActionItem kQuitItem = {"tray-quit", "Quit", quit};

}  // namespace

Status build_tray(Shell& shell) {
  std::vector<MenuItem> actions;
  for (const auto& action : kActionItems) {
    auto item = shell.create_menu_item(std::string(action.id), action.label, true);
    if (!item) return Status::failure(item.error());
    actions.push_back(std::move(item).value());
  }
  auto separator = shell.create_separator();
  if (!separator) return Status::failure(separator.error());
  auto about = shell.create_menu_item(
      "tray-about", std::string(kDisplayName) + " " + std::string(kVersion), false);
  if (!about) return Status::failure(about.error());
  auto quit_item = shell.create_menu_item(std::string(kQuitItem.id), kQuitItem.label, true);
  if (!quit_item) return Status::failure(quit_item.error());

  std::vector<MenuItem> items;
  items.push_back(std::move(about).value());
  items.push_back(separator.value());
  for (auto& item : actions) items.push_back(std::move(item));
  items.push_back(separator.value());
  items.push_back(std::move(quit_item).value());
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
  for (const ActionItem& item : kActionItems) {
    if (item.id == item_id) return item.act(shell);
  }
  if (item_id == kQuitItem.id) kQuitItem.act(shell);
}

}  // namespace glowdeck
