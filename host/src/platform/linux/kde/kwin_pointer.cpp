#include "platform/linux/kde/kwin_pointer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/files.h"
#include "base/log.h"
#include "platform/linux/glib/glib_util.h"
#include "platform/linux/kde/kwin_guard.h"
#include "platform/linux/kde/kwin_run_identity.h"

namespace glowdeck::platform {

namespace {

constexpr const char* kKwin = "org.kde.KWin";
constexpr const char* kObjectPath = "/com/vexa/Glowdeck/Pointer";
constexpr const char* kInterface = "com.vexa.Glowdeck.KWinPointer";
// The name of the script of a run before each run named its own.
constexpr const char* kUnnamedRunPlugin = "vexa-glowdeck-pointer";
constexpr std::size_t kScriptLimit = 16 * 1024;
constexpr int kCallTimeoutMs = 2000;
// The script's first line, which tells it from a file someone else put there.
constexpr std::string_view kScriptFirstLine =
    "// Loaded by vexa-glowdeck: tells it where the pointer is and which\n";

constexpr const char* kIntrospection =
    "<node><interface name='com.vexa.Glowdeck.KWinPointer'>"
    "<method name='Moved'><arg type='i' name='x' direction='in'/>"
    "<arg type='i' name='y' direction='in'/></method>"
    "<method name='Activated'><arg type='i' name='pid' direction='in'/></method>"
    "</interface></node>";

GVariant* call_kwin(GDBusConnection* bus, const char* path, const char* interface,
                    const char* method, GVariant* parameters, const char* reply_type,
                    std::string& error) {
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kKwin, path, interface, method, parameters,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                                                nullptr, &failure);
  if (!reply) error = std::string("KWin ") + method + ": " + take_error_text(failure);
  return reply;
}

}  // namespace

bool unload_kwin_pointer_script(GDBusConnection* bus, const std::string& plugin_name) {
  std::string error;
  GVariant* reply = call_kwin(bus, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                              g_variant_new("(s)", plugin_name.c_str()), "(b)", error);
  if (!reply) return false;
  gboolean done = FALSE;
  g_variant_get(reply, "(b)", &done);
  g_variant_unref(reply);
  return done != FALSE;
}

std::string kwin_pointer_script_path() {
  return (std::filesystem::path(g_get_user_runtime_dir()) / "vexa-glowdeck" / "kwin-pointer.js")
      .string();
}

namespace {

// The text of the plain file at `fd`, up to the bound; nothing when it is no
// plain file or cannot be read.
std::optional<std::string> read_script(int fd, struct stat& now) {
  if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) return std::nullopt;
  std::string text(kScriptLimit, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace

std::optional<std::string> run_token_of_script_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat now {};
  const auto text = read_script(fd, now);
  ::close(fd);
  if (!text) return std::nullopt;
  return run_token_of_script(*text, kScriptFirstLine);
}

bool remove_file_written(const std::string& path, dev_t device, ino_t inode,
                         std::string_view run_token) {
  // The inode of a file deleted meanwhile may have been given to a new one,
  // another run's script among them: the file must also still name the run.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat now {};
  const auto text = read_script(fd, now);
  ::close(fd);
  const bool ours = text && now.st_dev == device && now.st_ino == inode &&
                    run_token_of_script(*text, kScriptFirstLine) == std::string(run_token);
  return ours && ::unlink(path.c_str()) == 0;
}

namespace {

// 0 while unknown, -1 while no window has the keyboard.
std::atomic<pid_t> active_window_pid{0};

}  // namespace

std::string kwin_pointer_script(std::string_view bus_name, std::string_view run_token) {
  const std::string call = "callDBus(\"" + std::string(bus_name) + "\", \"" + kObjectPath +
                           "\", \"" + kInterface + "\", ";
  std::string script;
  script += kScriptFirstLine;
  script += "// program has the keyboard.\n";
  script += kwin_script_run_line(run_token);
  script += "function send() {\n";
  script += "  var p = workspace.cursorPos;\n";
  script += "  " + call + "\"Moved\", p.x, p.y);\n";
  script += "}\n";
  script += "workspace.cursorPosChanged.connect(send);\n";
  script += "send();\n";
  // Plasma 6 names windows what Plasma 5 called clients.
  script += "function sendActive() {\n";
  script += "  var w = workspace.activeWindow !== undefined ? workspace.activeWindow\n";
  script += "                                               : workspace.activeClient;\n";
  script += "  " + call + "\"Activated\", w && w.pid > 0 ? w.pid : -1);\n";
  script += "}\n";
  script += "if (workspace.windowActivated) workspace.windowActivated.connect(sendActive);\n";
  script += "else workspace.clientActivated.connect(sendActive);\n";
  script += "sendActive();\n";
  return script;
}

std::optional<pid_t> kwin_active_window_pid() {
  const pid_t pid = active_window_pid.load(std::memory_order_acquire);
  if (pid <= 0) return std::nullopt;
  return pid;
}

void KwinPointer::stop() {
  if (!bus_) return;
  if (watch_) g_bus_unwatch_name(watch_);
  watch_ = 0;
  if (loaded_ && !unload_kwin_pointer_script(bus_, plugin_name_)) {
    write_log_line("KWin: the pointer script could not be unloaded");
  }
  loaded_ = false;
  if (object_) g_dbus_connection_unregister_object(bus_, object_);
  object_ = 0;
  // Only the file this run wrote: whatever else lies there is not ours.
  if (!script_path_.empty()) {
    (void)remove_file_written(script_path_, script_device_, script_inode_, kwin_run_token());
  }
  script_path_.clear();
  g_clear_object(&bus_);
}

Status KwinPointer::start() {
  GError* failure = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!bus_) return Status::failure("no session bus: " + take_error_text(failure));
  const char* unique = g_dbus_connection_get_unique_name(bus_);
  if (!unique || !g_dbus_is_unique_name(unique)) return Status::failure("no unique bus name");

  const std::string path = kwin_pointer_script_path();
  if (auto made = create_private_directories(std::filesystem::path(path).parent_path()); !made)
    return made;
  plugin_name_ = kwin_pointer_plugin_name(kwin_run_token());
  // A run killed with its guard leaves its script loaded: the file names it.
  earlier_run_ = run_token_of_script_file(path);
  if (earlier_run_ == kwin_run_token()) earlier_run_.reset();
  if (auto written = write_file_atomically(path, kwin_pointer_script(unique, kwin_run_token()), 0600);
      !written) {
    return Status::failure("cannot write the KWin script: " + written.error());
  }
  struct stat written {};
  if (::lstat(path.c_str(), &written) != 0) {
    return Status::failure("cannot write the KWin script: it went as it was written");
  }
  script_path_ = path;
  script_device_ = written.st_dev;
  script_inode_ = written.st_ino;
  kwin_guard_script_written(script_device_, script_inode_);

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable{&KwinPointer::on_method_call, nullptr, nullptr, {}};
  object_ = g_dbus_connection_register_object(bus_, kObjectPath, node->interfaces[0], &vtable, this,
                                              nullptr, &failure);
  g_dbus_node_info_unref(node);
  if (!object_)
    return Status::failure("cannot offer the pointer method: " + take_error_text(failure));
  watch_ = g_bus_watch_name_on_connection(bus_, kKwin, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          &KwinPointer::on_kwin_appeared,
                                          &KwinPointer::on_kwin_vanished, this, nullptr);
  return Status::success();
}

void KwinPointer::load_script() {
  // Those of earlier runs that nobody let go of (they call a name that has
  // gone), and this run's own should KWin still have it.
  if (earlier_run_ &&
      unload_kwin_pointer_script(bus_, kwin_pointer_plugin_name(*earlier_run_))) {
    write_log_line("KWin: unloaded the pointer script an earlier run left loaded (" +
                   kwin_pointer_plugin_name(*earlier_run_) + ")");
  }
  (void)unload_kwin_pointer_script(bus_, kUnnamedRunPlugin);
  (void)unload_kwin_pointer_script(bus_, plugin_name_);
  std::string error;
  GVariant* reply =
      call_kwin(bus_, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                g_variant_new("(ss)", script_path_.c_str(), plugin_name_.c_str()), "(i)", error);
  if (!reply) {
    write_log_line(error + ": the spotlight cannot follow the pointer");
    return;
  }
  gint32 id = -1;
  g_variant_get(reply, "(i)", &id);
  g_variant_unref(reply);
  if (id < 0) {
    write_log_line("KWin refused the pointer script: the spotlight cannot follow the pointer");
    return;
  }
  loaded_ = true;
  // Plasma 6 puts a loaded script under /Scripting, Plasma 5 at the root.
  for (const std::string& path :
       {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
    reply = call_kwin(bus_, path.c_str(), "org.kde.kwin.Script", "run", nullptr, nullptr, error);
    if (reply) {
      g_variant_unref(reply);
      write_log_line("KWin runs the pointer script " + plugin_name_);
      return;
    }
  }
  write_log_line(error + ": the spotlight cannot follow the pointer");
}

void KwinPointer::on_kwin_appeared(GDBusConnection*, const char*, const char* owner,
                                   gpointer data) {
  auto& self = *static_cast<KwinPointer*>(data);
  if (self.kwin_ == owner) return;
  if (!self.kwin_.empty()) write_log_line("KWin started again: loading the pointer script again");
  self.kwin_ = owner;
  self.loaded_ = false;
  self.load_script();
}

void KwinPointer::on_kwin_vanished(GDBusConnection*, const char*, gpointer data) {
  auto& self = *static_cast<KwinPointer*>(data);
  self.loaded_ = false;
  if (self.kwin_.empty() && !self.told_missing_) {
    self.told_missing_ = true;
    write_log_line("KWin is not on the session bus: the spotlight cannot follow the pointer");
  }
}

void KwinPointer::on_method_call(GDBusConnection*, const char* sender, const char*, const char*,
                                 const char* method, GVariant* parameters,
                                 GDBusMethodInvocation* invocation, gpointer data) {
  auto& self = *static_cast<KwinPointer*>(data);
  // Only KWin speaks for the pointer; anyone else could steer the spotlight.
  if (sender == nullptr || self.kwin_ != sender) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.AccessDenied", "only KWin reports the pointer");
    return;
  }
  if (std::string_view(method) == "Activated") {
    gint32 pid = 0;
    g_variant_get(parameters, "(i)", &pid);
    active_window_pid.store(pid > 0 ? pid : -1, std::memory_order_release);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  gint32 x = 0;
  gint32 y = 0;
  g_variant_get(parameters, "(ii)", &x, &y);
  self.position_.store(x, y);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void KwinPointer::set_output(int x, int y, int scale) {
  origin_x_.store(x, std::memory_order_relaxed);
  origin_y_.store(y, std::memory_order_relaxed);
  scale_.store(scale > 0 ? scale : 1, std::memory_order_relaxed);
}

void KwinPointer::set_button(unsigned button, bool down) {
  if (button < 1 || button > 3) return;
  const unsigned bit = 1u << (button - 1);
  if (down) {
    buttons_.fetch_or(bit, std::memory_order_relaxed);
  } else {
    buttons_.fetch_and(~bit, std::memory_order_relaxed);
  }
}

void KwinPointer::release_buttons() { buttons_.store(0, std::memory_order_relaxed); }

PointerReading KwinPointer::read() const {
  PointerReading reading;
  const unsigned buttons = buttons_.load(std::memory_order_relaxed);
  reading.left = (buttons & 1u) != 0;
  reading.middle = (buttons & 2u) != 0;
  reading.right = (buttons & 4u) != 0;
  const auto position = position_.load();
  if (!position) return reading;
  const auto [x, y] = *position;
  const int scale = scale_.load(std::memory_order_relaxed);
  reading.position_ok = true;
  reading.x = (x - origin_x_.load(std::memory_order_relaxed)) * scale;
  reading.y = (y - origin_y_.load(std::memory_order_relaxed)) * scale;
  return reading;
}

}  // namespace glowdeck::platform
