/*
 * Wraps an epoll descriptor together with an eventfd that lets other threads interrupt the wait.
 * Post and Stop change the state under the lock and then write to the eventfd; Run wakes, takes
 * the queued events and passes them to the handler on its own thread, along with the readiness of
 * registered descriptors.
 */
#include "platform/epoll_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_error.h"

namespace zb::platform {
namespace {
// Reserved for the wake descriptor: a caller that registered a socket under this value would have
// its events taken for wake-ups.
constexpr uint64_t kWakeKey = ~uint64_t(0);
}  // namespace

EpollLoop::EpollLoop() {
  epfd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epfd_ < 0) RaiseOsError("epoll_create1");
  wakefd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakefd_ < 0) {
    // close() may change errno, so the error of the failed call is kept and put back before
    // raising.
    int e = errno;
    ::close(epfd_);
    errno = e;
    RaiseOsError("eventfd");
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeKey;
  if (epoll_ctl(epfd_, EPOLL_CTL_ADD, wakefd_, &ev) != 0) {
    int e = errno;
    ::close(wakefd_);
    ::close(epfd_);
    errno = e;
    RaiseOsError("epoll_ctl");
  }
}

EpollLoop::~EpollLoop() {
  ::close(wakefd_);
  ::close(epfd_);
}

bool EpollLoop::Add(int fd, uint64_t key, uint32_t interest) {
  epoll_event ev{};
  ev.events = interest | EPOLLONESHOT;
  ev.data.u64 = key;
  return epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool EpollLoop::Arm(int fd, uint64_t key, uint32_t interest) {
  epoll_event ev{};
  ev.events = interest | EPOLLONESHOT;
  ev.data.u64 = key;
  return epoll_ctl(epfd_, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void EpollLoop::Remove(int fd) {
  epoll_event ev{};
  epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, &ev);
}

void EpollLoop::Post(uint64_t key, uint32_t code, int32_t error) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return;
    LoopEvent e;
    e.key = key;
    e.posted = true;
    e.code = code;
    e.error = error;
    posted_.push_back(e);
  }
  Wake();
}

void EpollLoop::Wake() {
  uint64_t one = 1;
  // A full counter (never in practice) still leaves the descriptor readable.
  [[maybe_unused]] ssize_t n = ::write(wakefd_, &one, sizeof one);
}

void EpollLoop::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    posted_.clear();
  }
  Wake();
}

bool EpollLoop::Stopped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stopped_;
}

void EpollLoop::Run(const std::function<void(const LoopEvent&)>& handler) {
  epoll_event events[64];
  for (;;) {
    int n = epoll_wait(epfd_, events, 64, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseOsError("epoll_wait");
    }
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == kWakeKey) {
        uint64_t count;
        // Reading resets the counter, and it must come before the queue is taken: a Post after the
        // swap then makes the descriptor readable again. Three posts before one wake are read as a
        // count of 3 and delivered in one batch.
        [[maybe_unused]] ssize_t r = ::read(wakefd_, &count, sizeof count);
        std::deque<LoopEvent> batch;
        {
          std::lock_guard<std::mutex> guard(lock_);
          if (stopped_) return;
          // The handler runs without the lock, so it may call Post or Stop itself.
          batch.swap(posted_);
        }
        for (const LoopEvent& e : batch) handler(e);
        continue;
      }
      if (Stopped()) return;
      LoopEvent e;
      e.key = events[i].data.u64;
      e.readiness = events[i].events;
      handler(e);
    }
    if (Stopped()) return;
  }
}

}  // namespace zb::platform
