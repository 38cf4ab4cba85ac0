#pragma once
// The security model: atoms (securable items with access levels, their contexts) and
// elements (menu items, screens, functions, fields, datasets with their states), tied by
// links whose relation records say which state goes with which context and how a change on
// one side moves the other.
//
// Changing an atom's context moves its linked elements (AtomChanged -> PropagateFromAtom);
// changing an element's state moves its linked atoms (PropagateToAtom). Relation kinds
// (TRelationKind): 0 unconditional, 1 and 3 the strongest level, 2 only a lower level, 4 no
// effect. Ties differ by direction: at an atom a later element's implied context wins a
// tie, at an element the relation's own (earlier) state wins it.
//
// Objects are plain C++ objects built from a stream (TSecurityAtomCollection): contexts,
// states and links are fixed after loading; only current contexts, current states and the
// contexts' group flags change. Consistency failures raise zb::EAssertionFailed with the
// texts below. No locks: one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "classlib/stream/file_streams.h"
#include "framework/security/security_records.h"

namespace qx {

class TSecurityAtom;
class TSecurityElement;
class TSecurityAtomCollection;
class TSecurityElementCollection;

// One access level of an atom. A caption that begins with "G " (letter case ignored) marks
// a level granted through a group.
class TSecurityContext {
 public:
  ZB_DISALLOW_COPY(TSecurityContext);
  TSecurityContext(AnsiString tag, AnsiString caption, int32_t priority);

  // String Tag, String Caption, Integer Priority, Byte (non-zero: one more String follows,
  // read and dropped).
  static std::unique_ptr<TSecurityContext> CreateFromStream(zb::TStream& stream);
  // The same form with the byte 0.
  void WriteToStream(zb::TStream& stream) const;

  const AnsiString& Tag() const noexcept { return tag_; }
  const AnsiString& Caption() const noexcept { return caption_; }
  int32_t Priority() const noexcept { return priority_; }

  bool GroupFlag() const noexcept;
  // Only when the value differs from GroupFlag: true puts "G " in front of the caption
  // (cut at 255 characters), false removes the caption up to and including its first "G "
  // (letter case ignored, as GroupFlag ignores it).
  void SetGroup(bool value);

 private:
  AnsiString caption_;
  AnsiString tag_;
  int32_t priority_ = 0;
};

// A securable item: its access levels (contexts, owned, in stream order), exactly one of
// them current, and the elements linked to it (not owned, each listed once).
class TSecurityAtom {
 public:
  ZB_DISALLOW_COPY(TSecurityAtom);
  using TChangeEvent = std::function<void(TSecurityAtom& sender)>;

  TSecurityAtom(AnsiString atomType, AnsiString tag, AnsiString caption,
                TSecurityAtomCollection* owner);
  ~TSecurityAtom();

  // String AtomType, String Tag ('&' removed), String Caption, Integer (contexts - 1), the
  // contexts; then "N" becomes current without propagation. No contexts: "Assertion
  // failure"; no "N": "Attempt to set unavailable context.".
  static std::unique_ptr<TSecurityAtom> CreateFromStream(zb::TStream& stream,
                                                         TSecurityAtomCollection* owner);
  // The same form; with a limit only the contexts of priority <= the limit's are written.
  void WriteToStream(zb::TStream& stream, const TSecurityContext* limit) const;

  int32_t ContextCount() const noexcept { return int32_t(contexts_.size()); }
  // "List index out of bounds (<index>)" outside the contexts.
  TSecurityContext* GetContext(int32_t index) const;
  // The first context whose tag equals `tag` exactly (letter case counts), else nullptr.
  TSecurityContext* FindContext(std::string_view tag) const noexcept;
  // nullptr only while the atom has no contexts.
  TSecurityContext* CurrentContext() const noexcept;
  // "Attempt to set unavailable context." for a context that is not the atom's own.
  // Nothing happens while the atom is changing or when the context is already current;
  // else it becomes current, every linked element is told (AtomChanged) in order and
  // OnChange fires.
  void SetCurrentContext(TSecurityContext* context);

  int32_t ElementCount() const noexcept { return int32_t(elements_.size()); }
  TSecurityElement* GetElement(int32_t index) const;
  // Adds the element unless it is listed already.
  void AddElement(TSecurityElement* element);

  const AnsiString& Tag() const noexcept { return tag_; }
  const AnsiString& Caption() const noexcept { return caption_; }
  const AnsiString& AtomType() const noexcept { return atomType_; }
  // The collection key: type code, ";" and tag.
  AnsiString Key() const { return atomType_ + ";" + tag_; }
  TSecurityAtomCollection* Owner() const noexcept { return owner_; }
  bool Changing() const noexcept { return changing_; }
  void SetOnChange(TChangeEvent handler) { onChange_ = std::move(handler); }

 private:
  // Makes `index` current after the checks of SetCurrentContext.
  void ChangeTo(int32_t index);

  AnsiString tag_;
  std::vector<std::unique_ptr<TSecurityContext>> contexts_;
  std::vector<TSecurityElement*> elements_;
  // Membership of elements_, built once the list is long enough to make a scan costly.
  std::unordered_set<const TSecurityElement*> elementSet_;
  AnsiString caption_;
  AnsiString atomType_;
  int32_t current_ = -1;
  TSecurityAtomCollection* owner_ = nullptr;
  TChangeEvent onChange_;
  bool changing_ = false;
};

// The states an element can take.
struct TElementStates {
  TElementStatesArray States;
};

// A link of an element to one atom of the same structure (not owned) with its relations.
struct TElementToAtomLink {
  TSecurityAtom* Atom = nullptr;
  TAtomElementRelationsArray Relations;
};

// The links of an element, owned, in stream order.
class TElementToAtomLinks {
 public:
  int32_t Count() const noexcept { return int32_t(items_.size()); }
  // "List index out of bounds (<index>)" outside the list.
  TElementToAtomLink& Item(int32_t index) const;
  TElementToAtomLink& Add(std::unique_ptr<TElementToAtomLink> link);
  auto begin() const noexcept { return items_.begin(); }
  auto end() const noexcept { return items_.end(); }

 private:
  std::vector<std::unique_ptr<TElementToAtomLink>> items_;
};

// A secured element: its states (exactly one current) and its links to atoms.
class TSecurityElement {
 public:
  ZB_DISALLOW_COPY(TSecurityElement);
  TSecurityElement(AnsiString tag, AnsiString elementType, TSecurityElementCollection* owner);
  virtual ~TSecurityElement();

  // String Tag ('&' removed), String ElementType, Integer state count and the 260-byte
  // states, then the current state (the first of the lowest priority), Integer link count
  // and per link String atom Tag, String atom AtomType, Integer relation count and the
  // 514-byte relations. The atom is looked up in owner's atom collection ("Can't find atom
  // to link with") and learns of the element (AddElement).
  static std::unique_ptr<TSecurityElement> CreateFromStream(zb::TStream& stream,
                                                            TSecurityElementCollection* owner);
  void WriteToStream(zb::TStream& stream) const;

  int32_t LinkCount() const noexcept { return links_.Count(); }
  TElementToAtomLink& GetLink(int32_t index) const { return links_.Item(index); }
  int32_t StateCount() const noexcept { return int32_t(states_.States.size()); }
  // A copy of the state; "Bad state index" outside the states.
  TElementState GetState(int32_t index) const;
  // The first state whose tag equals `tag` exactly, else -1.
  int32_t IndexOfState(std::string_view tag) const noexcept;
  int32_t CurrentState() const noexcept { return current_; }
  // "Bad state index: <index>" outside the states; nothing for the current index;
  // "Recurrent try to set element's state" while changing; else the state becomes current
  // and each link fires its first relation for the new state towards its atom.
  void SetCurrentState(int32_t index);
  // The context this element implies for the atom through its current state, or nullptr.
  TSecurityContext* ImpliedContext(const TSecurityAtom& atom) const;
  // The state the atom implies for this element through its current context; none is an
  // assertion failure.
  TElementState ImpliedState(const TSecurityAtom& atom) const;
  // The atom's context changed: each link to it fires its first relation for the context.
  void AtomChanged(TSecurityAtom& atom);

  const AnsiString& Tag() const noexcept { return tag_; }
  const AnsiString& ElementType() const noexcept { return elementType_; }
  AnsiString Key() const { return elementType_ + ";" + tag_; }
  TSecurityElementCollection* Owner() const noexcept { return owner_; }
  bool Changing() const noexcept { return changing_; }

 protected:
  virtual void PropagateToAtom(TSecurityAtom& atom, const TAtomElementRelation& relation);
  virtual void PropagateFromAtom(TSecurityAtom& atom, const TAtomElementRelation& relation);

 private:
  TElementToAtomLinks links_;
  AnsiString tag_;
  AnsiString elementType_;
  TElementStates states_;
  int32_t current_ = -1;
  bool changing_ = false;
  TSecurityElementCollection* owner_ = nullptr;
};

}  // namespace qx
