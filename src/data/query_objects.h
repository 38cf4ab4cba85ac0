#pragma once
// A named query and a named stored procedure run through the calling context's
// database-access service, as objects of the model that travel in the object stream form.
//
//   TqxQuery ("qxQuery")            Name String; Params, Macros: list-of-values plain form
//   TqxStoredProc ("qxStoredProc")  Name short string; Params: list-of-values plain form
//
// Kind, Result and Executed are not part of the stream form.

#include "classlib/object/interfaced_object.h"
#include "classlib/object/list_of_values.h"
#include "data/qx_dataset.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

class IqxQuery : public virtual zb::IInterface {
 public:
  ZB_IID("{8439C8B4-BC88-4F6E-AAF6-80DF172DFE7B}");
  virtual AnsiString GetName() = 0;
  // The object's own lists, not copies.
  virtual Ref<zb::IzbListOfValues> GetParams() = 0;
  // A list replaces the held one (shared from then on); nil empties the held list.
  virtual void SetParams(const Ref<zb::IzbListOfValues>& params) = 0;
  virtual Ref<zb::IzbListOfValues> GetMacros() = 0;
  virtual void SetMacros(const Ref<zb::IzbListOfValues>& macros) = 0;
  virtual void Execute() = 0;
  // Executes first when not executed yet; nil for a query run for its effect.
  virtual Ref<IqxDataSet> GetResult() = 0;
};

class IqxStoredProc : public virtual zb::IInterface {
 public:
  ZB_IID("{4DE43B40-AEDA-4DE7-B4DB-15A0BDA8D98C}");
  virtual AnsiString GetName() = 0;
  virtual Ref<zb::IzbListOfValues> GetParams() = 0;
  virtual void SetParams(const Ref<zb::IzbListOfValues>& params) = 0;
  virtual void Execute() = 0;
  // Executes first while there is no result.
  virtual Ref<zb::IzbListOfValues> GetResult() = 0;
};

// Kind 0: executed for its effect ("ExecQuery", queued in the open client-side
// transaction); any other kind opens a result set ("OpenQuery"). A failed execution
// changes nothing. One thread at a time.
class TqxQuery : public zb::TzbInterfacedObject, public virtual IqxQuery {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxQuery)
  ZB_CLASS(TqxQuery, zb::TzbInterfacedObject, "qxQuery")
 public:
  static Ref<TqxQuery> Create(const AnsiString& name, int32_t kind);
  void DoOnConstruction() override;

  AnsiString GetName() override { return name_; }
  Ref<zb::IzbListOfValues> GetParams() override { return params_; }
  void SetParams(const Ref<zb::IzbListOfValues>& params) override;
  Ref<zb::IzbListOfValues> GetMacros() override { return macros_; }
  void SetMacros(const Ref<zb::IzbListOfValues>& macros) override;
  void Execute() override;
  Ref<IqxDataSet> GetResult() override;
  int32_t Kind() const noexcept { return kind_; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  int32_t kind_ = 0;
  Ref<IqxDataSet> result_;
  AnsiString name_;
  Ref<zb::IzbListOfValues> params_;
  Ref<zb::IzbListOfValues> macros_;
  bool executed_ = false;
};

// Every Execute runs the procedure again ("ExecStoredProc"); its output values stay until
// the next execution replaces them. One thread at a time.
class TqxStoredProc : public zb::TzbInterfacedObject, public virtual IqxStoredProc {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxStoredProc)
  ZB_CLASS(TqxStoredProc, zb::TzbInterfacedObject, "qxStoredProc")
 public:
  static Ref<TqxStoredProc> Create(const AnsiString& name);
  void DoOnConstruction() override;

  AnsiString GetName() override { return name_; }
  Ref<zb::IzbListOfValues> GetParams() override { return params_; }
  void SetParams(const Ref<zb::IzbListOfValues>& params) override;
  void Execute() override;
  Ref<zb::IzbListOfValues> GetResult() override;

 protected:
  // A name of 256 characters or more is "String is long".
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  Ref<zb::IzbListOfValues> result_;
  AnsiString name_;
  Ref<zb::IzbListOfValues> params_;
};

// Registers the dataset objects (TzbDataSet, then TqxDataSet, TqxTableData), TqxQuery and
// TqxStoredProc with the object factory; the Fini undoes it.
void InitQueryObjects();
void FiniQueryObjects();

}  // namespace qx
