#pragma once
// The run-time library's exception classes: the base `Exception` of every error the
// system raises, and the standard classes that travel between processes.
//
// Every exception class is declared with ZB_EXCEPTION(Name, Parent): it keeps its class
// name (ClassName), can be copied (Clone) and raised again as its most-derived type
// (Raise). The exception registry that re-creates classes by name is built on these.

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace zb {

using AnsiString = std::string;

class Exception : public std::exception {
 public:
  // Keeps the stack where the exception is made (where it is raised), for crash texts.
  explicit Exception(AnsiString message = {}, int32_t helpContext = 0)
      : message_(std::move(message)), helpContext_(helpContext) {
    CaptureRaiseStack();
  }
  Exception(const Exception&) = default;
  Exception(Exception&&) noexcept = default;
  Exception& operator=(const Exception&) = default;
  Exception& operator=(Exception&&) noexcept = default;
  ~Exception() override = default;

  const char* what() const noexcept override { return message_.c_str(); }
  const AnsiString& Message() const noexcept { return message_; }
  virtual void SetMessage(AnsiString m) { message_ = std::move(m); }
  int32_t HelpContext() const noexcept { return helpContext_; }
  void SetHelpContext(int32_t h) noexcept { helpContext_ = h; }

  // The class name as the registry and the stream forms know it ("EAbort").
  virtual const char* ClassName() const noexcept { return "Exception"; }
  virtual std::unique_ptr<Exception> Clone() const { return std::make_unique<Exception>(*this); }
  [[noreturn]] virtual void Raise() const { throw *this; }
  // Raises it as Raise does, moving its content into the raised copy (this one is left
  // empty): for an exception raised once and then dropped, whatever the size of its text.
  [[noreturn]] virtual void RaiseMoved() { throw std::move(*this); }

  // Return addresses where the exception was made, innermost first (copies keep them).
  const void* const* RaiseFrames() const noexcept { return raiseFrames_.data(); }
  int RaiseFrameCount() const noexcept { return raiseFrameCount_; }

 private:
  void CaptureRaiseStack() noexcept;

  AnsiString message_;
  int32_t helpContext_ = 0;
  std::array<void*, 32> raiseFrames_;
  int raiseFrameCount_ = 0;
};

// While one lives, exceptions made on its thread keep no raise stack: for objects made
// only to be asked something (the registries read each class's name from one), where
// walking the stack would be the whole cost.
class NoRaiseStackScope {
 public:
  NoRaiseStackScope() noexcept;
  ~NoRaiseStackScope();
  NoRaiseStackScope(const NoRaiseStackScope&) = delete;
  NoRaiseStackScope& operator=(const NoRaiseStackScope&) = delete;

 private:
  bool previous_;
};

// Clone makes the copy with new and hands it to a unique_ptr of the base class at once:
// std::make_unique<Name> would instantiate unique_ptr<Name> and its conversion templates
// for every class, about a second of compile time in every unit that includes the product's
// seventy classes.
#define ZB_EXCEPTION(Name, Parent)                                      \
  class Name : public Parent {                                          \
    using ZbParentClass = Parent;                                       \
                                                                        \
   public:                                                              \
    using ZbParentClass::ZbParentClass;                                 \
    const char* ClassName() const noexcept override { return #Name; }   \
    std::unique_ptr<::zb::Exception> Clone() const override {           \
      return std::unique_ptr<::zb::Exception>(new Name(*this));         \
    }                                                                   \
    [[noreturn]] void Raise() const override { throw *this; }           \
    [[noreturn]] void RaiseMoved() override { throw std::move(*this); } \
  }

// Standard classes of the run-time library, with the run-time library's hierarchy.
ZB_EXCEPTION(EAbort, Exception);
ZB_EXCEPTION(EHeapException, Exception);
ZB_EXCEPTION(EOutOfMemory, EHeapException);
ZB_EXCEPTION(EInvalidPointer, EHeapException);
ZB_EXCEPTION(EInOutError, Exception);
ZB_EXCEPTION(EExternal, Exception);
ZB_EXCEPTION(EExternalException, EExternal);
ZB_EXCEPTION(EIntError, EExternal);
ZB_EXCEPTION(EDivByZero, EIntError);
ZB_EXCEPTION(ERangeError, EIntError);
ZB_EXCEPTION(EIntOverflow, EIntError);
ZB_EXCEPTION(EMathError, EExternal);
ZB_EXCEPTION(EInvalidOp, EMathError);
ZB_EXCEPTION(EZeroDivide, EMathError);
ZB_EXCEPTION(EOverflow, EMathError);
ZB_EXCEPTION(EUnderflow, EMathError);
ZB_EXCEPTION(EAccessViolation, EExternal);
ZB_EXCEPTION(EPrivilege, EExternal);
ZB_EXCEPTION(EControlC, EExternal);
ZB_EXCEPTION(EInvalidCast, Exception);
ZB_EXCEPTION(EConvertError, Exception);
ZB_EXCEPTION(EVariantError, Exception);
ZB_EXCEPTION(EPropReadOnly, Exception);
ZB_EXCEPTION(EPropWriteOnly, Exception);
// An assertion that failed. Its message is the fixed text; where it failed ("file:line in
// function") is kept apart as its details, so texts that callers match never change.
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
  EAssertionFailed(AnsiString message, AnsiString details)
      : Exception(std::move(message)), details_(std::move(details)) {}
  const char* ClassName() const noexcept override { return "EAssertionFailed"; }
  std::unique_ptr<::zb::Exception> Clone() const override {
    return std::unique_ptr<::zb::Exception>(new EAssertionFailed(*this));
  }
  [[noreturn]] void Raise() const override { throw *this; }
  [[noreturn]] void RaiseMoved() override { throw std::move(*this); }
  const AnsiString& Details() const noexcept { return details_; }

 private:
  AnsiString details_;
};
ZB_EXCEPTION(EIntfCastError, Exception);
ZB_EXCEPTION(EInvalidContainer, Exception);
ZB_EXCEPTION(EInvalidInsert, Exception);
ZB_EXCEPTION(EPackageError, Exception);
ZB_EXCEPTION(EOSError, Exception);
ZB_EXCEPTION(ESafecallException, Exception);
// Streams and lists (do not travel by class; they arrive as their message).
ZB_EXCEPTION(EStreamError, Exception);
ZB_EXCEPTION(EReadError, EStreamError);
ZB_EXCEPTION(EWriteError, EStreamError);
ZB_EXCEPTION(EFCreateError, EStreamError);
ZB_EXCEPTION(EFOpenError, EStreamError);
ZB_EXCEPTION(EListError, Exception);
ZB_EXCEPTION(EStringListError, Exception);

// "Stream read error": what every reader raises for bytes that end early or do not
// make sense (counts beyond the data, unknown codes, nesting too deep).
[[noreturn]] void RaiseStreamReadError();

// Where a call was written: `SourceLocation::current()` as a default argument gives the
// caller's place. Built on the compiler's location builtins, which g++ and clang share
// (clang's std::source_location needs a builtin that older releases lack).
struct SourceLocation {
  const char* file = "";
  unsigned line = 0;
  const char* function = "";

  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          const char* function = __builtin_FUNCTION()) {
    return SourceLocation{file, line, function};
  }
};

// "file:line in function" of a source location.
AnsiString SourceLocationText(const SourceLocation& where);

// Always-on assertion (independent of NDEBUG): raises EAssertionFailed with the text as
// its message and the caller's source location as its details.
inline void ZbAssert(bool condition, const AnsiString& text = "Assertion failure",
                     const SourceLocation& where = SourceLocation::current()) {
  if (!condition) throw EAssertionFailed(text, SourceLocationText(where));
}

// The class library's consistency check: a false condition raises E (plain Exception by
// default) with exactly the message; a help context other than 0 goes with it.
template <class E = Exception>
inline void CheckCondition(bool condition, const AnsiString& message, int32_t helpContext = 0) {
  if (!condition) throw E(message, helpContext);
}
template <class E = Exception>
inline void CheckNotCondition(bool condition, const AnsiString& message, int32_t helpContext = 0) {
  if (condition) throw E(message, helpContext);
}

}  // namespace zb
