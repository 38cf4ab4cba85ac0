/*
 * Walks a component's Owner() chain up to the nearest lookup-table handler and passes editor
 * requests on to it.
 */
#include "gui/models/controls/global_lookup_handler.h"

#include "classlib/base/exception.h"

namespace qx {

zb::Ref<IGlobalLookupHandler> FindGlobalLookupHandler(zb::TComponent* component) {
  // A null component skips the loop and gives null.
  for (zb::TComponent* c = component; c; c = c->Owner())
    if (zb::Ref<IGlobalLookupHandler> handler = zb::Supports<IGlobalLookupHandler>(c))
      return handler;
  return nullptr;
}

void EditLookupTableThroughOwners(zb::TComponent* component, const zb::RttiClass& editorClass) {
  zb::Ref<IGlobalLookupHandler> handler = FindGlobalLookupHandler(component);
  // Must come before the call, which would otherwise go through a null handler.
  zb::ZbAssert(handler != nullptr, "IGlobalLookupHandler implementation not found in owners chain");
  handler->EditLookupTable(editorClass);
}

}  // namespace qx
