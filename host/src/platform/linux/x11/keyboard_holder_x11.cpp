#include "platform/linux/x11/keyboard_holder_x11.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace glowdeck::platform {

namespace {

// Enough for any desktop's list of managed windows.
constexpr std::uint32_t kClientListLength = 4096;

// One entry of the client-ids request (a resource naming its client, and
// what is asked of that client), taken from the request's declaration.
template <class>
struct ThirdParameter;
template <class R, class A, class B, class C>
struct ThirdParameter<R (*)(A, B, C)> {
  using type = std::remove_cv_t<std::remove_pointer_t<C>>;
};
using ClientQuery = ThirdParameter<decltype(&xcb_res_query_client_ids)>::type;

template <class T>
struct FreeReply {
  void operator()(T* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

class XcbKeyboardHolder final : public KeyboardHolder {
 public:
  XcbKeyboardHolder(xcb_connection_t* connection, xcb_window_t root)
      : connection_(connection), root_(root) {}
  ~XcbKeyboardHolder() override { xcb_disconnect(connection_); }
  XcbKeyboardHolder(const XcbKeyboardHolder&) = delete;
  XcbKeyboardHolder& operator=(const XcbKeyboardHolder&) = delete;

  std::optional<pid_t> focus_process() override {
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (!focus || focus->focus == XCB_NONE) return std::nullopt;
    xcb_window_t window = focus->focus;
    // The keyboard follows the pointer: the window under it has the keys.
    if (window == XCB_INPUT_FOCUS_POINTER_ROOT) window = window_under_pointer();
    if (window == XCB_NONE) return std::nullopt;
    return client_process(window);
  }

  const std::vector<pid_t>& processes_showing_windows() override {
    if (!watching_) watch_root();
    take_news();
    if (!stale_) return showing_;
    // News that comes while the windows are read makes them stale again.
    stale_ = false;
    showing_.clear();
    const std::vector<xcb_window_t> windows = candidate_windows();
    // Two batches of requests, each answered in one round trip: most
    // windows are unmapped (leaders, menus put away), and only the shown
    // ones' owners are asked for.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    attributes.reserve(windows.size());
    for (const xcb_window_t window : windows) {
      attributes.push_back(xcb_get_window_attributes(connection_, window));
    }
    std::vector<xcb_res_query_client_ids_cookie_t> owners;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      Reply<xcb_get_window_attributes_reply_t> state(
          xcb_get_window_attributes_reply(connection_, attributes[i], nullptr));
      if (state && state->map_state == XCB_MAP_STATE_VIEWABLE) {
        owners.push_back(ask_client_process(windows[i]));
      }
    }
    for (const auto& owner : owners) {
      const auto pid = take_client_process(owner);
      if (pid && std::find(showing_.begin(), showing_.end(), *pid) == showing_.end()) {
        showing_.push_back(*pid);
      }
    }
    return showing_;
  }

  void take_news() override {
    if (!watching_) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY:
        case XCB_DESTROY_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
          stale_ = true;
          break;
        case XCB_PROPERTY_NOTIFY:
          if (reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == client_list_) {
            stale_ = true;
          }
          break;
        default:
          break;
      }
      std::free(event);
    }
    // A lost server tells nothing more: what was read last is all there is.
    if (xcb_connection_has_error(connection_)) showing_.clear();
  }

 private:
  void watch_root() {
    watching_ = true;
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, 16, "_NET_CLIENT_LIST"), nullptr));
    if (atom) client_list_ = atom->atom;
    // Not exclusive, unlike the window manager's redirect: nothing changes
    // for anyone else.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
  }

  // The root's children (override-redirect windows such as a screen
  // locker's, and the frames a window manager puts around the others) and
  // the windows it manages, which sit inside those frames.
  std::vector<xcb_window_t> candidate_windows() {
    const auto tree_cookie = xcb_query_tree(connection_, root_);
    const auto list_cookie = xcb_get_property(connection_, 0, root_, client_list_, XCB_ATOM_WINDOW,
                                              0, kClientListLength);
    std::vector<xcb_window_t> windows;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, tree_cookie, nullptr));
    if (tree) {
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(connection_, list_cookie, nullptr));
    if (list && list->format == 32 && list->type == XCB_ATOM_WINDOW) {
      const auto* managed = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
      const int count = xcb_get_property_value_length(list.get()) / 4;
      windows.insert(windows.end(), managed, managed + count);
    }
    return windows;
  }

  xcb_window_t window_under_pointer() {
    xcb_window_t window = root_;
    // Down to the deepest window under the pointer: a frame's client.
    for (int depth = 0; depth < 8; ++depth) {
      Reply<xcb_query_pointer_reply_t> pointer(
          xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, window), nullptr));
      if (!pointer || pointer->child == XCB_NONE) break;
      window = pointer->child;
    }
    return window == root_ ? XCB_NONE : window;
  }

  xcb_res_query_client_ids_cookie_t ask_client_process(xcb_window_t window) {
    const ClientQuery wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(connection_, 1, &wanted);
  }

  std::optional<pid_t> take_client_process(xcb_res_query_client_ids_cookie_t cookie) {
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(connection_, cookie, nullptr));
    if (!reply) return std::nullopt;
    std::optional<pid_t> pid;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
         xcb_res_client_id_value_next(&ids)) {
      // Only the process was asked for, so every value is one.
      if (xcb_res_client_id_value_value_length(ids.data) < 1) continue;
      const std::uint32_t value = *xcb_res_client_id_value_value(ids.data);
      if (value > 0) pid = static_cast<pid_t>(value);
    }
    return pid;
  }

  std::optional<pid_t> client_process(xcb_window_t window) {
    return take_client_process(ask_client_process(window));
  }

  xcb_connection_t* const connection_;
  const xcb_window_t root_;
  xcb_atom_t client_list_ = XCB_ATOM_NONE;
  bool watching_ = false;
  bool stale_ = true;
  std::vector<pid_t> showing_;
};

}  // namespace

std::unique_ptr<KeyboardHolder> open_x11_keyboard_holder() {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return nullptr;
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  // Client ids with their process came with version 1.2.
  Reply<xcb_res_query_version_reply_t> version(xcb_res_query_version_reply(
      connection, xcb_res_query_version(connection, 1, 2), nullptr));
  if (screens.rem == 0 || !version ||
      (version->server_major == 1 && version->server_minor < 2) || version->server_major < 1) {
    xcb_disconnect(connection);
    return nullptr;
  }
  return std::make_unique<XcbKeyboardHolder>(connection, screens.data->root);
}

}  // namespace glowdeck::platform
