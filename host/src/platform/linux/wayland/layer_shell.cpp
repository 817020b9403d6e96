#include "platform/linux/wayland/layer_shell.h"

#include <gtk-layer-shell.h>
#include <wayland-client.h>

#include <cstring>
#include <initializer_list>

#include "platform/linux/wayland/overlay_output.h"

namespace glowdeck::platform {

namespace {

void on_global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<bool*>(data) = true;
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};

}  // namespace

bool wayland_offers_layer_shell() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  bool offered = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &offered);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return offered;
}

void make_layer_overlay(GtkWindow* window) {
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "vexa-glowdeck");
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  for (const auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT,
                          GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM}) {
    gtk_layer_set_anchor(window, edge, TRUE);
  }
  // -1: laid over panels and bars too, and pushing nothing aside.
  gtk_layer_set_exclusive_zone(window, -1);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  // The output's size, which the compositor sends, must not be overridden by
  // a size of our own: the page would lay out beyond the screen's edges.
  gtk_window_set_default_size(window, 1, 1);
  if (GdkMonitor* monitor = overlay_monitor(gtk_widget_get_display(GTK_WIDGET(window)))) {
    gtk_layer_set_monitor(window, monitor);
  }
}

void layer_overlay_input_changed(GtkWindow* window, bool takes_input) {
  // NOTE: on Wayland the input region takes effect with the surface's next
  // commit, and a still overlay commits nothing by itself.
  gtk_widget_queue_draw(GTK_WIDGET(window));
  if (!gtk_layer_is_layer_window(window)) return;
  // NOTE: "on demand" needs layer-shell 4; KWin 5.27 speaks 3, where only
  // "exclusive" gives the overlay the keys (Escape) while it draws.
  const auto taking = gtk_layer_get_protocol_version() >= 4
                          ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND
                          : GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE;
  gtk_layer_set_keyboard_mode(window, takes_input ? taking : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

}  // namespace glowdeck::platform
