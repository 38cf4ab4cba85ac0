#pragma once
// TPersistent: the base of every object of the component model, an object that has a run-time
// type description (published properties) and can therefore be streamed, copied with
// Assign and have its properties read and written by name.
//
// A class of the model writes ZB_RTTI(Cls, Parent) in its body and ZB_PUBLISHED(Cls, Parent,
// props...) in its source file (component/published.h). It lives on the one object model:
// born through Construct<T>() (or TComponent::Create<T>(owner)), held by Ref<T>.
//
// Threads: an object of the model is used by one thread at a time.

#include "classlib/base/interface.h"
#include "classlib/component/rtti.h"

namespace zb {

class TFiler;

// Inside a class of the model: its type description and the virtual accessor.
#define ZB_RTTI(Cls, Parent)                            \
 public:                                                \
  static const ::zb::RttiClass& StaticClass() noexcept; \
  const ::zb::RttiClass& GetRttiClass() const noexcept override { return StaticClass(); }

class TPersistent : public TInterfacedObject {
 public:
  static const RttiClass& StaticClass() noexcept;
  virtual const RttiClass& GetRttiClass() const noexcept { return StaticClass(); }
  const AnsiString& ClassName() const noexcept { return GetRttiClass().Name(); }
  bool InheritsFrom(const RttiClass& cls) const noexcept {
    return GetRttiClass().InheritsFrom(cls);
  }

  // Copies source's state into this object: the base asks source->AssignTo(*this), which
  // raises EConvertError "Cannot assign a <source class> to a <class>" ("a nil" for none).
  virtual void Assign(const TPersistent* source);
  // Declares data written beside the published properties (TFiler::DefineProperty).
  virtual void DefineProperties(TFiler& filer);

  TPersistent() = default;  // for Construct only

 protected:
  ~TPersistent() override = default;
  virtual void AssignTo(TPersistent& dest) const;
};

}  // namespace zb
