#pragma once
// A single-threaded event loop over epoll: the stand-in for the hidden window that
// receives socket notifications. Sockets are registered under a 64-bit key chosen by the
// caller (never the descriptor number, which the system reuses at once), so an event
// that arrives for a socket already gone names a key nobody knows any more.
//
// Run() is called on one thread (the loop task) and returns after Stop(). Every other
// member may be called from any thread. Readiness is reported one-shot: after an event
// the descriptor stays silent until Arm() is called again. Posted events and readiness
// events are delivered in arrival order.

#include <sys/epoll.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace zb::platform {

struct LoopEvent {
  uint64_t key = 0;
  bool posted = false;
  uint32_t readiness = 0;  // epoll bits (EPOLLIN, EPOLLOUT, EPOLLRDHUP, EPOLLHUP, EPOLLERR)
  uint32_t code = 0;       // a posted event's code
  int32_t error = 0;       // a posted event's error code
};

class EpollLoop {
 public:
  EpollLoop();  // raises (RaiseOsError) when the epoll or eventfd descriptor cannot be made
  ~EpollLoop();
  EpollLoop(const EpollLoop&) = delete;
  EpollLoop& operator=(const EpollLoop&) = delete;

  // Registers fd under key with the interest bits (EPOLLIN, EPOLLOUT, EPOLLRDHUP); 0 adds
  // it disarmed. Returns false with errno set when the system refuses.
  bool Add(int fd, uint64_t key, uint32_t interest);
  // Arms fd again for one event of the interest bits.
  bool Arm(int fd, uint64_t key, uint32_t interest);
  // Removes fd; call it before the descriptor is closed.
  void Remove(int fd);

  // Queues an event for key and wakes the loop. Ignored after Stop().
  void Post(uint64_t key, uint32_t code, int32_t error);

  // Delivers events to handler until Stop(). The handler must not block for long.
  void Run(const std::function<void(const LoopEvent&)>& handler);
  void Stop();
  bool Stopped() const;

 private:
  void Wake();

  int epfd_ = -1;
  int wakefd_ = -1;
  mutable std::mutex lock_;
  std::deque<LoopEvent> posted_;
  bool stopped_ = false;
};

}  // namespace zb::platform
