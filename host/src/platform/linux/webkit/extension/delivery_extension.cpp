// Runs in the web process: hands each host event to the page's bridge by
// calling its delivery function directly, so no script text is built or
// parsed per event and nothing is answered back to the host.
#include <webkit2/webkit-web-extension.h>

#include <malloc.h>

#include <cstring>

#include "platform/linux/webkit/extension_messages.h"
#include "shell/bridge_protocol.h"

namespace {

using glowdeck::kDeliverFunction;
using glowdeck::platform::kDeliverMessage;
using glowdeck::platform::kExtensionReadyMessage;

// The main frame's script context in the page's world, and the bridge's
// delivery function once the page has defined it; both go with the
// document, so a new window object drops them.
struct PageScripts {
  JSCContext* context = nullptr;
  JSCValue* deliver = nullptr;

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

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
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
// chips and drawings. glibc raises its mmap threshold to the size of the
// first such block freed, and the later ones then come from the heap, where
// the gaps they leave are kept: the process grew by tens of MiB over a long
// session. A fixed threshold keeps large blocks mapped and gives them back
// to the system when freed.
constexpr int kLargeBlockBytes = 1 << 20;

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
