// Host-to-page events on their way to the UI thread: one queue, drained in
// call order, with no allocation per event beyond the caller's payload.
// A pointer sample still waiting replaces the one before it when its buttons
// are the same: the page would only draw the latest position anyway, and a
// late UI thread must not make it draw a backlog.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/emission_order.h"

namespace glowdeck::platform {

class EmitQueue {
 public:
  using Deliver = std::function<void(std::string_view event, std::string_view payload)>;

  // `deliver` runs on the UI thread for every queued event, in order.
  explicit EmitQueue(Deliver deliver) : deliver_(std::move(deliver)) {}

  // Queues one event from any thread. Returns false once closed.
  bool push(std::string_view event, std::string payload);

  // Drops pending events and refuses new ones (the event loop has ended).
  void close();

  // Delivers what is pending now; UI thread only.
  void drain_now() { drain(); }

 private:
  struct Emission {
    std::string event;
    std::string payload;
  };
  static int drain_source(void* data);
  void drain();

  Deliver deliver_;
  std::mutex mutex_;
  std::vector<Emission> pending_;
  std::vector<Emission> draining_;  // touched by the UI thread only
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace glowdeck::platform
