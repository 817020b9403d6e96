// The shell's core: windows, the event loop, emission and the page bridge.
#include "platform/linux/gtk/shell.h"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <type_traits>
#include <variant>

#include "base/log.h"
#include "platform/linux/glib/glib_util.h"
#include "platform/linux/gtk/compositor_shadow.h"
#include "platform/linux/gtk/desktop_notification.h"
#include "platform/linux/gtk/desktop_report.h"
#include "platform/linux/gtk/guarded.h"
#include "platform/linux/gtk/window_icon.h"
#include "platform/linux/reader/reader_link.h"
#include "platform/linux/webkit/extension_messages.h"
#include "platform/linux/webkit/page_painting.h"
#include "platform/linux/webkit/page_scheme.h"
#include "shell/bridge_protocol.h"
#include "shell/shell_checks.h"

namespace glowdeck::platform {

namespace {

// The directory of the web extension: beside the program in the build tree,
// else where it is installed relative to the program's directory.
std::optional<std::filesystem::path> find_web_extensions_dir() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  for (const auto& dir : {program.parent_path() / "web-extensions",
                          program.parent_path() / GLOWDECK_WEB_EXTENSIONS_FROM_BINDIR}) {
    if (std::filesystem::is_regular_file(dir / kWebExtensionFile, error)) return dir;
  }
  return std::nullopt;
}

// One ephemeral profile, and memory settings for three small local pages:
// caches are dropped early, and a web process that grows past 1 GiB (a
// leak) is ended and its pages loaded again rather than left to swap.
WebKitWebContext* make_web_context() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, 512);  // MiB
  webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.4);
  webkit_memory_pressure_settings_set_strict_threshold(memory, 0.6);
  webkit_memory_pressure_settings_set_kill_threshold(memory, 2.0);
  webkit_memory_pressure_settings_set_poll_interval(memory, 10.0);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", memory, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(memory);
  return context;
}

}  // namespace

GtkShell::GtkShell(AppConfig config, Handlers handlers, std::unique_ptr<Desktop> desktop)
    : config_(std::move(config)),
      handlers_(std::move(handlers)),
      emits_([this](std::string_view event, std::string_view payload) { deliver(event, payload); }),
      desktop_(std::move(desktop)) {
  ui_.bind_current_thread();
}

void GtkShell::on_hotkey(const Hotkey& hotkey, HotkeyState state) {
  if (!handlers_.on_hotkey) return;
  guarded("hotkey handler", [&] { handlers_.on_hotkey(*this, hotkey, state); });
}

void GtkShell::started_again() {
  if (!handlers_.on_started_again || !loop_running_) return;
  guarded("second start", [&] { handlers_.on_started_again(*this); });
}

GtkShell::~GtkShell() {
  tear_down();
  if (icon_) g_object_unref(icon_);
}

Status GtkShell::create_windows() {
  if (auto checked = check_window_configs(config_.windows); !checked) return checked;
  context_ = make_web_context();
  // Nothing is fetched from a network; a memory cache would only hold our
  // own compiled-in files twice.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context_);
  if (const auto extensions = find_web_extensions_dir()) {
    webkit_web_context_set_web_extensions_directory(context_, extensions->c_str());
  } else {
    write_log_line("web extension not found: host events go to the pages as scripts");
  }
  icon_ = load_window_icon_pixbuf();
  write_log_line(page_painting().log_line);

  GdkScreen* screen = gdk_screen_get_default();
  composited_ = gdk_screen_is_composited(screen) != FALSE;
  if (!composited_) write_log_line(kNoCompositorLine);
  g_signal_connect(screen, "composited-changed", G_CALLBACK(&GtkShell::on_composited_changed),
                   this);

  desktop_->start({[this](const Hotkey& hotkey, HotkeyState state) { on_hotkey(hotkey, state); },
                   [this] { apply_overlay_visibility(); }});
  WindowFactory factory{context_,
                        nullptr,
                        icon_,
                        overlay_can_show(),
                        desktop_->overlay_surface(),
                        remove_compositor_shadow};
  for (const WindowConfig& config : config_.windows) {
    auto window = create_app_window(config, factory, *this);
    {
      std::lock_guard lock(routes_mutex_);
      routes_.push_back(window->route);
    }
    if (config.transparent) desktop_->overlay_made(window->window, GTK_WIDGET(window->view));
    windows_.emplace(config.label, std::move(window));
  }
  return Status::success();
}

Result<int> GtkShell::run() {
  if (handlers_.setup) {
    Status status = Status::success();
    try {
      status = handlers_.setup(*this);
    } catch (const std::exception& e) {
      status = Status::failure(std::string("setup failed: ") + e.what());
    } catch (...) {
      status = Status::failure("setup failed");
    }
    if (!status) {
      tear_down();
      return Result<int>::failure(status.error());
    }
  }
  end_on_signals();
  desktop_->follow();
  // Offered where the desktop hides other programs' keys and the user has
  // not switched the reader on; the choice is the switch, kept for later runs.
  std::function<void()> choose_input_reader;
  if (desktop_->wants_input_reader() && !input_reader_used_ && handlers_.on_input_reader_chosen) {
    choose_input_reader = [this] {
      if (!loop_running_) return;
      guarded("input reader choice", [&] { handlers_.on_input_reader_chosen(*this); });
    };
  }
  report_desktop_gaps([this] { return composited_; }, desktop_->limits(),
                      std::move(choose_input_reader));
  if (!quit_requested_) {
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }
  tear_down();
  return Result<int>::success(exit_code_);
}

void GtkShell::on_composited_changed(GdkScreen* screen, gpointer data) {
  auto& shell = *static_cast<GtkShell*>(data);
  const bool composited = gdk_screen_is_composited(screen) != FALSE;
  if (composited == shell.composited_) return;
  shell.composited_ = composited;
  write_log_line(composited ? "a compositing manager started: the overlay can show"
                            : std::string(kNoCompositorLine));
  shell.apply_overlay_visibility();
}

void GtkShell::apply_overlay_visibility() {
  for (auto& [label, window] : windows_) apply_visibility(*window, overlay_can_show());
}

void GtkShell::end_on_signals() {
  // Through the main loop: the handlers run there, not in signal context.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          (void)static_cast<GtkShell*>(data)->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        this);
  }
}

void GtkShell::tear_down() {
  if (GdkScreen* screen = gdk_screen_get_default()) {
    g_signal_handlers_disconnect_by_data(screen, this);
  }
  ui_.stop();
  {
    std::lock_guard lock(routes_mutex_);
    ended_ = true;
    for (const auto& route : routes_) route->close();
    routes_.clear();
  }
  emits_.close();
  trays_.clear();
  stop_input_reader();
  desktop_->stop();
  std::vector<GtkWidget*> toplevels;
  for (auto& [label, window] : windows_) toplevels.push_back(GTK_WIDGET(window->window));
  for (GtkWidget* toplevel : toplevels) gtk_widget_destroy(toplevel);
  windows_.clear();
  if (context_) {
    g_object_unref(context_);
    context_ = nullptr;
  }
}

AppWindow* GtkShell::find(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::optional<WindowHandle> GtkShell::window(std::string_view label) {
  auto answer = ui_.call([&]() -> std::optional<WindowHandle> {
    if (!find(label)) return std::nullopt;
    return WindowHandle{std::string(label)};
  });
  return answer ? *answer : std::nullopt;
}

Status GtkShell::emit(std::string_view event, std::string payload_json) {
  if (auto checked = check_emission(event, payload_json); !checked) return checked;
  const auto ended = [&] {
    return Status::failure("emit " + std::string(event) + ": the application has ended");
  };
  std::lock_guard lock(routes_mutex_);
  if (ended_) return ended();
  bool through_webkit = false;
  for (const auto& route : routes_) {
    switch (route->send(event, payload_json)) {
      case PageRoute::Sent::kNotOpen:
        through_webkit = true;
        break;
      case PageRoute::Sent::kTooLarge:
        return Status::failure("emit " + std::string(event) + ": the payload is too large");
      default:  // sent, waiting for a busy page, or lost with a hung one
        break;
    }
  }
  if (through_webkit && !emits_.push(event, std::move(payload_json))) return ended();
  return Status::success();
}

// The pages that listen to `event` and have no socket yet.
void GtkShell::deliver(std::string_view event, std::string_view payload) {
  bool built = false;
  for (auto& [label, window] : windows_) {
    if (!window->route->subscribed(event) || window->route->open_now()) continue;
    if (window->extension_ready) {
      // NOTE: without a callback WebKit sends no reply: nothing comes back
      // to wake this thread, and the page runs no script text.
      GVariant* parameters =
          g_variant_new("(s@s)", std::string(event).c_str(),
                        g_variant_new_take_string(g_strndup(payload.data(), payload.size())));
      webkit_web_view_send_message_to_page(window->view,
                                           webkit_user_message_new(kDeliverMessage, parameters),
                                           nullptr, nullptr, nullptr);
      continue;
    }
    // Until the page's web process has the extension (or without one).
    if (!built) {
      build_delivery_script(script_buffer_, event, payload);
      built = true;
    }
    webkit_web_view_evaluate_javascript(window->view, script_buffer_.data(),
                                        static_cast<gssize>(script_buffer_.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

void GtkShell::close_requested(AppWindow& window) {
  const WindowHandle handle{window.config.label};
  WindowEvent event;
  event.kind = WindowEventKind::CloseRequested;
  if (handlers_.on_window_event) {
    guarded("window event handler", [&] { handlers_.on_window_event(*this, handle, event); });
  }
  if (event.close_vetoed) return;
  // The handler may not destroy windows, but look the window up again all
  // the same rather than trust the reference across program code.
  if (AppWindow* still = find(handle.label)) gtk_widget_destroy(GTK_WIDGET(still->window));
}

void GtkShell::extension_ready(AppWindow& window) {
  std::lock_guard lock(routes_mutex_);
  if (ended_) return;
  // Everything emitted so far goes through WebKit, ahead of the socket's
  // message; the page reads the socket only after that message.
  emits_.drain_now();
  std::string error;
  int page_end = window.route->open(error);
  if (page_end < 0) {
    write_log_line("events for window " + window.config.label +
                   " keep going through WebKit: no socket (" + error + ")");
    return;
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&page_end, 1);  // owns page_end now
  webkit_web_view_send_message_to_page(
      window.view, webkit_user_message_new_with_fd_list(kChannelMessage, nullptr, fds), nullptr,
      nullptr, nullptr);
  g_object_unref(fds);
}

// The overlay (the one transparent window) gone says so: without it no
// spotlight, pulse or chip shows, and nothing else on screen would tell. A
// window of the user's own vanishes before their eyes.
void GtkShell::page_given_up(AppWindow& window) {
  if (!window.config.transparent) return;
  notify_desktop(
      "The overlay stopped working again and again, so it is hidden: no spotlight, click "
      "pulses or key chips show. Press F5 to load it again.");
}

void GtkShell::destroyed(AppWindow& window) {
  {
    std::lock_guard lock(routes_mutex_);
    std::erase(routes_, window.route);
    window.route->close();
  }
  const std::string label = window.config.label;
  windows_.erase(label);
}

void GtkShell::bridge_message(AppWindow& window, JSCValue* message,
                              WebKitScriptMessageReply* reply) {
  GCharPtr text(jsc_value_to_json(message, 0));
  const auto request = parse_bridge_request(text ? std::string_view(text.get()) : "");
  std::string answer;
  bool close_after_reply = false;
  if (!request) {
    answer = reply_error(request.error());
  } else {
    std::visit(
        [&](const auto& r) {
          using T = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<T, InvokeRequest>) {
            answer = run_command(window, r.name, r.args);
          } else if constexpr (std::is_same_v<T, ListenRequest>) {
            window.route->subscribe(r.event);
            answer = reply_value(nullptr);
            // Each load of the overlay starts with the spotlight on.
            if (r.event == "toggle-spotlight" && window.config.transparent &&
                desktop_->pointer_unknown()) {
              ui_.post([this] { (void)emit("toggle-spotlight", "null"); });
            }
          } else {
            close_after_reply = true;
            answer = reply_value(nullptr);
          }
        },
        request.value());
  }
  // The command may have closed this window; the reply object is still ours.
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  if (close_after_reply) {
    // After the reply, so the page's promise settles before its window goes.
    ui_.post([this, label = window.config.label] {
      if (AppWindow* target = find(label)) close_requested(*target);
    });
  }
}

std::string GtkShell::run_command(AppWindow&, const std::string& name, const nlohmann::json& args) {
  if (!handlers_.dispatch_command) return reply_error("unknown command: " + name);
  try {
    auto outcome = handlers_.dispatch_command(*this, name, args);
    if (!outcome) return reply_error("unknown command: " + name);
    return *outcome ? reply_value(outcome->value()) : reply_error(outcome->error());
  } catch (const std::exception& e) {
    return reply_error("command " + name + " failed: " + e.what());
  } catch (...) {
    return reply_error("command " + name + " failed");
  }
}

Status GtkShell::request_exit(int exit_code) {
  auto quit = [this, exit_code] {
    exit_code_ = exit_code;
    if (loop_running_) {
      gtk_main_quit();
    } else {
      quit_requested_ = true;
    }
  };
  if (ui_.on_ui_thread()) {
    if (ui_.stopped()) return Status::failure("the event loop has already ended");
    quit();
    return Status::success();
  }
  if (!ui_.post(quit)) return Status::failure("the event loop has already ended");
  return Status::success();
}

}  // namespace glowdeck::platform
