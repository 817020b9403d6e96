#include "platform/linux/reader/reader_link.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/thread_name.h"
#include "input_reader/input_record.h"
#include "platform/linux/glib/glib_util.h"
#include "platform/linux/gtk/desktop_notification.h"
#include "platform/linux/reader/lock_commands.h"
#include "platform/linux/reader/reader_end.h"
#include "platform/linux/reader/session_lock_watch.h"

namespace glowdeck::platform {

namespace {

constexpr const char* kStandInVariable = "GLOWDECK_INPUT_READER";
constexpr const char* kWithout = "keys and clicks show as without it";

// One line in the log now, and one notification from the UI thread: the
// user switched the reader on and would otherwise not learn why keys stay
// missing. Any thread.
void say_without_reader(const std::string& line, const std::string& cause) {
  write_log_line(line);
  auto* body = new std::string(
      "The input reader could not run (" + cause +
      "), so the keys typed into GTK 4 and Chromium windows, and the clicks on Plasma, do not "
      "show. \"vexa-glowdeck --input-reader=off\" switches it off.");
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        notify_desktop(*static_cast<std::string*>(data));
        return G_SOURCE_REMOVE;
      },
      body, [](gpointer data) { delete static_cast<std::string*>(data); });
}

void say_no_lock_watch(const std::string& reason) {
  write_log_line("input reader: logind cannot say when the screen is locked (" + reason +
                 "): keys typed at a lock screen are held back only where its locker is known "
                 "as a secret prompt");
}

// The one run of the reader. NOTE: never destroyed: its pipe's thread
// runs until the process ends.
struct ReaderLink {
  std::shared_ptr<ReaderFeed> feed = std::make_shared<ReaderFeed>();
  int stdin_fd = -1;  // the UI thread's only
  bool stopping = false;
  LockCommands lock;
  // The first end said wins: a broken stream and the exit that follows it
  // are one failure.
  std::atomic_flag said = ATOMIC_FLAG_INIT;

  void fail(const std::string& line, const std::string& cause) {
    feed->end();
    if (said.test_and_set()) return;
    say_without_reader(line, cause);
  }

  // On the UI thread.
  void close_stdin() {
    if (stdin_fd < 0) return;
    ::close(stdin_fd);
    stdin_fd = -1;
  }

  void tell(char command) {
    if (stdin_fd < 0) return;
    // Non-blocking: a reader that stopped reading cannot stall the UI; a
    // gone one is EPIPE, with SIGPIPE ignored.
    if (::write(stdin_fd, &command, 1) != 1) {
      write_log_line(std::string("input reader: cannot tell it '") + command +
                     "': " + std::strerror(errno));
    }
  }
};

// Set once, on the UI thread; read by the samplers' probes.
std::atomic<ReaderLink*> running_reader = nullptr;

void read_records(ReaderLink* reader, int fd) {
  name_current_thread("glowdeck-reader");
  InputRecordDecoder decoder;
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const std::string error = std::strerror(errno);
      reader->fail("input reader: its pipe cannot be read (" + error + "): " + kWithout,
                   "its pipe cannot be read");
      break;
    }
    if (got == 0) {
      // Its exit, which comes next, says why.
      reader->feed->end();
      break;
    }
    const auto decoded = decoder.feed({buffer.data(), static_cast<std::size_t>(got)});
    reader->feed->add(decoded.records);
    if (!decoded.status) {
      reader->fail("input reader: its records cannot be trusted (" + decoded.status.error() +
                       "); stopping it: " + kWithout,
                   "its records could not be read");
      // Closed here, the reader sees its pipe end and stops.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) {
            static_cast<ReaderLink*>(data)->close_stdin();
            return G_SOURCE_REMOVE;
          },
          reader, nullptr);
      break;
    }
  }
  ::close(fd);
}

void on_exit(GPid pid, gint wait_status, gpointer data) {
  auto* reader = static_cast<ReaderLink*>(data);
  g_spawn_close_pid(pid);
  reader->close_stdin();
  if (reader->stopping) return;
  const std::string cause = reader_end_cause(wait_status);
  reader->fail("input reader gone (" + cause + "): " + kWithout, cause);
}

void on_locked(ReaderLink* reader, bool locked) {
  reader->feed->set_locked(locked);
  if (const auto command = reader->lock.on_locked_hint(locked)) reader->tell(*command);
}

Result<std::vector<std::string>> reader_command() {
  const char* stand_in = g_getenv(kStandInVariable);
  if (stand_in != nullptr && *stand_in != '\0') {
    write_log_line(std::string("input reader: ") + kStandInVariable + " names " + stand_in +
                   ", run in its place without pkexec (for tests)");
    return Result<std::vector<std::string>>::success(input_reader_argv("", "", stand_in));
  }
  const std::string installed = GLOWDECK_INPUT_READER_INSTALLED;
  if (::access(installed.c_str(), X_OK) != 0) {
    return Result<std::vector<std::string>>::failure(installed + " is not installed (" +
                                                     std::strerror(errno) + ")");
  }
  GCharPtr pkexec(g_find_program_in_path("pkexec"));
  if (!pkexec) {
    return Result<std::vector<std::string>>::failure(
        "pkexec is not installed (Debian's package pkexec)");
  }
  return Result<std::vector<std::string>>::success(
      input_reader_argv(pkexec.get(), installed, nullptr));
}

}  // namespace

std::vector<std::string> input_reader_argv(const std::string& pkexec, const std::string& installed,
                                           const char* stand_in) {
  if (stand_in != nullptr && *stand_in != '\0') return {stand_in};
  return {pkexec, installed};
}

void start_input_reader() {
  if (running_reader != nullptr) return;
  auto command = reader_command();
  if (!command) {
    say_without_reader("input reader not started: " + command.error() + "; " + kWithout,
                       command.error());
    return;
  }
  std::vector<char*> argv;
  for (std::string& arg : command.value()) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Before any write to its stdin: a reader gone is then EPIPE, not the
  // program's end.
  ::signal(SIGPIPE, SIG_IGN);
  GPid pid = 0;
  int in = -1;
  int out = -1;
  GError* error = nullptr;
  // From the UI thread, which lives as long as the program: the reader ends
  // when the thread that started it does. Every other descriptor is closed
  // in the child; stderr is the program's log.
  // In a process group of its own, so that Ctrl+C in the program's terminal
  // reaches the program alone, which then ends the reader by its pipe.
  const GSpawnChildSetupFunc own_group = [](gpointer) { ::setpgid(0, 0); };
  if (!g_spawn_async_with_pipes(
          nullptr, argv.data(), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_CLOEXEC_PIPES), own_group,
          nullptr, &pid, &in, &out, nullptr, &error)) {
    const std::string text = take_error_text(error);
    say_without_reader("input reader not started: " + text + "; " + kWithout, text);
    return;
  }
  auto* reader = new ReaderLink;
  reader->stdin_fd = in;
  (void)::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
  try {
    std::thread(read_records, reader, out).detach();
  } catch (const std::system_error&) {
    // Closed unread, its pipe tells the reader to stop.
    ::close(out);
    reader->close_stdin();
    reader->stopping = true;
    g_child_watch_add(pid, on_exit, reader);
    write_log_line(std::string("input reader not started: cannot start a thread; ") + kWithout);
    return;
  }
  running_reader = reader;
  g_child_watch_add(pid, on_exit, reader);
  write_log_line("input reader: started " + command.value().back() + " (pid " +
                 std::to_string(pid) + ")");
  watch_session_lock({[reader](bool locked) { on_locked(reader, locked); }, say_no_lock_watch});
}

std::shared_ptr<ReaderFeed> input_reader_feed() {
  ReaderLink* reader = running_reader.load();
  return reader != nullptr ? reader->feed : nullptr;
}

bool input_reader_running() {
  ReaderLink* reader = running_reader.load();
  return reader != nullptr && !reader->feed->ended();
}

void stop_input_reader() {
  ReaderLink* reader = running_reader.load();
  if (reader == nullptr || reader->stopping) return;
  reader->stopping = true;
  reader->close_stdin();
}

}  // namespace glowdeck::platform
