// Host-to-page events on their way to the UI thread.
#include "platform/linux/gtk/emit_queue.h"

#include <glib.h>

namespace glowdeck::platform {

bool EmitQueue::push(std::string_view event, std::string payload) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  if (!pending_.empty() &&
      supersedes(event, pending_.back().event, pending_.back().payload, payload)) {
    pending_.back().payload = std::move(payload);
    return true;  // its drain is scheduled already
  }
  pending_.push_back(Emission{std::string(event), std::move(payload)});
  if (!scheduled_) {
    scheduled_ = true;
    // Always queued, also on the UI thread, so that deliveries keep the order
    // of the calls whichever thread made them.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &EmitQueue::drain_source, this, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }
  return true;
}

int EmitQueue::drain_source(void* data) {
  static_cast<EmitQueue*>(data)->drain();
  return G_SOURCE_REMOVE;
}

void EmitQueue::drain() {
  {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    if (closed_) return;
    // Both vectors keep their capacity, so a steady stream allocates nothing.
    draining_.swap(pending_);
  }
  for (const Emission& emission : draining_) deliver_(emission.event, emission.payload);
  draining_.clear();
}

void EmitQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.clear();
}

}  // namespace glowdeck::platform
