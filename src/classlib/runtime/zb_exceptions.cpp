/*
 * Composes exception messages from text, details and stack, writes exceptions to a stream, and
 * rebuilds them by class name. Each rebuild of a message passes through MergeDetails, so that text
 * already carried is not added twice. On the reading side, CreateExceptionFromStream looks the
 * class name up in a registry shared by the process, makes an empty object and lets it read its
 * own fields. Registrations made as batches wait in a queue until the first look-up or single
 * registration, and InitExceptions has to queue the standard ones before streams can yield those
 * classes.
 */
#include "classlib/runtime/zb_exceptions.h"

#include <map>
#include <mutex>
#include <vector>

#include "classlib/runtime/error_text.h"
#include "classlib/util/date_utils.h"

namespace zb {
namespace {

// Merges details into a message the way BuildMessage does, without repeating details that
// the message carries already: a composed message is kept in MessageText and travels, so
// each rebuild (a stack text set later, every hop over the wire) would add them again.
AnsiString MergeDetails(const AnsiString& message, const AnsiString& details) {
  // Without the marker the message carries no details yet, so everything is appended at the end of
  // the function.
  if (!details.empty() && message.find("$DETAILB$") != AnsiString::npos) {
    AnsiString carried = ParseExtendedErrorMessage(message).Details;
    // At most one '\r' is stripped from each end, so that the comparisons below see the bare
    // details text.
    if (!carried.empty() && carried.back() == '\r') carried.pop_back();
    if (!carried.empty() && carried.front() == '\r') carried.erase(0, 1);
    if (carried.size() >= details.size() &&
        carried.compare(carried.size() - details.size(), details.size(), details) == 0)
      return message;
    // Here the carried text is only the beginning of the new details, as when a stack text is set
    // later. With "A" carried and "A\r\rS" given, the first 3 characters match and only "S" is
    // appended.
    if (!carried.empty() && details.size() > carried.size() + 2 &&
        details.compare(0, carried.size() + 2, carried + "\r\r") == 0)
      return MakeExtendedErrorMessage(message, details.substr(carried.size() + 2), false);
  }
  return MakeExtendedErrorMessage(message, details, false);
}

struct ExceptionRegistry {
  std::mutex lock;
  std::map<AnsiString, ExceptionFactory> classes;  // by upper-case name
  std::vector<ExceptionClassBatch> pending;        // registered, not yet added, in order
};
// Guards only the creation of g_registry; the contents have their own lock. It is released before
// TheExceptionRegistry returns, so a thread that holds the registry's lock can call that function
// again.
std::mutex g_registryLock;
ExceptionRegistry* g_registry = nullptr;

ExceptionRegistry& TheExceptionRegistry() {
  std::lock_guard<std::mutex> guard(g_registryLock);
  if (!g_registry) g_registry = new ExceptionRegistry();
  return *g_registry;
}

}  // namespace

EzbException::EzbException(AnsiString message, int32_t helpContext)
    : Exception(std::move(message), helpContext), timeStamp_(Now()) {
  // The parameter has been moved into the base by now, so the text is read back from there.
  messageText_ = Message();
}

EzbException::EzbException(const AnsiString& message, bool withStack, int32_t errorCode,
                           int32_t helpContext)
    : EzbException(message, AnsiString(), withStack, errorCode, helpContext) {}

EzbException::EzbException(const AnsiString& message, const AnsiString& details, bool withStack,
                           int32_t errorCode, int32_t helpContext)
    : Exception(AnsiString(), helpContext),
      errorCode_(errorCode),
      messageText_(message),
      details_(details),
      timeStamp_(Now()) {
  // The stack text must be in place before BuildMessage, which merges whatever stackInfo_ holds.
  if (withStack) stackInfo_ = GetStackInfo(this, nullptr);
  BuildMessage();
  // From here on the composed text is the base of later rebuilds, and it is also what WriteFields
  // sends.
  messageText_ = Message();
}

// Changes the message but not messageText_, so a second call starts from the same base and does
// not pile onto the first call's result.
void EzbException::SetStackInfo(const AnsiString& text) {
  stackInfo_ = text;
  BuildMessage();
}

void EzbException::BuildMessage() {
  AnsiString d = details_;
  if (!stackInfo_.empty()) d = d.empty() ? stackInfo_ : d + "\r\r" + stackInfo_;
  SetMessage(MergeDetails(messageText_, d));
}

// The order and types must match ReadFromStream exactly, since nothing in the stream marks the
// fields. The composed Message is not written; the reader rebuilds it.
void EzbException::WriteFields(IQxDualStream& stream) const {
  stream.WriteInteger(errorCode_);
  stream.WriteInteger(HelpContext());
  stream.WriteString(messageText_);
  stream.WriteDouble(timeStamp_);
  stream.WriteString(details_);
  stream.WriteString(stackInfo_);
}

Ref<IQxDualStream> EzbException::GetAsStream() const {
  Ref<IQxDualStream> stream = TQxDualStreamHolder::Create(-1, false);
  // ClassName and WriteFields are both virtual, so a derived class gets its own name and extra
  // fields here without overriding this method.
  stream->WriteShortString(ClassName());
  WriteFields(*stream);
  return stream;
}

void EzbException::ReadFromStream(IQxDualStream& stream) {
  errorCode_ = stream.ReadInteger();
  SetHelpContext(stream.ReadInteger());
  messageText_ = stream.ReadString();
  timeStamp_ = stream.ReadDouble();
  details_ = stream.ReadString();
  stackInfo_ = stream.ReadString();
  BuildMessage();
}

namespace {
// An exception from outside the Exception hierarchy, such as std::runtime_error, is named
// "Exception", a class InitExceptions registers, so it can be re-created as that.
AnsiString ClassNameOf(const std::exception& e) {
  auto* zbe = dynamic_cast<const Exception*>(&e);
  return zbe ? zbe->ClassName() : "Exception";
}
int32_t HelpContextOf(const std::exception& e) {
  auto* zbe = dynamic_cast<const Exception*>(&e);
  return zbe ? zbe->HelpContext() : 0;
}
}  // namespace

EzbVCLException::EzbVCLException(const std::exception& e)
    : EzbException(ParseExtendedErrorMessage(e.what()).Message,
                   ParseExtendedErrorMessage(e.what()).Details, false, 0, HelpContextOf(e)),
      wrappedClassName_(ClassNameOf(e)) {}

void EzbVCLException::WriteFields(IQxDualStream& stream) const {
  EzbException::WriteFields(stream);
  stream.WriteShortString(wrappedClassName_);
}

void EzbVCLException::ReadFromStream(IQxDualStream& stream) {
  // The base fields come first, as in WriteFields; the wrapped name follows them.
  EzbException::ReadFromStream(stream);
  wrappedClassName_ = stream.ReadShortString();
}

namespace {

// Adds a class of a batch; called by AddPendingBatches with the registry's lock held.
void AddToFilling(const AnsiString& className, ExceptionFactory factory) {
  // Runs under the registry's lock, which is not recursive: calling RegisterExceptionClass here
  // would deadlock. The adder type has no context parameter, so the registry is fetched again.
  TheExceptionRegistry().classes[UpperCase(className)] = factory;
}

// Adds the batches registered so far, in their order; the registry's lock is held. Making
// the objects that name the classes touches no registry.
void AddPendingBatches(ExceptionRegistry& r) {
  if (r.pending.empty()) return;
  std::vector<ExceptionClassBatch> batches;
  batches.swap(r.pending);
  for (ExceptionClassBatch batch : batches) batch(&AddToFilling);
}

}  // namespace

void RegisterExceptionClass(const AnsiString& className, ExceptionFactory factory) {
  ExceptionRegistry& r = TheExceptionRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Earlier batches go in first, so that this registration replaces a batch's class of the same
  // name and not the reverse.
  AddPendingBatches(r);
  r.classes[UpperCase(className)] = factory;
}

void RegisterExceptionClassBatch(ExceptionClassBatch batch) {
  ExceptionRegistry& r = TheExceptionRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.pending.push_back(batch);
}

ExceptionFactory FindExceptionClass(const AnsiString& className) {
  ExceptionRegistry& r = TheExceptionRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  AddPendingBatches(r);
  auto it = r.classes.find(UpperCase(className));
  return it == r.classes.end() ? nullptr : it->second;
}

std::unique_ptr<Exception> CreateExceptionFromStream(IQxDualStream& stream) {
  // GetAsStream leaves the position at the end, hence the rewind.
  stream.SetPosition(0);
  AnsiString className = stream.ReadShortString();
  ExceptionFactory factory = FindExceptionClass(className);
  if (!factory) factory = &MakeExceptionOf<EzbException>;
  std::unique_ptr<Exception> created = factory(AnsiString(), 0);
  auto* e = dynamic_cast<EzbException*>(created.get());
  if (!e) throw EInvalidCast("Invalid class typecast");
  e->ReadFromStream(stream);
  if (auto* wrapper = dynamic_cast<EzbVCLException*>(e)) {
    if (ExceptionFactory wrapped = FindExceptionClass(wrapper->WrappedClassName())) {
      // BuildMessage has normally merged the details already, in which case MergeDetails returns
      // the message unchanged.
      AnsiString message = wrapper->Details().empty()
                               ? wrapper->Message()
                               : MergeDetails(wrapper->Message(), wrapper->Details());
      // Only the message and help context pass to the wrapped class; error code and time stamp are
      // dropped. If the wrapped name is not registered, the wrapper itself is returned below.
      return wrapped(message, wrapper->HelpContext());
    }
  }
  return created;
}

void InitExceptions() {
  // Creates the registry now; the two calls below only queue their batches.
  TheExceptionRegistry();
  RegisterExceptionClasses<EzbException, EzbVCLException>();
  RegisterExceptionClasses<Exception, EAbort, EHeapException, EOutOfMemory, EInOutError, EExternal,
                           EExternalException, EIntError, EDivByZero, ERangeError, EIntOverflow,
                           EMathError, EInvalidOp, EZeroDivide, EOverflow, EUnderflow,
                           EInvalidPointer, EInvalidCast, EConvertError, EAccessViolation,
                           EPrivilege, EControlC, EVariantError, EPropReadOnly, EPropWriteOnly,
                           EAssertionFailed, EIntfCastError, EInvalidContainer, EInvalidInsert,
                           EPackageError, EOSError, ESafecallException>();
}

void FiniExceptions() {
  // Registrations are never removed while the process runs; look-ups after shut-down
  // find an empty registry.
  ExceptionRegistry& r = TheExceptionRegistry();
  // The registry object itself stays allocated, so late callers still find a valid lock.
  // CreateExceptionFromStream then falls back to EzbException for names not registered again.
  std::lock_guard<std::mutex> guard(r.lock);
  r.classes.clear();
  r.pending.clear();
}

}  // namespace zb
