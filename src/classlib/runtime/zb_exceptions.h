#pragma once
// Exceptions that travel between processes.
//
// EzbException carries an error code, the raiser's message text, details, a stack text and
// a time stamp, and has a stream form; EzbVCLException wraps any other exception for
// transport. A process-wide registry maps class names (compared without regard to case)
// to classes, so that CreateExceptionFromStream re-creates an exception with its own
// class. Registration happens in start-up code; look-ups on any thread.
//
// Stream form (little-endian): class name (ShortString), ErrorCode (Integer), HelpContext
// (Integer), MessageText (String), TimeStamp (Double), Details (String), StackInfo
// (String), and for EzbVCLException the wrapped class name (ShortString).

#include <cstdint>
#include <memory>

#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"

namespace zb {

class EzbException : public Exception {
 public:
  // The run-time library's plain forms: MessageText is the message.
  explicit EzbException(AnsiString message = {}, int32_t helpContext = 0);
  // Create: CreateDetailed with empty details.
  EzbException(const AnsiString& message, bool withStack, int32_t errorCode, int32_t helpContext);
  // CreateDetailed: the message is composed (BuildMessage) from the text, the details and,
  // with withStack, the current stack text; MessageText then holds the composed message.
  EzbException(const AnsiString& message, const AnsiString& details, bool withStack,
               int32_t errorCode, int32_t helpContext);

  const char* ClassName() const noexcept override { return "EzbException"; }
  std::unique_ptr<Exception> Clone() const override {
    return std::unique_ptr<Exception>(new EzbException(*this));
  }
  [[noreturn]] void Raise() const override { throw *this; }
  [[noreturn]] void RaiseMoved() override { throw std::move(*this); }

  int32_t ErrorCode() const noexcept { return errorCode_; }
  const AnsiString& MessageText() const noexcept { return messageText_; }
  const AnsiString& Details() const noexcept { return details_; }
  const AnsiString& StackInfo() const noexcept { return stackInfo_; }
  double TimeStamp() const noexcept { return timeStamp_; }

  void SetStackInfo(const AnsiString& text);
  // Message := the message text with the details and the stack text merged in.
  void BuildMessage();

  // Reads the fields after the class name, then BuildMessage.
  virtual void ReadFromStream(IQxDualStream& stream);
  // A new stream (a temporary file) with the whole form, positioned at its end.
  virtual Ref<IQxDualStream> GetAsStream() const;

 protected:
  // Writes the fields after the class name.
  virtual void WriteFields(IQxDualStream& stream) const;

 private:
  int32_t errorCode_ = 0;
  AnsiString messageText_;
  AnsiString details_;
  AnsiString stackInfo_;
  double timeStamp_ = 0;
};

// Carries any other exception over the wire under its class name.
class EzbVCLException : public EzbException {
 public:
  using EzbException::EzbException;
  // Wraps e: its class name is kept, its message split into message and details.
  explicit EzbVCLException(const std::exception& e);

  const char* ClassName() const noexcept override { return "EzbVCLException"; }
  std::unique_ptr<Exception> Clone() const override {
    return std::unique_ptr<Exception>(new EzbVCLException(*this));
  }
  [[noreturn]] void Raise() const override { throw *this; }
  [[noreturn]] void RaiseMoved() override { throw std::move(*this); }

  const AnsiString& WrappedClassName() const noexcept { return wrappedClassName_; }
  void ReadFromStream(IQxDualStream& stream) override;

 protected:
  void WriteFields(IQxDualStream& stream) const override;

 private:
  AnsiString wrappedClassName_;
};

// Creates an exception of a registered class with a message and a help context.
using ExceptionFactory = std::unique_ptr<Exception> (*)(const AnsiString& message,
                                                        int32_t helpContext);
template <class E>
std::unique_ptr<Exception> MakeExceptionOf(const AnsiString& message, int32_t helpContext) {
  return std::make_unique<E>(message, helpContext);
}

// Adds (or replaces) a class under its name.
void RegisterExceptionClass(const AnsiString& className, ExceptionFactory factory);
// A batch of classes: adds each class under its name through `add`.
using ExceptionClassAdder = void (*)(const AnsiString& className, ExceptionFactory factory);
using ExceptionClassBatch = void (*)(ExceptionClassAdder add);
// Registers the batch's classes, in their turn among all registrations (a later one
// replaces an earlier one of the same name), but adds them only when the registry is
// first used after it (a look-up or a single registration): a program that never reads
// an exception from a stream never makes the objects that name the classes.
void RegisterExceptionClassBatch(ExceptionClassBatch batch);
template <class... E>
void AddExceptionClasses(ExceptionClassAdder add) {
  NoRaiseStackScope nameOnly;  // each class's name is read from an object made for it
  (add(E().ClassName(), &MakeExceptionOf<E>), ...);
}
template <class... E>
void RegisterExceptionClasses() {
  RegisterExceptionClassBatch(&AddExceptionClasses<E...>);
}
// The factory registered under the name (any letter case), or null.
ExceptionFactory FindExceptionClass(const AnsiString& className);

// Re-creates an exception from its stream form (read from position 0); the caller raises
// it. An unregistered class arrives as EzbException; a wrapper whose wrapped class is
// registered arrives as that class. A registered class that is not an EzbException raises
// EInvalidCast "Invalid class typecast"; a cut or corrupt stream "Stream read error".
std::unique_ptr<Exception> CreateExceptionFromStream(IQxDualStream& stream);

// Start-up: creates the registry and registers EzbException, EzbVCLException and the 32
// run-time classes that travel. Shut-down empties the registry and drops the batches not
// yet added.
void InitExceptions();
void FiniExceptions();

}  // namespace zb
