// Runs in the web process: hands each host event to the page's bridge by
// calling its delivery function directly, so no script text is built or
// parsed per event and nothing is answered back to the host. Events come as
// messages through WebKit until the host hands over a socket of the page's
// own; from then on they come on that socket.
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/linux/webkit/channel_packet.h"
#include "platform/linux/webkit/extension_messages.h"
#include "shell/bridge_protocol.h"

namespace {

using glowdeck::kDeliverFunction;
using glowdeck::platform::decode_channel_packet;
using glowdeck::platform::kChannelMessage;
using glowdeck::platform::kDeliverMessage;
using glowdeck::platform::kExtensionReadyMessage;

// The main frame's script context in the page's world, and the bridge's
// delivery function once the page has defined it; both go with the
// document, so a new window object drops them.
struct PageScripts {
  JSCContext* context = nullptr;
  JSCValue* deliver = nullptr;
  // The page's socket from the host, and its watch on the main loop.
  int channel = -1;
  guint channel_watch = 0;
  std::vector<char> packet;

  void close_channel() {
    if (channel_watch) g_source_remove(channel_watch);
    if (channel >= 0) close(channel);
    channel_watch = 0;
    channel = -1;
  }

  void reset(JSCContext* fresh) {
    if (deliver) g_object_unref(deliver);
    if (context) g_object_unref(context);
    deliver = nullptr;
    context = fresh;
  }
};

constexpr const char* kPageScriptsKey = "glowdeck-page-scripts";

PageScripts& scripts_of(WebKitWebPage* page) {
  auto* scripts = static_cast<PageScripts*>(g_object_get_data(G_OBJECT(page), kPageScriptsKey));
  if (!scripts) {
    scripts = new PageScripts();
    g_object_set_data_full(G_OBJECT(page), kPageScriptsKey, scripts, [](gpointer data) {
      auto* doomed = static_cast<PageScripts*>(data);
      doomed->reset(nullptr);
      doomed->close_channel();
      delete doomed;
    });
  }
  return *scripts;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  scripts_of(page).reset(webkit_frame_get_js_context_for_script_world(frame, world));
}

void deliver(WebKitWebPage* page, const char* event, const char* payload) {
  PageScripts& scripts = scripts_of(page);
  if (!scripts.context) return;
  if (!scripts.deliver) {
    // Only our own pages define it: the bridge script is injected into our
    // origin alone, and the host sends only to pages that subscribed.
    JSCValue* found = jsc_context_get_value(scripts.context, kDeliverFunction.data());
    if (!jsc_value_is_function(found)) {
      g_object_unref(found);
      return;
    }
    scripts.deliver = found;
  }
  JSCValue* result = jsc_value_function_call(scripts.deliver, G_TYPE_STRING, event, G_TYPE_STRING,
                                             payload, G_TYPE_NONE);
  if (result) g_object_unref(result);
}

// Delivers every packet waiting on the page's socket.
gboolean on_channel_readable(gint fd, GIOCondition, gpointer data) {
  auto* page = static_cast<WebKitWebPage*>(data);
  PageScripts& scripts = scripts_of(page);
  while (true) {
    // The size of the next packet first, so that none is cut short.
    const ssize_t size = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (size <= 0) break;  // the host closed it, or it failed
    scripts.packet.resize(static_cast<std::size_t>(size) + 1);
    const ssize_t got = recv(fd, scripts.packet.data(), scripts.packet.size() - 1, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    scripts.packet[static_cast<std::size_t>(got)] = '\0';  // the payload is handed on as C text
    const auto parts = decode_channel_packet(
        std::string_view(scripts.packet.data(), static_cast<std::size_t>(got)));
    if (!parts) continue;
    // The event name ends at its NUL, the payload at the one added above.
    deliver(page, parts->first.data(), parts->second.data());
  }
  scripts.channel_watch = 0;  // removed by returning G_SOURCE_REMOVE
  scripts.close_channel();
  return G_SOURCE_REMOVE;
}

void take_channel(WebKitWebPage* page, WebKitUserMessage* message) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!fds || g_unix_fd_list_get_length(fds) != 1) return;
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);  // a copy of our own
  if (fd < 0) return;
  PageScripts& scripts = scripts_of(page);
  scripts.close_channel();
  shutdown(fd, SHUT_WR);
  scripts.channel = fd;
  scripts.channel_watch = g_unix_fd_add(
      fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_channel_readable, page);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kChannelMessage) == 0) {
    take_channel(page, message);
    return TRUE;
  }
  if (std::strcmp(webkit_user_message_get_name(message), kDeliverMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) return TRUE;
  const char* event = nullptr;
  const char* payload = nullptr;
  g_variant_get(parameters, "(&s&s)", &event, &payload);
  deliver(page, event, payload);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kExtensionReadyMessage, nullptr), nullptr, nullptr, nullptr);
}

}  // namespace

// Full-screen canvases (8 MiB at 1920 x 1080) come and go with pulses,
// chips and drawings, and drawing them leaves buffers of every size. glibc
// raises its mmap threshold to the size of the largest block freed, and later
// blocks below it come from the heap, where the gaps they leave are kept: the
// process grew by tens of MiB over a long session. A fixed threshold (the
// default's starting value) keeps large blocks mapped and gives them back to
// the system when freed.
constexpr int kLargeBlockBytes = 128 << 10;

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
