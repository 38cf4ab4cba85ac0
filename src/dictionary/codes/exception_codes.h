#pragma once
// The codes of the exceptions that payroll processing logs, with their texts, and the
// process-wide holder the exception log keeps its object in.

#include <array>

#include "classlib/base/interface.h"

namespace qx {

struct TableException {
  const char* Code;
  const char* Text;
};

// The 15 codes in their order ("ST" "State threshold should be changed", ...).
extern const std::array<TableException, 15> ExceptionCodes;

// Holds one object of the exception log; nothing after construction. Used by one thread at
// a time.
class TLogException {
 public:
  TLogException() = default;
  ~TLogException() { Clear(); }
  TLogException(const TLogException&) = delete;
  TLogException& operator=(const TLogException&) = delete;

  const zb::Ref<zb::IInterface>& Object() const noexcept { return object_; }
  void SetObject(zb::Ref<zb::IInterface> object) { object_ = std::move(object); }
  // Lets the held object go and holds nothing.
  void Clear() { object_ = nullptr; }

 private:
  zb::Ref<zb::IInterface> object_;
};

// The process-wide holder (nullptr outside InitLogException .. FiniLogException). Both are
// idempotent and run at start-up and shut-down, when no other thread runs.
TLogException* LogException();
void InitLogException();
void FiniLogException();

}  // namespace qx
