#include "platform/linux/wayland/seat_keymap.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/log.h"

namespace glowdeck::platform {

namespace {

// A keymap is tens of kilobytes; anything near this is no keymap.
constexpr std::uint32_t kKeymapLimit = 4u << 20;

class WaylandSeatKeymap final : public SeatKeymap {
 public:
  explicit WaylandSeatKeymap(wl_display* display)
      : display_(display), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

  ~WaylandSeatKeymap() override {
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    if (context_ != nullptr) xkb_context_unref(context_);
    if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
  }

  // The globals, the seat's capabilities, then the keymap: a round trip each.
  bool start() {
    if (context_ == nullptr) return false;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    for (int i = 0; i < 3 && keymap_ == nullptr; ++i) {
      if (wl_display_roundtrip(display_) < 0) return false;
    }
    return keymap_ != nullptr;
  }

  bool refresh() override {
    if (broken_) return false;
    changed_ = false;
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) return lost();
    }
    wl_display_flush(display_);
    pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
      if (wl_display_read_events(display_) < 0) return lost();
    } else {
      wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) return lost();
    return changed_;
  }

  xkb_keymap* keymap() const override { return keymap_; }

 private:
  bool lost() {
    broken_ = true;
    write_log_line("keyboard layout: the Wayland connection for the keymap was lost; the last "
                   "keymap stays in use");
    return false;
  }

  static void on_global(void* data, wl_registry* registry, std::uint32_t name,
                        const char* interface, std::uint32_t version) {
    auto& self = *static_cast<WaylandSeatKeymap*>(data);
    if (self.seat_ != nullptr || std::strcmp(interface, wl_seat_interface.name) != 0) return;
    self.seat_ = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 5)));
    wl_seat_add_listener(self.seat_, &kSeatListener, data);
  }
  static void on_global_remove(void*, wl_registry*, std::uint32_t) {}

  static void on_capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto& self = *static_cast<WaylandSeatKeymap*>(data);
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) == 0 || self.keyboard_ != nullptr) return;
    self.keyboard_ = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(self.keyboard_, &kKeyboardListener, data);
  }
  static void on_seat_name(void*, wl_seat*, const char*) {}

  static void on_keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                        std::uint32_t size) {
    auto& self = *static_cast<WaylandSeatKeymap*>(data);
    self.take_keymap(format, fd, size);
    ::close(fd);
  }

  void take_keymap(std::uint32_t format, int fd, std::uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > kKeymapLimit) {
      write_log_line("keyboard layout: the compositor sent a keymap of an unknown form");
      return;
    }
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      write_log_line(std::string("keyboard layout: the compositor's keymap cannot be read (") +
                     std::strerror(errno) + ")");
      return;
    }
    // The text ends in a NUL, which the length counts.
    const auto* text = static_cast<const char*>(map);
    const std::size_t length = strnlen(text, size);
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(context_, text, length,
                                                    XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    ::munmap(map, size);
    if (keymap == nullptr) {
      write_log_line("keyboard layout: the compositor's keymap does not compile; the previous "
                     "one stays in use");
      return;
    }
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    changed_ = true;
  }

  static void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
  static void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
  static void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t) {}
  static void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                           std::uint32_t, std::uint32_t) {}
  static void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

  static constexpr wl_registry_listener kRegistryListener{&on_global, &on_global_remove};
  static constexpr wl_seat_listener kSeatListener{&on_capabilities, &on_seat_name};
  static constexpr wl_keyboard_listener kKeyboardListener{
      &on_keymap, &on_enter, &on_leave, &on_key, &on_modifiers, &on_repeat_info};

  wl_display* const display_;
  xkb_context* const context_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  bool changed_ = false;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<SeatKeymap> open_seat_keymap() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    write_log_line("keyboard layout: no Wayland display to ask for the keymap; keys are "
                   "labelled as on a US keyboard");
    return nullptr;
  }
  auto seat = std::make_unique<WaylandSeatKeymap>(display);
  if (!seat->start()) {
    write_log_line("keyboard layout: the compositor gave no keymap; keys are labelled as on a "
                   "US keyboard");
    return nullptr;
  }
  return seat;
}

}  // namespace glowdeck::platform
