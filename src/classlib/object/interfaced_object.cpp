/*
 * Implements the root of the object model: class references, the link to an owning collection, and
 * streaming. The owner link is not counted, so readers turn it into a counted reference under a
 * mutex chosen by the object's address. Clone writes the object behind its type ID, builds a new
 * one from its class reference and reads the data back. The helpers at the end bound nesting depth
 * and item counts while reading.
 */
#include "classlib/object/interfaced_object.h"

#include <mutex>

#include "classlib/object/collection.h"

namespace zb {

Ref<IzbInterfacedObject> ClassInfo::Create() const { return create(); }

bool ClassInfo::InheritsFrom(const ClassInfo& base) const noexcept {
  for (const ClassInfo* c = this; c != nullptr; c = c->parent)
    if (c == &base) return true;
  return false;
}

const ClassInfo& TzbInterfacedObject::ClassType() noexcept {
  // Written out by hand because ZB_CLASS needs a parent; the null parent ends the walk in
  // InheritsFrom.
  static const ClassInfo info{"TzbInterfacedObject", nullptr, &TzbInterfacedObject::TypeID,
                              &detail::CreateInstance<TzbInterfacedObject>,
                              &TzbInterfacedObject::ClassSupports};
  return info;
}

namespace {
// Readers of the owner pointer and the collection that clears it (also from its
// destructor) meet on one of these, so a reader never touches a collection that has
// already been freed: it either sees the pointer cleared or finds the count at 0.
std::mutex& OwnerStripe(const void* object) noexcept {
  static std::mutex stripes[64];
  // The low four bits are dropped because alignment makes them vary little. Addresses 0x1230 and
  // 0x1630 both give stripe 35; sharing only makes them wait for each other.
  return stripes[(reinterpret_cast<uintptr_t>(object) >> 4) % 64];
}
}  // namespace

void TzbInterfacedObject::StoreOwner(TzbCollection* owner) noexcept {
  std::lock_guard<std::mutex> guard(OwnerStripe(this));
  owner_.store(owner, std::memory_order_release);
}

Ref<IzbCollection> TzbInterfacedObject::GetOwner() {
  std::lock_guard<std::mutex> guard(OwnerStripe(this));
  TzbCollection* owner = owner_.load(std::memory_order_acquire);
  // TryAddRef fails once the count is 0, so a collection being destroyed counts as no owner.
  if (owner == nullptr || !owner->TryAddRef()) return nullptr;
  return Ref<IzbCollection>::Adopt(static_cast<IzbCollection*>(owner));
}

Ref<TzbCollection> TzbInterfacedObject::OwnerCollection() {
  // Unowned objects leave without locking. The pointer is loaded again below because it may change
  // before the mutex is held.
  if (owner_.load(std::memory_order_acquire) == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(OwnerStripe(this));
  TzbCollection* owner = owner_.load(std::memory_order_acquire);
  if (owner == nullptr || !owner->TryAddRef()) return nullptr;
  return Ref<TzbCollection>::Adopt(owner);
}

void TzbInterfacedObject::SetOwner(const Ref<IzbCollection>& owner) {
  TzbInterfacedObject* target = owner ? owner->GetImplementation() : nullptr;
  TzbCollection* old = OwnerPointer();
  if (owner && target == old) return;
  if (!owner && old == nullptr) return;
  Ref<IzbInterfacedObject> self(this);  // removal from the old owner may drop its last reference
  // Removal must come first: AddChild hands a child that still has another owner back to SetOwner.
  // If AddChild then refuses the name, the object stays unowned.
  if (Ref<IzbCollection> oldOwner = GetOwner()) oldOwner->RemoveChild(self);
  if (owner) owner->AddChild(self);
}

void TzbInterfacedObject::WriteToStream(IQxDualStream& stream) {
  stream.WriteByte(Revision());
  WriteSelfToStream(stream);
}

void TzbInterfacedObject::ReadFromStream(IQxDualStream& stream) {
  uint8_t revision = stream.ReadByte();
  ReadSelfFromStream(stream, revision);
}

void TzbInterfacedObject::WriteSelfToStream(IQxDualStream&) {}

void TzbInterfacedObject::ReadSelfFromStream(IQxDualStream&, uint8_t) {}

Ref<IQxDualStream> TzbInterfacedObject::GetAsStream() {
  Ref<IQxDualStream> stream = TQxDualStreamHolder::Create(-1, false);
  // Must match the ReadString in CheckStoredTypeID; collections write their children's type IDs as
  // short strings instead.
  stream->WriteString(GetTypeID());
  WriteToStream(*stream);
  return stream;
}

void TzbInterfacedObject::CheckStoredTypeID(IQxDualStream& stream) {
  stream.SetPosition(0);
  AnsiString stored = stream.ReadString();
  AnsiString own = GetTypeID();
  if (stored != own)
    throw Exception("Stream data and object are not compatible. Expected \"" + own + "\" but \"" +
                    stored + "\" met");
}

void TzbInterfacedObject::SetAsStream(IQxDualStream& stream) {
  CheckStoredTypeID(stream);
  ReadFromStream(stream);
}

Ref<IzbInterfacedObject> TzbInterfacedObject::Clone() {
  Ref<IQxDualStream> stream = GetAsStream();
  // The class reference gives the run-time class. The owner is not streamed, so the copy starts
  // without one.
  Ref<IzbInterfacedObject> copy = GetClass().Create();
  copy->SetAsStream(*stream);
  return copy;
}

namespace detail {
namespace {
// Per thread, so reads running in parallel do not add to each other's depth.
thread_local int g_objectDepth = 0;
}

ObjectNestingGuard::ObjectNestingGuard() {
  if (++g_objectDepth > kMaxDepth) {
    // The destructor does not run when the constructor throws, so the count is taken back here.
    // Level 256 passes, level 257 raises.
    --g_objectDepth;
    RaiseStreamReadError();
  }
}

ObjectNestingGuard::~ObjectNestingGuard() { --g_objectDepth; }

int64_t BytesLeft(IQxDualStream& stream) {
  int64_t left = int64_t(stream.Size()) - stream.Position();
  return left < 0 ? 0 : left;
}

int32_t ReadCount(IQxDualStream& stream, int32_t minItemBytes) {
  int32_t n = stream.ReadInteger();
  // The product is 64-bit: 2000000000 items of 2 bytes would overflow an int32 and could pass the
  // check.
  if (n < 0 || int64_t(n) * minItemBytes > BytesLeft(stream)) RaiseStreamReadError();
  return n;
}
}  // namespace detail

}  // namespace zb
