// One configured toplevel window with its web view.
#include "platform/linux/webkit/app_window.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/log.h"
#include "platform/linux/webkit/extension_messages.h"
#include "platform/linux/webkit/page_assets.h"
#include "platform/linux/webkit/page_bridge.h"
#include "platform/linux/webkit/page_painting.h"
#include "platform/linux/webkit/page_silence.h"

namespace glowdeck::platform {

namespace {

constexpr int kMaxCrashesPerMinute = 5;
// The page is asked for an answer every two seconds (page_silence.h says
// when a late one means a hung process).
constexpr guint kWatchdogSeconds = 2;

std::string whole_seconds(std::chrono::steady_clock::duration span) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count()) + " s";
}

void forget_ping(AppWindow& window) {
  window.ping_sent.reset();
  window.silence_looked.reset();
  window.said_slow = false;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto& window = *static_cast<AppWindow*>(data);
  window.host->close_requested(window);
  return TRUE;  // the host destroys the window itself unless the close is vetoed
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& window = *static_cast<AppWindow*>(data);
  g_source_remove(window.watchdog);
  g_cancellable_cancel(window.ping_cancel);
  g_object_unref(window.ping_cancel);
  g_signal_handlers_disconnect_by_data(window.content, &window);
  g_signal_handlers_disconnect_by_data(window.view, &window);
  g_signal_handlers_disconnect_by_data(window.window, &window);
  window.host->destroyed(window);  // frees `window`
}

gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
  apply_input_shape(*static_cast<AppWindow*>(data));
  return FALSE;
}

void load_own_page(AppWindow& window) {
  webkit_web_view_load_uri(window.view,
                           painted_page_uri(window.config.page, page_painting().painting).c_str());
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& window = *static_cast<AppWindow*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  window.committed_uri = uri ? uri : "";
  // A new document starts with no listeners of its own.
  window.route->clear_subscriptions();
  // Whatever got past the navigation policy (an error page in place of ours,
  // a load WebKit starts by itself) is not left on screen for the run.
  if (!is_page_origin_uri(window.committed_uri)) {
    write_log_line("window " + window.config.label +
                   " showed an address outside the program's pages; loading " + window.config.page +
                   " again");
    load_own_page(window);
  }
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    // Only our watchdog terminates a web process (destroyed views are
    // disconnected first): it had stopped answering.
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "stopped answering and was ended";
  }
  return "ended";
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto& window = *static_cast<AppWindow*>(data);
  window.route->clear_subscriptions();
  window.route->close();
  window.committed_uri.clear();
  forget_ping(window);
  window.extension_ready = false;
  const auto now = std::chrono::steady_clock::now();
  while (!window.crashes.empty() && now - window.crashes.front() > std::chrono::minutes(1)) {
    window.crashes.pop_front();
  }
  window.crashes.push_back(now);
  std::string line =
      "web process of window " + window.config.label + " " + termination_text(reason);
  if (window.crashes.size() > kMaxCrashesPerMinute) {
    // What is left on screen is the last frame of a dead page (for the
    // overlay: a dimmed screen); take it off until the user asks again.
    write_log_line(line + "; it keeps failing: not reloading " + window.config.page +
                   " until it is asked for, the window is hidden");
    window.given_up = true;
    window.wanted_visible = false;
    gtk_widget_hide(GTK_WIDGET(window.window));
    window.host->page_given_up(window);
    return;
  }
  write_log_line(line + "; reloading " + window.config.page);
  load_own_page(window);
}

void on_ping_answer(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) return;  // the window is gone
  auto& window = *static_cast<AppWindow*>(data);
  if (window.said_slow && window.ping_sent) {
    write_log_line("web process of window " + window.config.label + " answered after " +
                   whole_seconds(std::chrono::steady_clock::now() - *window.ping_sent));
  }
  forget_ping(window);
}

// NOTE: WebKit's is-web-process-responsive only changes when the process
// leaves an input event unanswered; the overlay gets none (it lets the mouse
// through), so the watchdog asks the page for an answer itself.
gboolean on_watchdog_tick(gpointer data) {
  auto& window = *static_cast<AppWindow*>(data);
  const auto now = std::chrono::steady_clock::now();
  if (!window.ping_sent) {
    window.ping_sent = now;
    webkit_web_view_evaluate_javascript(window.view, "0", 1, nullptr, nullptr, window.ping_cancel,
                                        on_ping_answer, &window);
    return G_SOURCE_CONTINUE;
  }
  auto unanswered = now - *window.ping_sent;
  if (!webkit_web_view_get_is_web_process_responsive(window.view)) {
    unanswered = std::max<std::chrono::steady_clock::duration>(unanswered, kUnansweredLimit);
  }
  // The processes are looked at only once an answer is late: from then on
  // their processor time tells a starved page from a dead one.
  const auto cpu = web_processes_cpu_time();
  if (!window.silence_looked) {
    window.silence_looked = SilenceLook{now, cpu};
    if (unanswered < kUnansweredLimit) return G_SOURCE_CONTINUE;
  }
  std::optional<std::chrono::nanoseconds> used;
  if (cpu && window.silence_looked->cpu) {
    used = std::max(std::chrono::nanoseconds(0), *cpu - *window.silence_looked->cpu);
  }
  const std::string who = "web process of window " + window.config.label;
  switch (judge_silence(unanswered, used, now - window.silence_looked->at)) {
    case SilenceVerdict::Wait:
      break;
    case SilenceVerdict::Slow:
      if (!window.said_slow) {
        write_log_line(who + " is slow: no answer for " + whole_seconds(unanswered) +
                       ", but it runs; waiting up to " + whole_seconds(kRunawayLimit));
        window.said_slow = true;
      }
      break;
    case SilenceVerdict::Hung:
      write_log_line(who + " gave no answer for " + whole_seconds(unanswered) +
                     (unanswered >= kRunawayLimit && used ? " while it ran"
                                                          : " and does not run"));
      forget_ping(window);
      // Ending it reports WEBKIT_WEB_PROCESS_TERMINATED_BY_API to every view
      // of the process, and each loads its page again.
      webkit_web_view_terminate_web_process(window.view);
      break;
  }
  return G_SOURCE_CONTINUE;
}

// A view shows our pages only: another origin would run in a window that
// holds the bridge (and, for the overlay, covers the screen), and an address
// WebKit cannot load would leave its error page in place of ours. The one
// foreign address a page opens goes to the desktop's handler instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_page_origin_uri(uri)) {
    return FALSE;
  }
  const auto& window = *static_cast<AppWindow*>(data);
  write_log_line("window " + window.config.label +
                 ": refused to go to an address outside the program's pages");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// NOTE: WebKit runs a dropped javascript: address in the page on show without
// asking the navigation policy, so any program that can start a drag could
// reach the bridge. Nothing is ever dropped on our windows: the view is no
// drop target, and should it become one again, every drop is refused here.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

void refuse_drops(GtkWidget* view, AppWindow& window) {
  gtk_drag_dest_unset(view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &window);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &window);
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (std::strcmp(webkit_user_message_get_name(message), kExtensionReadyMessage) != 0) return FALSE;
  auto& window = *static_cast<AppWindow*>(data);
  window.extension_ready = true;
  window.host->extension_ready(window);
  return TRUE;
}

void on_zoom_changed(GObject* view, GParamSpec*, gpointer) {
  // Page zoom is off: the overlay's CSS pixels must stay the monitor's.
  if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0) {
    webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;  // no browser menu (Reload, Back, Inspect) in an application window
}

GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // pages open no further windows
}

WebKitSettings* make_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_default_charset(settings, "utf-8");
  // NOTE: painting in software (acceleration "never") repaints only what
  // changed, for a tenth of the cost of compositing the whole view at every
  // frame without a GPU. Before WebKitGTK 2.52 it blended each repaint of a
  // transparent view over the last, so translucent pixels piled up into
  // opaque black; those versions keep WebKit's default (page_painting.h).
  if (page_painting().painting == PagePainting::software) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // The overlay's canvas draws a few small shapes at a time, which the CPU
  // does as fast; a GPU canvas brings a drawing context and its caches into
  // the web process (about 20 MiB with Mesa's software rasterizer).
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  return settings;
}

void configure_toplevel(GtkWindow* gtk_window, const WindowConfig& config, GdkPixbuf* icon) {
  GtkWidget* widget = GTK_WIDGET(gtk_window);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, static_cast<int>(config.width + 0.5),
                              static_cast<int>(config.height + 0.5));
  gtk_window_set_resizable(gtk_window, config.resizable);
  gtk_window_set_decorated(gtk_window, config.decorations);
  gtk_window_set_keep_above(gtk_window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(gtk_window, config.skip_taskbar);
  gtk_window_set_focus_on_map(gtk_window, config.focus_on_create);
  gtk_window_set_accept_focus(gtk_window, TRUE);
  if (config.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  if (icon) gtk_window_set_icon(gtk_window, icon);
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
}

WebKitWebView* make_view(AppWindow& window, WindowFactory& factory) {
  window.content = webkit_user_content_manager_new();
  WebKitSettings* settings = make_settings();
  GObject* object;
  // Every view after the first is related to it: one web process, one
  // origin storage, so BroadcastChannel reaches from page to page.
  if (factory.first_view) {
    object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", factory.first_view,
                                   "user-content-manager", window.content, "settings", settings,
                                   nullptr));
  } else {
    object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", factory.context,
                                   "user-content-manager", window.content, "settings", settings,
                                   nullptr));
  }
  g_object_unref(settings);
  g_object_unref(window.content);  // the view holds it
  return WEBKIT_WEB_VIEW(object);
}

}  // namespace

void reload_if_given_up(AppWindow& window) {
  if (!window.given_up) return;
  window.given_up = false;
  window.crashes.clear();
  write_log_line("loading " + window.config.page + " again for window " + window.config.label +
                 ", as asked");
  load_own_page(window);
}

void apply_visibility(AppWindow& window, bool composited) {
  GtkWidget* widget = GTK_WIDGET(window.window);
  if (window.wanted_visible && (composited || !window.config.transparent)) {
    gtk_widget_show(widget);
  } else {
    gtk_widget_hide(widget);
  }
}

void apply_input_shape(AppWindow& window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.window));
  if (!gdk_window) return;
  if (window.ignore_mouse) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk_window, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
  }
  if (window.input_changed) window.input_changed(window.window, !window.ignore_mouse);
}

std::unique_ptr<AppWindow> create_app_window(const WindowConfig& config, WindowFactory& factory,
                                             WindowHost& host) {
  auto window = std::make_unique<AppWindow>();
  window->config = config;
  window->host = &host;
  const OverlaySurface surface = config.transparent ? factory.overlay : OverlaySurface{};
  window->window =
      GTK_WINDOW(gtk_window_new(surface.unmanaged ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL));
  configure_toplevel(window->window, config, factory.icon);
  if (surface.make) surface.make(window->window);
  window->input_changed = surface.input_changed;

  window->view = make_view(*window, factory);
  if (!factory.first_view) factory.first_view = window->view;
  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(window->view, &clear);
  }
  install_page_bridge(*window);
  refuse_drops(GTK_WIDGET(window->view), *window);
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));

  AppWindow* data = window.get();
  g_signal_connect(window->window, "delete-event", G_CALLBACK(on_delete_event), data);
  g_signal_connect(window->window, "destroy", G_CALLBACK(on_destroy), data);
  g_signal_connect(window->window, "map-event", G_CALLBACK(on_map_event), data);
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), data);
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   data);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), data);
  g_signal_connect(window->view, "user-message-received", G_CALLBACK(on_user_message), data);
  g_signal_connect(window->view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), data);
  g_signal_connect(window->view, "context-menu", G_CALLBACK(on_context_menu), data);
  g_signal_connect(window->view, "create", G_CALLBACK(on_create_view), data);

  gtk_widget_show(GTK_WIDGET(window->view));
  gtk_widget_realize(GTK_WIDGET(window->window));
  if (!config.shadow && factory.remove_shadow) factory.remove_shadow(GTK_WIDGET(window->window));
  load_own_page(*window);
  window->ping_cancel = g_cancellable_new();
  window->watchdog = g_timeout_add_seconds(kWatchdogSeconds, on_watchdog_tick, data);
  window->wanted_visible = config.visible;
  apply_visibility(*window, factory.composited);
  return window;
}

}  // namespace glowdeck::platform
