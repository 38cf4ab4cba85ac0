/*
 * Gives a new flag description the domain of the current user and moves its contents to and from a
 * stream. Reading replaces the domain set at construction, so a received flag shows the sender's
 * domain, not the reader's.
 */
#include "framework/values/global_flag_info.h"

#include "classlib/stream/dual_stream.h"
#include "framework/core/context.h"

namespace qx {

void TqxGlobalFlagInfo::DoOnConstruction() {
  zb::TzbNamedObject::DoOnConstruction();
  // The domain of the user the flag is created for; none on a thread without an account.
  zb::Ref<IqxContext> context = Context();
  // Either step may give null, so both are tested before use and the domain falls back to empty.
  zb::Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  domain_ = account ? account->GetDomain() : AnsiString();
}

void TqxGlobalFlagInfo::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbNamedObject::WriteSelfToStream(stream);
  stream.WriteShortString(GetName());
  stream.WriteShortString(text1_);
  stream.WriteShortString(text2_);
  stream.WriteShortString(domain_);
  stream.WriteShortString(text3_);
  stream.WriteShortString(text4_);
  stream.WriteDouble(flagTime_);
}

void TqxGlobalFlagInfo::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbNamedObject::ReadSelfFromStream(stream, revision);
  // The name lives in the base object, so it goes through SetName; the reads follow the write
  // order exactly.
  SetName(stream.ReadShortString());
  text1_ = stream.ReadShortString();
  text2_ = stream.ReadShortString();
  domain_ = stream.ReadShortString();
  text3_ = stream.ReadShortString();
  text4_ = stream.ReadShortString();
  flagTime_ = stream.ReadDouble();
}

}  // namespace qx
