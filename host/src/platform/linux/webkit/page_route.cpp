// How host events reach one window's page.
#include "platform/linux/webkit/page_route.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/webkit/channel_packet.h"
#include "shell/emission_order.h"

namespace glowdeck::platform {

PageRoute::~PageRoute() { close(); }

void PageRoute::subscribe(std::string_view event) {
  std::lock_guard lock(mutex_);
  subscriptions_.emplace(event);
}

void PageRoute::clear_subscriptions() {
  std::lock_guard lock(mutex_);
  subscriptions_.clear();
}

bool PageRoute::subscribed(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return subscriptions_.find(event) != subscriptions_.end();
}

int PageRoute::open(std::string& error) {
  int fds[2];
  // Packets keep one event each; the host end never reads.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    error = std::strerror(errno);
    return -1;
  }
  const int flags = fcntl(fds[0], F_GETFL);
  if (flags < 0 || fcntl(fds[0], F_SETFL, flags | O_NONBLOCK) != 0) {
    error = std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  shutdown(fds[0], SHUT_RD);
  std::lock_guard lock(mutex_);
  close_locked();  // events waiting for an earlier process are not for this one
  fd_ = fds[0];
  return fds[1];
}

void PageRoute::close() {
  std::lock_guard lock(mutex_);
  close_locked();
}

void PageRoute::close_locked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  waiting_.clear();
}

bool PageRoute::open_now() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

PageRoute::Write PageRoute::write_packet(std::string_view event, std::string_view payload) {
  encode_channel_packet(packet_, event, payload);
  while (true) {
    if (::send(fd_, packet_.data(), packet_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
      return Write::kDone;
    }
    if (errno == EINTR) continue;
    if (errno == EMSGSIZE) return Write::kTooLarge;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) return Write::kFull;
    return Write::kGone;
  }
}

PageRoute::Write PageRoute::flush_waiting() {
  while (!waiting_.empty()) {
    const Write done = write_packet(waiting_.front().event, waiting_.front().payload);
    if (done == Write::kTooLarge) {
      waiting_.pop_front();  // refused when it was first sent; cannot happen here
      continue;
    }
    if (done != Write::kDone) return done;
    waiting_.pop_front();
  }
  return Write::kDone;
}

PageRoute::Sent PageRoute::send(std::string_view event, std::string_view payload) {
  std::lock_guard lock(mutex_);
  if (subscriptions_.find(event) == subscriptions_.end()) return Sent::kNotListening;
  if (fd_ < 0) return Sent::kNotOpen;
  Write done = flush_waiting();
  if (done == Write::kDone) done = write_packet(event, payload);
  switch (done) {
    case Write::kDone:
      return Sent::kSent;
    case Write::kTooLarge:
      return Sent::kTooLarge;
    case Write::kGone:
      // The page's end is gone (its process died, or it could not take the
      // socket): back to WebKit's way until a new socket is handed over.
      close_locked();
      return Sent::kNotOpen;
    case Write::kFull:
      break;
  }
  if (!waiting_.empty() &&
      supersedes(event, waiting_.back().event, waiting_.back().payload, payload)) {
    waiting_.back().payload.assign(payload);
    return Sent::kWaiting;
  }
  if (waiting_.size() >= kMaxWaiting) return Sent::kDropped;
  waiting_.push_back(Waiting{std::string(event), std::string(payload)});
  return Sent::kWaiting;
}

}  // namespace glowdeck::platform
