#pragma once
// The handler that edits a lookup table for a lookup combo: a form or frame implements it,
// and the combo asks the first component of its owner chain (itself, then its owners)
// that does.
//
// Threads: main (user-interface) thread only.

#include "classlib/base/interface.h"
#include "classlib/component/component.h"
#include "classlib/component/rtti.h"

namespace qx {

class IGlobalLookupHandler : public virtual zb::IInterface {
 public:
  ZB_IID("{7935E125-F7EA-4F09-ACEF-4E5169267377}");
  // Opens the editor of class `editorClass` for the lookup table.
  virtual void EditLookupTable(const zb::RttiClass& editorClass) = 0;
};

// The first of `component` and its owners that implements the handler, or null.
zb::Ref<IGlobalLookupHandler> FindGlobalLookupHandler(zb::TComponent* component);
// Passes the editor class to that handler; without one the assertion "IGlobalLookupHandler
// implementation not found in owners chain" fails.
void EditLookupTableThroughOwners(zb::TComponent* component, const zb::RttiClass& editorClass);

}  // namespace qx
