#pragma once
// What the service proxies share: a proxy bound to one remote module that builds each call
// as "<module>.<method>" with typed named inputs, and reads the answer's values by name as
// the declared types.

#include "classlib/stream/dual_stream.h"
#include "classlib/util/date_utils.h"
#include "client/proxy_module.h"

namespace qx {

// Request values of the kinds that have no C++ type of their own.
inline zb::Variant DateTimeValue(zb::TDateTime value) { return zb::Variant::Date(value); }
inline zb::Variant CurrencyValue(int64_t value) { return zb::Variant::Currency(value); }
// An object of the class library or a dual stream; nil travels as no object.
inline zb::Variant ObjectValue(const Ref<zb::IInterface>& value) { return zb::Variant(value); }

// The values of one answer. Reading a value the answer lacks fails with the list's
// "Item \"<name>\" does not exist"; a value of another kind than the one asked for fails
// with the Variant's or the interface cast's error.
class TqxProxyReply {
 public:
  explicit TqxProxyReply(Ref<zb::IzbListOfValues> values) : values_(std::move(values)) {}

  zb::Variant Value(const char* name) const { return values_->GetValue(name); }
  AnsiString String(const char* name) const { return Value(name).AsString(); }
  int32_t Integer(const char* name) const { return Value(name).AsInteger(); }
  zb::TDateTime DateTime(const char* name) const { return Value(name).AsDate(); }
  bool Boolean(const char* name) const { return Value(name).AsBool(); }
  // True when the value is not equal to the number 0.
  bool NonZero(const char* name) const;
  // The object asked for as the interface I; nil when the answer holds no object.
  template <class I>
  Ref<I> Object(const char* name) const {
    return zb::As<I>(Value(name).AsInterface());
  }
  Ref<zb::IQxDualStream> Stream(const char* name) const { return Object<zb::IQxDualStream>(name); }
  // The object, which must support iid (EIntfCastError otherwise); nil for no object.
  Ref<zb::IInterface> ObjectSupporting(const char* name, const zb::Guid& iid) const;

 private:
  Ref<zb::IzbListOfValues> values_;
};

// A proxy of one remote module, with or without "ClientID" on its requests. Stateless, like
// every proxy.
class TqxServiceProxy : public TqxProxyModule {
 protected:
  TqxServiceProxy(const char* remoteModule, bool addClientID)
      : remoteModule_(remoteModule), addClientID_(addClientID) {}

  // One call being built: inputs are added in the order they travel.
  class TqxProxyCall {
   public:
    TqxProxyCall& In(const char* name, const zb::Variant& value) {
      request_->GetParams()->AddValue(name, value);
      return *this;
    }
    // Sends the request and waits for the answer.
    TqxProxyReply Send() { return TqxProxyReply(SendRequest(request_, addClientID_)->GetParams()); }

   private:
    friend class TqxServiceProxy;
    TqxProxyCall(Ref<IqxDatagram> request, bool addClientID)
        : request_(std::move(request)), addClientID_(addClientID) {}
    Ref<IqxDatagram> request_;
    bool addClientID_;
  };

  TqxProxyCall Call(const char* method) const {
    return TqxProxyCall(CreateDatagram(AnsiString(remoteModule_) + "." + method), addClientID_);
  }

 private:
  const char* remoteModule_;
  bool addClientID_;
};

}  // namespace qx
