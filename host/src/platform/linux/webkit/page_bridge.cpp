// Installs the page bridge into a window's view.
#include "platform/linux/webkit/page_bridge.h"

#include <string>

#include "base/log.h"
#include "platform/linux/glib/glib_util.h"
#include "platform/linux/webkit/page_assets.h"
#include "shell/bridge_protocol.h"

namespace glowdeck::platform {

namespace {

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto& window = *static_cast<AppWindow*>(data);
  // NOTE: WebKit exposes the handler to every frame of every page the view
  // shows (the onboarding page may navigate away to a web site), so the
  // sender is checked here and not only by where the script is injected.
  // The committed address counts: during a navigation the view's address is
  // already the new one while the old document still runs.
  if (!is_page_origin_uri(window.committed_uri)) {
    const std::string text = reply_error("refused: the page is not part of the application");
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
  }
  window.host->bridge_message(window, message, reply);
  return TRUE;
}

}  // namespace

void install_page_bridge(AppWindow& window) {
  // The page half of the bridge is a script of the page tree.
  const std::string path = std::string(kPagesPrefix) + "/" + std::string(kBridgeScriptPath);
  GBytesPtr bytes(lookup_resource(path));
  if (!bytes) {
    write_log_line("the page bridge is missing from the page tree: " + path);
    return;
  }
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  const std::string source =
      bridge_script_source(std::string_view(text, size), window.config.label);
  const std::string origin_pattern = std::string(kPageOrigin) + "/*";
  const char* allow_list[] = {origin_pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(window.content, script);
  webkit_user_script_unref(script);

  const std::string handler(kBridgeHandlerName);
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(window.content, signal.c_str(), G_CALLBACK(on_script_message), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content,
                                                                         handler.c_str(), nullptr);
}

}  // namespace glowdeck::platform
