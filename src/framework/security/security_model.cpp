/*
 * Loads atoms and elements from a stream, writes them back and carries each change of level across
 * their links. SetCurrentState on an element moves its atoms through PropagateToAtom;
 * SetCurrentContext on an atom calls AtomChanged on its elements, which move through
 * PropagateFromAtom, so one call can run through many objects. Each object has its own changing
 * flag: an atom ignores a change that comes back to it meanwhile, an element fails on one unless
 * it asks for the state already current. Atoms must be loaded before elements, which look them up
 * while loading.
 */
#include "framework/security/security_model.h"

#include <string>

#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"
#include "framework/security/security_collections.h"
#include "framework/security/security_stream_io.h"

namespace qx {

namespace {

constexpr const char* kUnavailableContext = "Attempt to set unavailable context.";
// Bytes of the smallest context in a stream: two empty Strings, Priority and the byte.
constexpr size_t kMinContextBytes = 4 + 4 + 4 + 1;
// Bytes of the smallest link: two empty Strings and a relation count.
constexpr size_t kMinLinkBytes = 4 + 4 + 4;
// Past this many linked elements an atom keeps a set to answer "already listed".
constexpr size_t kElementScanLimit = 16;

// Sets a Changing flag for a scope and clears it on the way out, also on failure.
class ChangingScope {
 public:
  explicit ChangingScope(bool& flag) : flag_(flag) { flag_ = true; }
  // Clears the flag instead of restoring its old value, so a scope must not be nested on the same
  // flag. SetCurrentContext and SetCurrentState both test the flag before a scope is opened.
  ~ChangingScope() { flag_ = false; }
  ZB_DISALLOW_COPY(ChangingScope);

 private:
  bool& flag_;
};

[[noreturn]] void RaiseListIndex(int32_t index) {
  throw zb::EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

// ---- TSecurityContext ----

TSecurityContext::TSecurityContext(AnsiString tag, AnsiString caption, int32_t priority)
    : caption_(std::move(caption)), tag_(std::move(tag)), priority_(priority) {}

std::unique_ptr<TSecurityContext> TSecurityContext::CreateFromStream(zb::TStream& stream) {
  // Read into locals one by one because the stream order matters, and C++ does not fix the order
  // in which function arguments are evaluated.
  AnsiString tag = detail::ReadShortText(stream);
  AnsiString caption = detail::ReadShortText(stream);
  int32_t priority = zb::StreamReadInteger(stream);
  // The extra text has to be consumed even though it is dropped, or the next context would be read
  // from the middle of this one.
  if (zb::StreamReadByte(stream) != 0) zb::StreamReadString(stream);
  return std::make_unique<TSecurityContext>(std::move(tag), std::move(caption), priority);
}

void TSecurityContext::WriteToStream(zb::TStream& stream) const {
  zb::StreamWriteString(stream, tag_);
  zb::StreamWriteString(stream, caption_);
  zb::StreamWriteInteger(stream, priority_);
  zb::StreamWriteByte(stream, 0);
}

bool TSecurityContext::GroupFlag() const noexcept {
  return caption_.size() >= 2 && (caption_[0] == 'G' || caption_[0] == 'g') && caption_[1] == ' ';
}

void TSecurityContext::SetGroup(bool value) {
  if (value == GroupFlag()) return;
  if (value) {
    // "Sales" becomes "G Sales". A caption of 255 characters grows to 257 and loses its last two,
    // which clearing the flag later does not bring back.
    caption_.insert(0, "G ");
    if (caption_.size() > TShortStringField::kMaxLength)
      caption_.resize(TShortStringField::kMaxLength);
    return;
  }
  // Only reached with the flag set, so the first "G " is the prefix.
  caption_.erase(0, 2);
}

// ---- TSecurityAtom ----

TSecurityAtom::TSecurityAtom(AnsiString atomType, AnsiString tag, AnsiString caption,
                             TSecurityAtomCollection* owner)
    : tag_(std::move(tag)),
      caption_(std::move(caption)),
      atomType_(std::move(atomType)),
      owner_(owner) {}

TSecurityAtom::~TSecurityAtom() = default;

std::unique_ptr<TSecurityAtom> TSecurityAtom::CreateFromStream(zb::TStream& stream,
                                                               TSecurityAtomCollection* owner) {
  AnsiString atomType = detail::ReadShortText(stream);
  AnsiString tag = detail::ReadTag(stream);
  AnsiString caption = detail::ReadShortText(stream);
  auto atom = std::make_unique<TSecurityAtom>(std::move(atomType), std::move(tag),
                                              std::move(caption), owner);
  // The stream holds the count less one: a stored 2 means three contexts, and a stored -1 gives
  // zero and fails below. The sum is made in 64 bits so that the largest stored integer cannot
  // overflow.
  int64_t count = int64_t(zb::StreamReadInteger(stream)) + 1;
  zb::ZbAssert(count > 0);
  // Checked before the reserve, so a damaged count cannot ask for a huge allocation. Three
  // contexts need at least 3 * 13 = 39 bytes still in the stream.
  if (uint64_t(count) * kMinContextBytes > uint64_t(stream.Remaining())) zb::RaiseStreamReadError();
  atom->contexts_.reserve(size_t(count));
  for (int64_t i = 0; i < count; ++i)
    atom->contexts_.push_back(TSecurityContext::CreateFromStream(stream));
  // Loading sets the lowest level without telling anybody.
  TSecurityContext* none = atom->FindContext("N");
  zb::ZbAssert(none != nullptr, kUnavailableContext);
  for (int32_t i = 0; i < atom->ContextCount(); ++i)
    if (atom->contexts_[size_t(i)].get() == none) atom->current_ = i;
  return atom;
}

void TSecurityAtom::WriteToStream(zb::TStream& stream, const TSecurityContext* limit) const {
  zb::StreamWriteString(stream, atomType_);
  zb::StreamWriteString(stream, tag_);
  zb::StreamWriteString(stream, caption_);
  auto written = [limit](const TSecurityContext& c) {
    return limit == nullptr || c.Priority() <= limit->Priority();
  };
  // The count precedes the contexts, hence two passes with the same test. With priorities 0, 128
  // and 250 and a limit of 128, two contexts are written and the stored count is 1. The limit must
  // let "N" through, or CreateFromStream will not accept the result.
  int32_t count = 0;
  for (const auto& c : contexts_)
    if (written(*c)) ++count;
  zb::StreamWriteInteger(stream, count - 1);
  for (const auto& c : contexts_)
    if (written(*c)) c->WriteToStream(stream);
}

TSecurityContext* TSecurityAtom::GetContext(int32_t index) const {
  if (index < 0 || index >= ContextCount()) RaiseListIndex(index);
  return contexts_[size_t(index)].get();
}

TSecurityContext* TSecurityAtom::FindContext(std::string_view tag) const noexcept {
  for (const auto& c : contexts_)
    if (c->Tag() == tag) return c.get();
  return nullptr;
}

TSecurityContext* TSecurityAtom::CurrentContext() const noexcept {
  return current_ < 0 ? nullptr : contexts_[size_t(current_)].get();
}

void TSecurityAtom::SetCurrentContext(TSecurityContext* context) {
  int32_t index = -1;
  // A null context skips the loop and leaves -1, so it fails the same assertion as a context of
  // another atom. The assertion comes before the changing test, so a wrong context is reported
  // even during a change.
  for (int32_t i = 0; i < ContextCount() && context != nullptr; ++i)
    if (contexts_[size_t(i)].get() == context) index = i;
  zb::ZbAssert(index >= 0, kUnavailableContext);
  if (changing_ || index == current_) return;
  ChangeTo(index);
}

void TSecurityAtom::ChangeTo(int32_t index) {
  ChangingScope scope(changing_);
  // Set before the elements are told, because AtomChanged and ImpliedState read the new level
  // through CurrentContext. While the flag is up, elements that push back at this atom change
  // nothing. If an element or the handler throws, the flag is cleared but the new level stays.
  current_ = index;
  for (TSecurityElement* element : elements_) element->AtomChanged(*this);
  if (onChange_) onChange_(*this);
}

TSecurityElement* TSecurityAtom::GetElement(int32_t index) const {
  if (index < 0 || index >= ElementCount()) RaiseListIndex(index);
  return elements_[size_t(index)];
}

void TSecurityAtom::AddElement(TSecurityElement* element) {
  if (elements_.size() < kElementScanLimit) {
    for (const TSecurityElement* e : elements_)
      if (e == element) return;
  } else {
    // The set is filled once, when an element is offered to a list that already holds 16, and from
    // then on each insert goes with a push_back, so both hold the same elements. The vector
    // remains the one that gives the order, which decides who is told first and who wins a tie.
    if (elementSet_.empty()) elementSet_.insert(elements_.begin(), elements_.end());
    if (!elementSet_.insert(element).second) return;
  }
  elements_.push_back(element);
}

// ---- TElementToAtomLinks ----

TElementToAtomLink& TElementToAtomLinks::Item(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseListIndex(index);
  return *items_[size_t(index)];
}

TElementToAtomLink& TElementToAtomLinks::Add(std::unique_ptr<TElementToAtomLink> link) {
  zb::ZbAssert(link != nullptr);
  items_.push_back(std::move(link));
  // The reference stays valid when the list grows, since the vector moves only the owning pointers
  // and not the links.
  return *items_.back();
}

// ---- TSecurityElement ----

TSecurityElement::TSecurityElement(AnsiString tag, AnsiString elementType,
                                   TSecurityElementCollection* owner)
    : tag_(std::move(tag)), elementType_(std::move(elementType)), owner_(owner) {}

TSecurityElement::~TSecurityElement() = default;

std::unique_ptr<TSecurityElement> TSecurityElement::CreateFromStream(
    zb::TStream& stream, TSecurityElementCollection* owner) {
  AnsiString tag = detail::ReadTag(stream);
  AnsiString elementType = detail::ReadShortText(stream);
  auto element = std::make_unique<TSecurityElement>(std::move(tag), std::move(elementType), owner);
  element->states_.States = detail::ReadRecordArray<TElementState>(stream);
  // The element starts at its lowest state, the first of equal lowest priorities.
  const TElementStatesArray& states = element->states_.States;
  zb::ZbAssert(!states.empty());
  int32_t lowest = 0;
  // The strict comparison keeps the first of equals: priorities 128, 0, 0 give index 1.
  for (size_t i = 1; i < states.size(); ++i)
    if (states[i].Priority < states[size_t(lowest)].Priority) lowest = int32_t(i);
  element->current_ = lowest;

  int32_t linkCount = zb::StreamReadInteger(stream);
  // A negative count must not reach the unsigned conversion, where it would look huge; it skips
  // this test and the loop, and the element has no links.
  if (linkCount > 0 && uint64_t(linkCount) * kMinLinkBytes > uint64_t(stream.Remaining()))
    zb::RaiseStreamReadError();
  for (int32_t i = 0; i < linkCount; ++i) {
    AnsiString atomTag = zb::StreamReadString(stream);
    AnsiString atomType = zb::StreamReadString(stream);
    TSecurityAtom* atom = owner->Atoms()->Find(atomTag, atomType);
    zb::ZbAssert(atom != nullptr, "Can't find atom to link with");
    // Elements are listed at the atom in the order they load. A second link to the same atom does
    // not list the element twice.
    atom->AddElement(element.get());
    auto link = std::make_unique<TElementToAtomLink>();
    link->Atom = atom;
    link->Relations = detail::ReadRecordArray<TAtomElementRelation>(stream);
    element->links_.Add(std::move(link));
  }
  return element;
}

void TSecurityElement::WriteToStream(zb::TStream& stream) const {
  zb::StreamWriteString(stream, tag_);
  zb::StreamWriteString(stream, elementType_);
  // The current state is not written, so an element read back starts again at its lowest state.
  // The records go out as raw memory, which ties the stream form to the layout of TElementState
  // and TAtomElementRelation.
  zb::StreamWriteInteger(stream, StateCount());
  stream.WriteBuffer(states_.States.data(), states_.States.size() * sizeof(TElementState));
  zb::StreamWriteInteger(stream, LinkCount());
  for (const auto& link : links_) {
    zb::StreamWriteString(stream, link->Atom->Tag());
    zb::StreamWriteString(stream, link->Atom->AtomType());
    zb::StreamWriteInteger(stream, int32_t(link->Relations.size()));
    stream.WriteBuffer(link->Relations.data(),
                       link->Relations.size() * sizeof(TAtomElementRelation));
  }
}

TElementState TSecurityElement::GetState(int32_t index) const {
  zb::ZbAssert(index >= 0 && index < StateCount(), "Bad state index");
  return states_.States[size_t(index)];
}

int32_t TSecurityElement::IndexOfState(std::string_view tag) const noexcept {
  for (size_t i = 0; i < states_.States.size(); ++i)
    if (states_.States[i].Tag == tag) return int32_t(i);
  return -1;
}

void TSecurityElement::SetCurrentState(int32_t index) {
  zb::ZbAssert(index >= 0 && index < StateCount(), "Bad state index: " + std::to_string(index));
  // This test must come before the changing assertion: an atom moved by this element calls
  // AtomChanged back on it, and a request for the state just set has to pass quietly.
  if (index == current_) return;
  zb::ZbAssert(!changing_, "Recurrent try to set element's state");
  ChangingScope scope(changing_);
  current_ = index;
  const TShortStringField& tag = states_.States[size_t(index)].Tag;
  for (const auto& link : links_) {
    for (const TAtomElementRelation& relation : link->Relations) {
      if (relation.ElementStateTag == tag) {
        PropagateToAtom(*link->Atom, relation);
        // Only the first relation for the state counts on each link, even if its kind has no
        // effect; the remaining links are still served.
        break;
      }
    }
  }
}

void TSecurityElement::PropagateToAtom(TSecurityAtom& atom, const TAtomElementRelation& relation) {
  uint8_t kind = relation.ElementToAtomKind;
  zb::ZbAssert(kind <= kMaxRelationKind);
  if (kind == rkNone) return;
  TSecurityContext* target = atom.FindContext(relation.AtomContextTag.View());
  // A context the atom lacks arrives as null and is refused by SetCurrentContext, so this path
  // needs no check of its own.
  if (kind == rkUnconditional) {
    atom.SetCurrentContext(target);
    return;
  }
  zb::ZbAssert(target != nullptr);
  if (kind == rkOnlyLower) {
    // An atom at priority 250 goes down to a target of 128; one at 128 or below stays where it is.
    if (target->Priority() < atom.CurrentContext()->Priority()) atom.SetCurrentContext(target);
    return;
  }
  // Strongest: the other elements' implied contexts compete; a later one wins a tie.
  for (int32_t i = 0; i < atom.ElementCount(); ++i) {
    TSecurityElement* other = atom.GetElement(i);
    // This element's own claim is already the starting target. If that has priority 0 and two
    // others imply 128 and 250, the atom goes to the 250 context.
    if (other == this) continue;
    TSecurityContext* implied = other->ImpliedContext(atom);
    if (implied != nullptr && implied->Priority() >= target->Priority()) target = implied;
  }
  atom.SetCurrentContext(target);
}

void TSecurityElement::AtomChanged(TSecurityAtom& atom) {
  const TSecurityContext* context = atom.CurrentContext();
  for (const auto& link : links_) {
    // An element may be linked to several atoms, and only the links to the one that changed react.
    if (link->Atom != &atom) continue;
    for (const TAtomElementRelation& relation : link->Relations) {
      if (relation.AtomContextTag == context->Tag()) {
        PropagateFromAtom(atom, relation);
        break;
      }
    }
  }
}

void TSecurityElement::PropagateFromAtom(TSecurityAtom& atom,
                                         const TAtomElementRelation& relation) {
  uint8_t kind = relation.AtomToElementKind;
  zb::ZbAssert(kind <= kMaxRelationKind);
  if (kind == rkNone) return;
  // A relation that names a state the element lacks gives -1, which the range assertions of
  // SetCurrentState and GetState turn into a failure.
  int32_t target = IndexOfState(relation.ElementStateTag.View());
  if (kind == rkUnconditional) {
    SetCurrentState(target);
    return;
  }
  TElementState candidate = GetState(target);
  if (kind == rkOnlyLower) {
    if (candidate.Priority < GetState(current_).Priority) SetCurrentState(target);
    return;
  }
  // Strongest: the states the other atoms imply compete; the earlier candidate wins a tie.
  for (const auto& link : links_) {
    if (link->Atom == &atom) continue;
    TElementState implied = ImpliedState(*link->Atom);
    // Strictly greater, unlike the comparison in PropagateToAtom, so at equal priority the state
    // implied by the changed atom stays.
    if (implied.Priority > candidate.Priority) candidate = implied;
  }
  SetCurrentState(IndexOfState(candidate.Tag.View()));
}

TSecurityContext* TSecurityElement::ImpliedContext(const TSecurityAtom& atom) const {
  TSecurityContext* result = nullptr;
  const TShortStringField& state = states_.States[size_t(current_)].Tag;
  for (const auto& link : links_) {
    if (link->Atom != &atom) continue;
    for (const TAtomElementRelation& relation : link->Relations) {
      // Relations without effect are passed over and the search goes on, whereas SetCurrentState
      // stops at the first relation for the state whatever its kind. With several links to the
      // same atom the last match decides.
      if (relation.ElementStateTag == state && relation.ElementToAtomKind != rkNone) {
        result = atom.FindContext(relation.AtomContextTag.View());
        break;
      }
    }
  }
  return result;
}

TElementState TSecurityElement::ImpliedState(const TSecurityAtom& atom) const {
  const TSecurityContext* context = atom.CurrentContext();
  const TAtomElementRelation* match = nullptr;
  for (const auto& link : links_) {
    if (link->Atom != &atom) continue;
    for (const TAtomElementRelation& relation : link->Relations) {
      if (relation.AtomContextTag == context->Tag() && relation.AtomToElementKind != rkNone) {
        match = &relation;
        break;
      }
    }
  }
  // When PropagateFromAtom looks for the strongest state, each other linked atom must have a
  // relation with an effect for its current context; one without ends the change here.
  zb::ZbAssert(match != nullptr);
  return GetState(IndexOfState(match->ElementStateTag.View()));
}

}  // namespace qx
