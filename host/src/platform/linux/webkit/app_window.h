// One configured toplevel window with its web view: creation from its
// configuration and the GTK/WebKit signals that belong to it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/desktop/overlay_surface.h"
#include "platform/linux/webkit/page_route.h"
#include "shell/application.h"

namespace glowdeck::platform {

struct AppWindow;

// What a window reports to the shell that owns it (all on the UI thread).
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The user or the page asked to close the window.
  virtual void close_requested(AppWindow& window) = 0;
  // The window is being destroyed; the host drops its record.
  virtual void destroyed(AppWindow& window) = 0;
  // A script message from the window's page; the host must reply.
  virtual void bridge_message(AppWindow& window, JSCValue* message,
                              WebKitScriptMessageReply* reply) = 0;
  // The window's web process has our extension, and has just said so.
  virtual void extension_ready(AppWindow& window) = 0;
  // The window's page kept failing: it is hidden and not loaded again until
  // it is asked for.
  virtual void page_given_up(AppWindow& window) = 0;
};

struct SilenceLook {
  std::chrono::steady_clock::time_point at;
  std::optional<std::chrono::nanoseconds> cpu;
};

struct AppWindow {
  WindowConfig config;
  WindowHost* host = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Told when the input shape changes (the overlay's surface; see
  // OverlaySurface).
  void (*input_changed)(GtkWindow* window, bool takes_input) = nullptr;
  // The address of the document that is on show: set when a load commits,
  // so a page being navigated away from (or to) is judged by what it is.
  std::string committed_uri;
  // Event names the current page listens to (reset by every new page load)
  // and its socket; shared with the threads that emit.
  std::shared_ptr<PageRoute> route = std::make_shared<PageRoute>();
  // Click-through wanted; re-applied whenever the window is mapped.
  bool ignore_mouse = false;
  // Shown as far as the program is concerned; a transparent window is only
  // mapped while a compositing manager runs as well.
  bool wanted_visible = false;
  // Times of recent web process crashes, to stop reloading a page that
  // crashes over and over.
  std::deque<std::chrono::steady_clock::time_point> crashes;
  // The page kept failing and is not reloaded by itself any more; the user
  // asking for the window again loads it again.
  bool given_up = false;
  // The web extension of the current web process has this page: deliveries
  // go to it as messages rather than as scripts.
  bool extension_ready = false;
  // The watchdog that ends a hung web process: its timer, and when the
  // page's answer it waits for was asked (none when nothing is asked).
  guint watchdog = 0;
  GCancellable* ping_cancel = nullptr;
  std::optional<std::chrono::steady_clock::time_point> ping_sent;
  // Once the answer is late: when the web processes were first looked at and
  // the processor time they had used then; and whether the log has said the
  // page is slow.
  std::optional<SilenceLook> silence_looked;
  bool said_slow = false;
};

// Shared by every view: one web context (one process through related views,
// one ephemeral profile) and the window icon.
struct WindowFactory {
  WebKitWebContext* context = nullptr;
  WebKitWebView* first_view = nullptr;  // the related view of all later ones
  GdkPixbuf* icon = nullptr;
  bool composited = true;  // a compositing manager runs on the screen
  OverlaySurface overlay;  // how the desktop makes the transparent overlay's window
  // Keeps a compositing manager from drawing a shadow round a realized
  // window (for windows configured without one).
  void (*remove_shadow)(GtkWidget* window) = nullptr;
};

// Creates the window and its view, loads its page and shows it when the
// configuration says so. The window is realized even when hidden, so its
// input shape can be set before it is first shown.
std::unique_ptr<AppWindow> create_app_window(const WindowConfig& config, WindowFactory& factory,
                                             WindowHost& host);

// Loads the window's page again if it was given up after failing over and
// over: the bound stops reloading by itself, not the user's own request.
void reload_if_given_up(AppWindow& window);

// Maps or unmaps the window for `window.wanted_visible`: without a compositing
// manager a transparent window would cover the screen in opaque black.
void apply_visibility(AppWindow& window, bool composited);

// Applies `window.ignore_mouse` to the window's input shape.
void apply_input_shape(AppWindow& window);

}  // namespace glowdeck::platform
