/*
 * Reads and writes a security structure and, separately, the current level of each of its atoms.
 * In the structure form atoms come before elements, since the elements are linked into the atom
 * collection being built. The rights form carries only keys and context tags, so it is applied to
 * a structure already in memory. Both writers and the rights reader get their group limit from
 * GroupContext, which compares contexts by priority.
 */
#include "framework/security/security_collections.h"

#include "classlib/stream/dual_stream.h"
#include "framework/security/security_stream_io.h"

namespace qx {

namespace {

constexpr int32_t kStreamVersion = 1002;
// The first rights version that carries the group flag.
constexpr int32_t kGroupFlagVersion = 1002;

// The highest current context of the same atom among the group collections; the first
// found wins a tie. nullptr without groups or when no group knows the atom.
const TSecurityContext* GroupContext(const TSecurityAtom& atom, const TSecurityGroups* groups) {
  if (groups == nullptr) return nullptr;
  const TSecurityContext* best = nullptr;
  for (const TSecurityAtomCollection* group : *groups) {
    if (group == nullptr) continue;
    const TSecurityAtom* same = group->Find(atom.Tag(), atom.AtomType());
    const TSecurityContext* current = same ? same->CurrentContext() : nullptr;
    // The strict comparison keeps the earlier group on a tie: priorities 2, 5, 5 give the second
    // group's context.
    if (current != nullptr && (best == nullptr || current->Priority() > best->Priority()))
      best = current;
  }
  return best;
}

}  // namespace

// ---- TSecurityElementCollection ----

TSecurityElementCollection::TSecurityElementCollection(TSecurityAtomCollection* atoms)
    : TSecuritySortedCollection(true), atoms_(atoms) {}

std::unique_ptr<TSecurityElementCollection> TSecurityElementCollection::CreateFromStream(
    zb::TStream& stream, TSecurityAtomCollection* atoms) {
  auto elements = std::make_unique<TSecurityElementCollection>(atoms);
  int32_t count = zb::StreamReadInteger(stream);
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TSecurityElement> element =
        TSecurityElement::CreateFromStream(stream, elements.get());
    // The unique_ptr lets go only after Add has accepted the element; if Add raises on a duplicate
    // key, the element is still freed here, exactly once.
    elements->Add(element.get());
    element.release();
  }
  return elements;
}

void TSecurityElementCollection::WriteToStream(zb::TStream& stream) const {
  zb::StreamWriteInteger(stream, Count());
  for (int32_t i = 0; i < Count(); ++i) Item(i)->WriteToStream(stream);
}

// ---- TSecurityAtomCollection ----

TSecurityAtomCollection::TSecurityAtomCollection(bool ownsAtoms)
    : TSecuritySortedCollection(ownsAtoms),
      elements_(std::make_unique<TSecurityElementCollection>(this)) {}

TSecurityAtomCollection::~TSecurityAtomCollection() {
  // The elements point into the atoms: they go first.
  elements_.reset();
  // Frees the atoms only when the collection owns them; otherwise it just forgets them.
  Clear();
}

std::unique_ptr<TSecurityAtomCollection> TSecurityAtomCollection::CreateFromStream(
    zb::TStream& stream, bool ownsAtoms) {
  auto atoms = std::make_unique<TSecurityAtomCollection>(ownsAtoms);
  zb::ZbAssert(zb::StreamReadInteger(stream) > 1000, "Wrong stream format");
  int32_t count = zb::StreamReadInteger(stream);
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TSecurityAtom> atom = TSecurityAtom::CreateFromStream(stream, atoms.get());
    atoms->Add(atom.get());
    atom.release();
  }
  // Replaces the empty collection made by the constructor. It has to wait until the atoms are in
  // place, because the elements are linked to them.
  atoms->elements_ = TSecurityElementCollection::CreateFromStream(stream, atoms.get());
  return atoms;
}

void TSecurityAtomCollection::WriteToStream(zb::TStream& stream,
                                            const TSecurityGroups* groups) const {
  zb::StreamWriteInteger(stream, kStreamVersion);
  zb::StreamWriteInteger(stream, Count());
  for (int32_t i = 0; i < Count(); ++i) {
    const TSecurityAtom* atom = Item(i);
    // The group context is passed as a limit for the atom's own writer; nullptr means no limit.
    atom->WriteToStream(stream, GroupContext(*atom, groups));
  }
  elements_->WriteToStream(stream);
}

void TSecurityAtomCollection::WriteCurrentContexts(zb::TStream& stream,
                                                   const TSecurityGroups* groups) const {
  zb::StreamWriteInteger(stream, kStreamVersion);
  // Stores the highest index rather than the count: three atoms write 2 and an empty collection
  // writes -1, which the reader turns back into 0.
  zb::StreamWriteInteger(stream, Count() - 1);
  for (int32_t i = 0; i < Count(); ++i) {
    const TSecurityAtom* atom = Item(i);
    const TSecurityContext* level = atom->CurrentContext();
    // Every atom must have a current context before its rights are written; the version and count
    // are already in the stream when this fails.
    zb::ZbAssert(level != nullptr);
    if (const TSecurityContext* group = GroupContext(*atom, groups)) {
      // The group's context belongs to another atom object, so its tag is looked up in this atom.
      // If the tag is missing here, the atom's own level is written unchanged.
      const TSecurityContext* own = atom->FindContext(group->Tag());
      if (own != nullptr && own->Priority() < level->Priority()) level = own;
    }
    zb::StreamWriteString(stream, atom->AtomType());
    zb::StreamWriteString(stream, atom->Tag());
    zb::StreamWriteByte(stream, level->GroupFlag() ? 1 : 0);
    zb::StreamWriteString(stream, level->Tag());
  }
}

void TSecurityAtomCollection::ReadCurrentContexts(zb::TStream& stream,
                                                  const TSecurityGroups* groups) {
  int32_t version = zb::StreamReadInteger(stream);
  zb::ZbAssert(version > 1000, "Old stream version");
  // Widened before adding 1, so the largest stored Integer does not overflow; -1 gives no entries.
  int64_t count = int64_t(zb::StreamReadInteger(stream)) + 1;
  for (int64_t i = 0; i < count; ++i) {
    AnsiString atomType = zb::StreamReadString(stream);
    AnsiString tag = zb::StreamReadString(stream);
    // A version 1001 entry has no flag byte; reading one would eat into the context tag and shift
    // everything after it.
    bool groupFlag = version >= kGroupFlagVersion ? zb::StreamReadByte(stream) != 0 : false;
    AnsiString contextTag = zb::StreamReadString(stream);
    TSecurityAtom* atom = Find(tag, atomType);
    // Skipped only after all the entry's fields are read, so the stream stands at the next entry.
    if (atom == nullptr) continue;
    TSecurityContext* level = atom->FindContext(contextTag);
    // A stored tag the atom lacks gives "N" whether or not groups are given.
    if (level != nullptr) {
      const TSecurityContext* group = GroupContext(*atom, groups);
      // Lowers the level and never raises it: stored priority 5 with group priority 3 takes the
      // group's tag, stored 2 stays. If the atom lacks that tag the result is nullptr and "N" is
      // used below, unlike in WriteCurrentContexts, which keeps the atom's own level.
      if (group != nullptr && group->Priority() < level->Priority())
        level = atom->FindContext(group->Tag());
    }
    if (level == nullptr) level = atom->FindContext("N");
    atom->SetCurrentContext(level);
    // The flag goes to the context finally chosen, even when that is the group's level or "N"
    // instead of the stored one.
    level->SetGroup(groupFlag);
  }
}

}  // namespace qx
