// The one primitive that hands work to the UI thread (the GLib default main
// context), plus a blocking call for callers on other threads.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace glowdeck::platform {

class UiThread {
 public:
  // Makes the calling thread the UI thread.
  void bind_current_thread();
  bool on_ui_thread() const;

  // Queues `task` to run on the UI thread at default priority, never inline.
  // Returns false once the event loop has ended; the task is then dropped.
  bool post(std::function<void()> task);

  // Runs `fn` on the UI thread and returns its value: directly when already
  // there, otherwise posted while the caller waits. None when the event loop
  // has ended before `fn` could run.
  template <class F>
  std::optional<std::invoke_result_t<F&>> call(F&& fn);

  // Called on the UI thread when the event loop has ended: later posts fail,
  // queued tasks are skipped, and waiting callers return none.
  void stop();
  bool stopped() const;

 private:
  static int run_task(void* data);
  static void free_task(void* data);

  std::thread::id ui_thread_id_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  bool stopped_ = false;
};

template <class F>
std::optional<std::invoke_result_t<F&>> UiThread::call(F&& fn) {
  using R = std::invoke_result_t<F&>;
  if (on_ui_thread()) {
    if (stopped()) return std::nullopt;
    return std::optional<R>(fn());
  }
  struct Slot {
    std::optional<R> value;
    bool done = false;
  };
  auto slot = std::make_shared<Slot>();
  // The caller waits until the task ran or the loop ended, and tasks never
  // run after stop(), so capturing `fn` by reference is safe.
  const bool queued = post([this, slot, &fn] {
    std::optional<R> value(fn());
    std::lock_guard lock(mutex_);
    slot->value = std::move(value);
    slot->done = true;
    answered_.notify_all();
  });
  if (!queued) return std::nullopt;
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return slot->done || stopped_; });
  if (!slot->done) return std::nullopt;
  return std::move(slot->value);
}

}  // namespace glowdeck::platform
