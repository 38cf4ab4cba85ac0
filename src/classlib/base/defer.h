#pragma once
// Defer: runs a callable when the scope ends, however it ends (return or exception), unless
// it was cancelled first. Two uses:
//
//   zb::Defer unlock([&] { list.Unlock(); });        // clean-up on every path
//
//   zb::Defer rollback([&] { state = saved; });      // undo unless the work completed
//   DoWork();
//   rollback.Cancel();
//
// The callable must not throw: it may run while an exception unwinds the stack.

#include <type_traits>
#include <utility>

namespace zb {

template <class F>
class [[nodiscard]] Defer {
 public:
  explicit Defer(F action) noexcept(std::is_nothrow_move_constructible_v<F>)
      : action_(std::move(action)) {}
  Defer(const Defer&) = delete;
  Defer& operator=(const Defer&) = delete;
  ~Defer() {
    if (armed_) action_();
  }

  // The action will not run.
  void Cancel() noexcept { armed_ = false; }

 private:
  F action_;
  bool armed_ = true;
};

}  // namespace zb
