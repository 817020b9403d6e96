// How host events reach one window's page: the events its current page
// listens to, and, once its web process has our extension, a private socket
// into that process. Events written to the socket go from the emitting
// thread (the pointer sampler, mostly) straight to the page's main thread:
// neither the host's UI thread nor WebKit's message threads wake for them.
// Thread-safe.
#pragma once

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace glowdeck::platform {

class PageRoute {
 public:
  PageRoute() = default;
  PageRoute(const PageRoute&) = delete;
  PageRoute& operator=(const PageRoute&) = delete;
  ~PageRoute();

  void subscribe(std::string_view event);
  // A new document, or none: nothing listens until it subscribes again.
  void clear_subscriptions();
  bool subscribed(std::string_view event) const;

  // Creates the socket pair; returns the end for the web process (the
  // caller hands it over and closes its copy), or -1 with `error` set.
  int open(std::string& error);
  // The web process is gone or the window closes.
  void close();
  bool open_now() const;

  // At most this many events wait for a page that has stopped reading.
  static constexpr std::size_t kMaxWaiting = 4096;

  // kNotOpen: the page listens but has no socket; the event must go the
  // slower way, through WebKit.
  enum class Sent { kNotListening, kNotOpen, kSent, kWaiting, kDropped, kTooLarge };
  // Writes the event when the socket is open and the page listens to it.
  // Never blocks: while the socket is full (the page is busy) events wait
  // here, in order, a waiting pointer sample giving way to the next as in
  // the emit queue, and go out with the next event; past kMaxWaiting the
  // page has hung (its watchdog ends it) and events are dropped. A socket
  // whose other end is gone is closed, and the event goes back to the
  // caller as kNotOpen.
  Sent send(std::string_view event, std::string_view payload);

 private:
  struct Waiting {
    std::string event;
    std::string payload;
  };
  enum class Write { kDone, kFull, kTooLarge, kGone };
  Write write_packet(std::string_view event, std::string_view payload);
  Write flush_waiting();
  void close_locked();

  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> subscriptions_;
  int fd_ = -1;
  std::string packet_;  // reused for every packet
  std::deque<Waiting> waiting_;
};

}  // namespace glowdeck::platform
