#include "platform/linux/wayland/overlay_output.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <optional>


namespace glowdeck::platform {

namespace {

// The few interfaces needed, written out rather than generated: two small,
// stable protocols (xdg-output, and KDE's output order).
const wl_interface* kNoTypes[] = {nullptr, nullptr};
extern const wl_interface kXdgOutput;
const wl_interface* kGetXdgOutputTypes[] = {&kXdgOutput, &wl_output_interface};
const wl_message kDestroy[] = {{"destroy", "", kNoTypes}};
const wl_message kXdgOutputManagerRequests[] = {{"destroy", "", kNoTypes},
                                                {"get_xdg_output", "no", kGetXdgOutputTypes}};
const wl_interface kXdgOutputManager{"zxdg_output_manager_v1", 3, 2, kXdgOutputManagerRequests,
                                     0, nullptr};
const wl_message kXdgOutputEvents[] = {{"logical_position", "ii", kNoTypes},
                                       {"logical_size", "ii", kNoTypes},
                                       {"done", "", kNoTypes},
                                       {"name", "2s", kNoTypes},
                                       {"description", "2s", kNoTypes}};
const wl_interface kXdgOutput{"zxdg_output_v1", 3, 1, kDestroy, 5, kXdgOutputEvents};
const wl_message kOrderEvents[] = {{"output", "s", kNoTypes}, {"done", "", kNoTypes}};
const wl_interface kOutputOrder{"kde_output_order_v1", 1, 1, kDestroy, 2, kOrderEvents};

struct XdgOutputListener {
  void (*logical_position)(void*, wl_proxy*, std::int32_t, std::int32_t);
  void (*logical_size)(void*, wl_proxy*, std::int32_t, std::int32_t);
  void (*done)(void*, wl_proxy*);
  void (*name)(void*, wl_proxy*, const char*);
  void (*description)(void*, wl_proxy*, const char*);
};
struct OrderListener {
  void (*output)(void*, wl_proxy*, const char*);
  void (*done)(void*, wl_proxy*);
};

struct Found {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> outputs;  // global name, version
  std::uint32_t xdg_manager = 0;
  std::uint32_t xdg_manager_version = 0;
  std::uint32_t order = 0;
  std::vector<OutputPlace> places;
  std::vector<std::string> order_names;
  std::vector<std::string> order_building;
};

void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface,
               std::uint32_t version) {
  auto& found = *static_cast<Found*>(data);
  if (std::strcmp(interface, "wl_output") == 0) found.outputs.emplace_back(name, version);
  if (std::strcmp(interface, kXdgOutputManager.name) == 0) {
    found.xdg_manager = name;
    found.xdg_manager_version = version;
  }
  if (std::strcmp(interface, kOutputOrder.name) == 0) found.order = name;
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};

constexpr XdgOutputListener kXdgOutputListener{
    [](void* data, wl_proxy*, std::int32_t x, std::int32_t y) {
      auto* place = static_cast<OutputPlace*>(data);
      place->x = x;
      place->y = y;
    },
    [](void*, wl_proxy*, std::int32_t, std::int32_t) {},
    [](void*, wl_proxy*) {},
    [](void* data, wl_proxy*, const char* name) {
      static_cast<OutputPlace*>(data)->name = name ? name : "";
    },
    [](void*, wl_proxy*, const char*) {},
};

constexpr OrderListener kOrderListener{
    [](void* data, wl_proxy*, const char* name) {
      static_cast<Found*>(data)->order_building.emplace_back(name ? name : "");
    },
    [](void* data, wl_proxy*) {
      auto& found = *static_cast<Found*>(data);
      found.order_names = std::move(found.order_building);
      found.order_building.clear();
    },
};

// The outputs' names and places, and the compositor's order if it tells one.
Found ask_compositor() {
  Found found;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return found;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &found);
  wl_display_roundtrip(display);
  std::vector<wl_proxy*> proxies;
  if (found.xdg_manager != 0 && found.xdg_manager_version >= 2) {
    found.places.resize(found.outputs.size());
    auto* manager = static_cast<wl_proxy*>(wl_registry_bind(
        registry, found.xdg_manager, &kXdgOutputManager, std::min(found.xdg_manager_version, 3u)));
    proxies.push_back(manager);
    for (std::size_t i = 0; i < found.outputs.size(); ++i) {
      auto* output = static_cast<wl_proxy*>(
          wl_registry_bind(registry, found.outputs[i].first, &wl_output_interface, 1));
      wl_proxy* xdg_output = wl_proxy_marshal_constructor(manager, 1, &kXdgOutput, nullptr, output);
      wl_proxy_add_listener(xdg_output, reinterpret_cast<void (**)()>(
                                            const_cast<XdgOutputListener*>(&kXdgOutputListener)),
                            &found.places[i]);
      proxies.push_back(xdg_output);
      proxies.push_back(output);
    }
  }
  if (found.order != 0) {
    auto* order =
        static_cast<wl_proxy*>(wl_registry_bind(registry, found.order, &kOutputOrder, 1));
    wl_proxy_add_listener(
        order, reinterpret_cast<void (**)()>(const_cast<OrderListener*>(&kOrderListener)), &found);
    proxies.push_back(order);
  }
  wl_display_roundtrip(display);
  for (wl_proxy* proxy : proxies) wl_proxy_destroy(proxy);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return found;
}

}  // namespace

std::size_t first_in_order(const std::vector<std::string>& order,
                           const std::vector<OutputPlace>& outputs) {
  for (const std::string& name : order) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (!name.empty() && outputs[i].name == name) return i;
    }
  }
  return 0;
}

GdkMonitor* overlay_monitor(GdkDisplay* display) {
  if (display == nullptr || gdk_display_get_n_monitors(display) == 0) return nullptr;
  // The compositor is asked once: the overlay and the pointer's origin must
  // agree on the output.
  static const std::optional<OutputPlace> wanted = []() -> std::optional<OutputPlace> {
    const Found found = ask_compositor();
    if (found.order_names.empty() || found.places.empty()) return std::nullopt;
    return found.places[first_in_order(found.order_names, found.places)];
  }();
  GdkMonitor* first = gdk_display_get_monitor(display, 0);
  if (!wanted) return first;
  // GDK knows the outputs by their logical places, which xdg-output gave it too.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    if (area.x == wanted->x && area.y == wanted->y) return monitor;
  }
  return first;
}

}  // namespace glowdeck::platform
