#pragma once
// The request wrapper: what one dataset request asks the server for. Its stream form:
//
//   Name     String (a retrieve condition, a named query, or ";" + a server routine)
//   Params   list of values, plain stream form (revision byte, own data, values)
//   Macros   the same form

#include "classlib/base/interface.h"
#include "classlib/object/list_of_values.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/util/date_utils.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

class IExecDSWrapper : public virtual zb::IInterface {
 public:
  ZB_IID("{DBC73A8A-B695-4765-8C21-1C787D59DB1F}");
  virtual AnsiString GetName() = 0;
  // A new memory stream holding the wrapper stream, rewound.
  virtual Ref<zb::IQxDualStream> GetAsStream() = 0;
  // The held lists, shared, not copied.
  virtual Ref<zb::IzbListOfValues> GetParams() = 0;
  virtual Ref<zb::IzbListOfValues> GetMacros() = 0;
  // A list replaces the held one (the wrapper then shares it); nil empties the held list.
  virtual void SetParams(const Ref<zb::IzbListOfValues>& params) = 0;
  virtual void SetMacros(const Ref<zb::IzbListOfValues>& macros) = 0;
  // Kept for its place in the interface: does nothing.
  virtual void Reserved() = 0;
};

// Reference counted; one thread at a time.
class TBasicExecDSWrapper : public zb::TInterfacedObject, public virtual IExecDSWrapper {
  ZB_INTERFACES(zb::TInterfacedObject, IExecDSWrapper)
 public:
  static Ref<TBasicExecDSWrapper> Create(const AnsiString& name);
  void DoOnConstruction() override;

  // Set a value in Params, replacing one of the same name (any case).
  void SetParam(const AnsiString& name, const zb::Variant& value);
  void SetIntegerParam(const AnsiString& name, int32_t value);
  void SetStringParam(const AnsiString& name, const AnsiString& value);
  void SetDateParam(const AnsiString& name, zb::TDateTime value);
  // Sets a text in Macros, replacing one of the same name.
  void SetMacro(const AnsiString& name, const AnsiString& text);
  Ref<IExecDSWrapper> AsExecDSWrapper() { return Ref<IExecDSWrapper>(this); }

  AnsiString GetName() override { return name_; }
  Ref<zb::IQxDualStream> GetAsStream() override;
  Ref<zb::IzbListOfValues> GetParams() override { return params_; }
  Ref<zb::IzbListOfValues> GetMacros() override { return macros_; }
  void SetParams(const Ref<zb::IzbListOfValues>& params) override;
  void SetMacros(const Ref<zb::IzbListOfValues>& macros) override;
  void Reserved() override {}

 protected:
  AnsiString name_;
  Ref<zb::IzbListOfValues> params_;
  Ref<zb::IzbListOfValues> macros_;
};

// The rule of every SetParams/SetMacros: a list given replaces `held` (which then shares it);
// nil empties the held list in place.
void ReplaceOrEmptyList(Ref<zb::IzbListOfValues>& held, const Ref<zb::IzbListOfValues>& given);

// The wrapper the rest of the system creates.
class TExecDSWrapper : public TBasicExecDSWrapper {
 public:
  static Ref<TExecDSWrapper> Create(const AnsiString& name);
};

}  // namespace qx
