#pragma once
// The interfaces through which the client's controls take part in security: an atom (a
// securable item with its access levels, e.g. a top-level menu) and an element (a control,
// menu item or dataset with its states and its relations to an atom). Texts are short texts
// of up to 255 characters; the records are those of security_records.h.

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "framework/security/security_records.h"

namespace qx {

class ISecurityAtom : public virtual zb::IInterface {
 public:
  ZB_IID("{7505EEF6-96E9-4C1F-A82D-5B0DA85CBEDC}");
  // Kept in its place; does nothing.
  virtual void Reserved() = 0;
  // True when the atom takes part in security now: only then do elements produce their
  // relations to it.
  virtual bool IsAtomActive() = 0;
  virtual AnsiString GetAtomTypeCode() = 0;
  virtual AnsiString GetAtomTag() = 0;
  virtual AnsiString GetAtomCaption() = 0;
  // Replaces `contexts` with the atom's access levels.
  virtual void GetAtomContexts(TAtomContextRecordArray& contexts) = 0;
};

class ISecurityElement : public virtual zb::IInterface {
 public:
  ZB_IID("{C0BA4CE7-ED46-41C7-A92D-1663B39C8D27}");
  // Kept in its place; does nothing.
  virtual void Reserved() = 0;
  // The atom the element belongs to, or null.
  virtual zb::Ref<ISecurityAtom> GetAtom() = 0;
  virtual AnsiString GetElementTypeCode() = 0;
  virtual AnsiString GetElementTag() = 0;
  // Replaces `states` with the states the element can take.
  virtual void GetElementStates(TElementStatesArray& states) = 0;
  // Replaces `relations` with the relations of the element's states to its atom.
  virtual void GetAtomRelations(TAtomElementRelationsArray& relations) = 0;
  virtual void SetElementState(const AnsiString& state) = 0;
  virtual AnsiString GetElementState() = 0;
};

}  // namespace qx
