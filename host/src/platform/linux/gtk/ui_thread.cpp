// The one primitive that hands work to the UI thread.
#include "platform/linux/gtk/ui_thread.h"

#include <glib.h>

namespace glowdeck::platform {

namespace {

struct Task {
  UiThread* owner;
  std::function<void()> fn;
};

}  // namespace

void UiThread::bind_current_thread() { ui_thread_id_ = std::this_thread::get_id(); }

bool UiThread::on_ui_thread() const { return std::this_thread::get_id() == ui_thread_id_; }

bool UiThread::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
  }
  // NOTE: g_main_context_invoke() would run the task inline on a worker that
  // manages to acquire the context (before gtk_main owns it); an idle source
  // always runs on the thread that iterates the default context.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &UiThread::run_task, new Task{this, std::move(task)},
                        &UiThread::free_task);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return true;
}

int UiThread::run_task(void* data) {
  auto* task = static_cast<Task*>(data);
  if (!task->owner->stopped()) task->fn();
  return G_SOURCE_REMOVE;
}

void UiThread::free_task(void* data) { delete static_cast<Task*>(data); }

void UiThread::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  answered_.notify_all();
}

bool UiThread::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace glowdeck::platform
