#pragma once
// Guarded<T>: data that can be reached only while its lock is held. The lock and the data
// live together; Lock() returns a handle that holds the lock and gives access to the data,
// so forgetting the lock does not compile:
//
//   zb::Guarded<std::vector<Item>> items_;
//   ...
//   auto items = items_.Lock();          // locked until `items` goes out of scope
//   items->push_back(item);
//   items.Wait(cv_, [](auto& v) { return !v.empty(); });   // waits with the lock let go
//
//   size_t n = items_.With([](auto& v) { return v.size(); });  // one locked call
//
// The mutex is std::mutex by default; std::recursive_mutex (for data whose owner calls
// back into itself) works too, and waits then use std::condition_variable_any. A const
// Guarded hands out read-only access. Never keep a pointer or reference to the data past
// the handle's life. The lock order of docs/ARCHITECTURE.md holds for these locks too.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <utility>

namespace zb {

template <class T, class Mutex = std::mutex>
class Guarded {
  template <class U>
  class Handle;

 public:
  using Locked = Handle<T>;
  using ConstLocked = Handle<const T>;

  template <class... Args>
  explicit Guarded(Args&&... args) : data_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Locked Lock() { return Locked(mutex_, data_); }
  [[nodiscard]] ConstLocked Lock() const { return ConstLocked(mutex_, data_); }

  // Runs f(data) under the lock and returns its result.
  template <class F>
  decltype(auto) With(F&& f) {
    Locked locked = Lock();
    return std::forward<F>(f)(*locked);
  }
  template <class F>
  decltype(auto) With(F&& f) const {
    ConstLocked locked = Lock();
    return std::forward<F>(f)(*locked);
  }

 private:
  // Holds the lock for its life (movable, like std::unique_lock) and gives the data.
  template <class U>
  class Handle {
   public:
    Handle(Handle&&) noexcept = default;
    Handle& operator=(Handle&&) noexcept = default;

    U& operator*() const noexcept { return *data_; }
    U* operator->() const noexcept { return data_; }

    // Lets go of the lock until the predicate (called with the data, under the lock) holds.
    template <class CondVar, class Pred>
    void Wait(CondVar& cv, Pred pred) {
      cv.wait(lock_, [&] { return pred(*data_); });
    }
    // The same with a limit; false when the predicate still fails at the time-out.
    template <class CondVar, class Rep, class Period, class Pred>
    bool WaitFor(CondVar& cv, std::chrono::duration<Rep, Period> timeout, Pred pred) {
      return cv.wait_for(lock_, timeout, [&] { return pred(*data_); });
    }

   private:
    friend class Guarded;
    Handle(Mutex& m, U& data) : lock_(m), data_(&data) {}
    std::unique_lock<Mutex> lock_;
    U* data_;
  };

  mutable Mutex mutex_;
  T data_;
};

}  // namespace zb
