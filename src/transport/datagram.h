#pragma once
// Datagrams: the unit of every exchange between client and server. A request names a
// remote method ("Module.Method") and carries named parameters; its answer has the same
// ID and the method "Result" (or "Result." and a name).
//
// Stream form (little-endian), after the object revision byte 0:
//   "ZB02" | i32 absolute position of the header | parameters (list of values) |
//   header: revision 0, i64 DatagramID, then SessionID, ContextID, Method, User and
//   Password as one-byte-length strings.
// A datagram is built by one thread and then handed on; it has no lock of its own (its
// parameter list has one).

#include <memory>

#include "classlib/object/interfaced_object.h"
#include "classlib/object/list_of_values.h"
#include "classlib/stream/dual_stream.h"
#include "transport/datagram_id.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

class IqxDatagramHeader : public virtual zb::IInterface {
 public:
  ZB_IID("{F25056BB-55AE-4094-AFC1-45BEA7391AEF}");
  // 2 for a datagram read from "ZB02", 1 from "ZB01", 0 when built in memory.
  virtual uint8_t GetVersion() = 0;
  virtual int64_t GetDatagramID() = 0;
  virtual AnsiString GetSessionID() = 0;
  virtual AnsiString GetContextID() = 0;
  // 0 takes the next ID of the process.
  virtual void SetDatagramID(int64_t id) = 0;
  virtual void SetSessionID(const AnsiString& value) = 0;
  virtual void SetContextID(const AnsiString& value) = 0;
  virtual AnsiString GetMethod() = 0;
  virtual void SetMethod(const AnsiString& value) = 0;
  virtual AnsiString GetUser() = 0;
  virtual void SetUser(const AnsiString& value) = 0;
  virtual AnsiString GetPassword() = 0;
  virtual void SetPassword(const AnsiString& value) = 0;
  virtual void Assign(const Ref<IqxDatagramHeader>& other) = 0;
  // True for "Result" and "Result.<name>" (without regard to case).
  virtual bool GetResponseFlag() = 0;
};

class IqxDatagram : public virtual zb::IInterface {
 public:
  ZB_IID("{2EBA7B99-0790-41F4-A432-1E462F957369}");
  virtual Ref<IqxDatagramHeader> GetHeader() = 0;
  virtual Ref<zb::IzbListOfValues> GetParams() = 0;
  // A response that carries "Error" or "Exception"; a request never has an error.
  virtual bool HasError() = 0;
  virtual AnsiString GetErrorText() = 0;
  // The exception the response carries, rebuilt with its own class; null when none.
  virtual std::unique_ptr<zb::Exception> GetException() = 0;
};

class TqxDatagramHeader : public zb::TzbInterfacedObject, public virtual IqxDatagramHeader {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxDatagramHeader)
 public:
  uint8_t GetVersion() override { return version_; }
  int64_t GetDatagramID() override { return datagramId_; }
  AnsiString GetSessionID() override { return sessionId_; }
  AnsiString GetContextID() override { return contextId_; }
  void SetDatagramID(int64_t id) override { datagramId_ = id == 0 ? NextDatagramID() : id; }
  void SetSessionID(const AnsiString& value) override { sessionId_ = value; }
  void SetContextID(const AnsiString& value) override { contextId_ = value; }
  AnsiString GetMethod() override { return method_; }
  void SetMethod(const AnsiString& value) override { method_ = value; }
  AnsiString GetUser() override { return user_; }
  void SetUser(const AnsiString& value) override { user_ = value; }
  AnsiString GetPassword() override { return password_; }
  void SetPassword(const AnsiString& value) override { password_ = value; }
  void Assign(const Ref<IqxDatagramHeader>& other) override;
  bool GetResponseFlag() override;

  void SetVersion(uint8_t version) { version_ = version; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  uint8_t version_ = 0;
  int64_t datagramId_ = 0;
  AnsiString sessionId_, contextId_, method_, user_, password_;
};

class TqxDatagram : public zb::TzbInterfacedObject, public virtual IqxDatagram {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxDatagram)
 public:
  // A request for the method with the next datagram ID.
  static Ref<TqxDatagram> Create(const AnsiString& method);
  // Rewinds the stream and reads the whole stream form.
  static Ref<TqxDatagram> CreateFromStream(zb::IQxDualStream& stream);
  // As CreateFromStream, skipping the parameters.
  static Ref<TqxDatagram> CreateHeaderOnly(zb::IQxDualStream& stream);
  // The header of the datagram in the stream; the stream is rewound afterwards.
  static Ref<IqxDatagramHeader> ReadHeader(zb::IQxDualStream& stream);
  // An answer to the request: its ID, session and context, Method "Result".
  static Ref<TqxDatagram> CreateResponse(const Ref<IqxDatagramHeader>& request);
  static Ref<TqxDatagram> CreateErrorResponse(const Ref<IqxDatagramHeader>& request,
                                              const AnsiString& message);
  // An error response that carries the exception's stream form in "Exception".
  static Ref<TqxDatagram> CreateExceptionResponse(const Ref<IqxDatagramHeader>& request,
                                                  const AnsiString& message,
                                                  const Ref<zb::IQxDualStream>& exceptionStream);

  Ref<IqxDatagramHeader> GetHeader() override { return header_; }
  Ref<zb::IzbListOfValues> GetParams() override { return params_; }
  bool HasError() override;
  AnsiString GetErrorText() override;
  std::unique_ptr<zb::Exception> GetException() override;

  void SetHeaderOnly(bool value) { headerOnly_ = value; }
  void DoOnConstruction() override;

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  Ref<TqxDatagramHeader> header_;
  Ref<zb::TzbListOfValues> params_;
  bool headerOnly_ = false;
};

// Checks a datagram signature: "ZB02" gives 2, "ZB01" 1; anything not beginning with "ZB"
// raises "Unknown data format", any other version "Protocol version %s is invalid.
// Expected version %s.".
uint8_t CheckDatagramSignature(const AnsiString& signature);

}  // namespace qx
