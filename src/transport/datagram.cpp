/*
 * Builds the requests and answers exchanged between client and server and converts them to and
 * from their stream form. A datagram pairs a header with a named parameter list, both made in
 * DoOnConstruction, before a read or write touches them. The signature and the header's position
 * come first in the stream, so a reader can check the version and jump to the header without
 * parsing the parameters. Answers copy the request's ID, session and context, and errors travel as
 * the parameters "Error" and "Exception".
 */
#include "transport/datagram.h"

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/runtime/zb_exceptions.h"

namespace qx {
namespace {

constexpr char kSignature[] = "ZB02";

// Reads the signature and the header's position (the stream just past the datagram's
// revision byte); gives the version.
uint8_t ReadSignatureAndHeaderPosition(zb::IQxDualStream& stream, int32_t& headerPosition) {
  AnsiString signature(4, '\0');
  stream.ReadBuffer(signature.data(), 4);
  uint8_t version = CheckDatagramSignature(signature);
  headerPosition = stream.ReadInteger();
  return version;
}
// Moves to the header (header-only reads), checking the position against the stream.
void SeekDatagramHeader(zb::IQxDualStream& stream, int32_t headerPosition) {
  // The position comes from the data itself, so it is checked before the seek; a negative one, or
  // one past the end, raises a read error.
  if (headerPosition < 0 || headerPosition > stream.Size()) zb::RaiseStreamReadError();
  stream.SetPosition(headerPosition);
}

}  // namespace

uint8_t CheckDatagramSignature(const AnsiString& signature) {
  if (signature == kSignature) return 2;
  if (signature.compare(0, 2, "ZB") != 0) throw zb::Exception("Unknown data format");
  unsigned version = 0;
  // Both characters must be digits: "ZB01" gives 0 * 10 + 1 = 1, "ZB13" gives 13 and fails the
  // range test below, and "ZBx1" leaves 0 and fails it too.
  if (signature.size() == 4 && isdigit(uint8_t(signature[2])) && isdigit(uint8_t(signature[3])))
    version = unsigned((signature[2] - '0') * 10 + (signature[3] - '0'));
  if (version < 1 || version > 2)
    throw zb::Exception("Protocol version " + signature + " is invalid. Expected version " +
                        kSignature + ".");
  return uint8_t(version);
}

// ---- TqxDatagramHeader

void TqxDatagramHeader::Assign(const Ref<IqxDatagramHeader>& other) {
  if (!other) return;
  // The version is taken only from a header of this class; with another implementation the present
  // value stays.
  if (auto* h = dynamic_cast<TqxDatagramHeader*>(other.get())) version_ = h->version_;
  // Set directly and not through SetDatagramID, which would replace an ID of 0 by a fresh one.
  datagramId_ = other->GetDatagramID();
  sessionId_ = other->GetSessionID();
  contextId_ = other->GetContextID();
  method_ = other->GetMethod();
  user_ = other->GetUser();
  password_ = other->GetPassword();
}

bool TqxDatagramHeader::GetResponseFlag() {
  return zb::SameText(method_, "Result") ||
         (method_.size() >= 7 && zb::SameText(std::string_view(method_).substr(0, 7), "Result."));
}

// ReadSelfFromStream takes the fields in this same order, so the two must change together. The
// version is not written: a reader derives it from the datagram's signature and sets it after the
// header is read.
void TqxDatagramHeader::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteInt64(datagramId_);
  stream.WriteShortString(sessionId_);
  stream.WriteShortString(contextId_);
  stream.WriteShortString(method_);
  stream.WriteShortString(user_);
  stream.WriteShortString(password_);
}

void TqxDatagramHeader::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  datagramId_ = stream.ReadInt64();
  sessionId_ = stream.ReadShortString();
  contextId_ = stream.ReadShortString();
  method_ = stream.ReadShortString();
  user_ = stream.ReadShortString();
  password_ = stream.ReadShortString();
}

// ---- TqxDatagram

void TqxDatagram::DoOnConstruction() {
  zb::TzbInterfacedObject::DoOnConstruction();
  header_ = zb::Construct<TqxDatagramHeader>();
  params_ = zb::Construct<zb::TzbListOfValues>();
}

Ref<TqxDatagram> TqxDatagram::Create(const AnsiString& method) {
  Ref<TqxDatagram> d = zb::Construct<TqxDatagram>();
  d->header_->SetMethod(method);
  d->header_->SetDatagramID(0);
  return d;
}

Ref<TqxDatagram> TqxDatagram::CreateFromStream(zb::IQxDualStream& stream) {
  Ref<TqxDatagram> d = zb::Construct<TqxDatagram>();
  stream.SetPosition(0);
  d->ReadFromStream(stream);
  return d;
}

Ref<TqxDatagram> TqxDatagram::CreateHeaderOnly(zb::IQxDualStream& stream) {
  Ref<TqxDatagram> d = zb::Construct<TqxDatagram>();
  // ReadSelfFromStream tests this flag, so it must be set before the read. The parameter list
  // stays empty, so HasError gives false even when the stream holds an "Error".
  d->headerOnly_ = true;
  stream.SetPosition(0);
  d->ReadFromStream(stream);
  return d;
}

Ref<IqxDatagramHeader> TqxDatagram::ReadHeader(zb::IQxDualStream& stream) {
  // As a header-only datagram reads it, without making the datagram and its parameters.
  stream.SetPosition(0);
  stream.ReadByte();  // the datagram's revision, ignored
  int32_t headerPosition = 0;
  uint8_t version = ReadSignatureAndHeaderPosition(stream, headerPosition);
  SeekDatagramHeader(stream, headerPosition);
  Ref<TqxDatagramHeader> header = zb::Construct<TqxDatagramHeader>();
  header->ReadFromStream(stream);
  header->SetVersion(version);
  stream.SetPosition(0);
  return header;
}

Ref<TqxDatagram> TqxDatagram::CreateResponse(const Ref<IqxDatagramHeader>& request) {
  Ref<TqxDatagram> d = zb::Construct<TqxDatagram>();
  // The ID leads the answer back to the request that waits for it. User and password are not
  // carried over.
  d->header_->SetDatagramID(request->GetDatagramID());
  d->header_->SetSessionID(request->GetSessionID());
  d->header_->SetContextID(request->GetContextID());
  d->header_->SetMethod("Result");
  return d;
}

Ref<TqxDatagram> TqxDatagram::CreateErrorResponse(const Ref<IqxDatagramHeader>& request,
                                                  const AnsiString& message) {
  Ref<TqxDatagram> d = CreateResponse(request);
  d->params_->AddValue("Error", zb::Variant(message));
  return d;
}

Ref<TqxDatagram> TqxDatagram::CreateExceptionResponse(
    const Ref<IqxDatagramHeader>& request, const AnsiString& message,
    const Ref<zb::IQxDualStream>& exceptionStream) {
  Ref<TqxDatagram> d = CreateErrorResponse(request, message);
  d->params_->AddValue("Exception", zb::Variant(exceptionStream));
  return d;
}

bool TqxDatagram::HasError() {
  return header_->GetResponseFlag() &&
         (params_->ValueExists("Error") || params_->ValueExists("Exception"));
}

AnsiString TqxDatagram::GetErrorText() {
  if (!params_->ValueExists("Error")) return {};
  return zb::VarToStr(params_->GetValue("Error"));
}

std::unique_ptr<zb::Exception> TqxDatagram::GetException() {
  if (params_->ValueExists("Exception")) {
    // An "Exception" that is not a readable stream form falls back to the "Error" text.
    try {
      Ref<zb::IQxDualStream> stream =
          zb::Supports<zb::IQxDualStream>(params_->GetValue("Exception").AsInterface());
      if (stream) return zb::CreateExceptionFromStream(*stream);
    } catch (const zb::Exception&) {
    }
  }
  AnsiString text = GetErrorText();
  // An "Error" that is present but empty gives no exception here, although HasError is true for
  // such a response.
  if (text.empty()) return nullptr;
  return std::make_unique<zb::EzbException>(text);
}

// The header's position is known only after the parameters are written, so a 0 holds its place and
// is overwritten at the end. In a stream that starts with the datagram, the revision byte is at 0,
// the signature at 1 to 4, the position at 5 and the parameters at 9; if they take 20 bytes, the
// value stored at 5 is 29.
void TqxDatagram::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteBuffer(kSignature, 4);
  int32_t p = stream.Position();
  stream.WriteInteger(0);
  params_->WriteToStream(stream);
  int32_t h = stream.Position();
  header_->WriteToStream(stream);
  int32_t e = stream.Position();
  stream.SetPosition(p);
  stream.WriteInteger(h);
  // Back to the end, so that whatever is written next follows the header instead of overwriting
  // the parameters.
  stream.SetPosition(e);
}

void TqxDatagram::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  int32_t headerPosition = 0;
  uint8_t version = ReadSignatureAndHeaderPosition(stream, headerPosition);
  // A full read does not need the position, since the header follows the parameters directly.
  if (headerOnly_)
    SeekDatagramHeader(stream, headerPosition);
  else
    params_->ReadFromStream(stream);
  header_->ReadFromStream(stream);
  header_->SetVersion(version);
}

}  // namespace qx
