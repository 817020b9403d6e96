// The custom URI scheme that serves the compiled-in page tree to WebKit.
#include "platform/linux/webkit/page_scheme.h"

#include <string>

#include "platform/linux/glib/glib_util.h"
#include "platform/linux/webkit/page_assets.h"

namespace glowdeck::platform {

namespace {

void finish(WebKitURISchemeRequest* request, GBytes* bytes, guint status, const char* reason,
            const char* content_type) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  // Nothing of ours may be cached across runs: the pages are in the binary.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_not_found(WebKitURISchemeRequest* request, const char* path) {
  std::string body = "not found: ";
  body += path ? path : "";
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  finish(request, bytes, 404, "Not Found", "text/plain; charset=utf-8");
  g_bytes_unref(bytes);
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!uri || !is_page_origin_uri(uri) || !path) {
    finish_not_found(request, path);
    return;
  }
  const auto resource = page_resource_path(path);
  GBytesPtr bytes(resource ? lookup_resource(*resource) : nullptr);
  if (!bytes) {
    finish_not_found(request, path);
    return;
  }
  const std::string type(mime_type_for(*resource));
  finish(request, bytes.get(), 200, "OK", type.c_str());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace glowdeck::platform
