/*
 * Keeps an account's rights as six named groups of tagged entries, each entry holding a state
 * letter and a flag, and answers whether an element, client or record is allowed.
 * TqxSecAccountRights owns the groups and finds them by name or by a group letter. TqxSecElements
 * does the storing, searching and streaming; the field and record groups supply richer entries
 * through NewStateInfo. Each class streams its base part first, and reading must follow the
 * written order exactly.
 */
#include "framework/accounts/account_rights.h"

#include <string>

namespace qx {

using zb::Ref;

// ---- state infos

void TqxSecStateInfo::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteByte(uint8_t(state_));
  stream.WriteBoolean(flag_);
}

// Reads the same fields whatever the revision, in the order of WriteSelfToStream: base part, one
// byte for the state letter, then the flag. A change to one method needs the same change in the
// other.
void TqxSecStateInfo::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  state_ = char(stream.ReadByte());
  flag_ = stream.ReadBoolean();
}

void TqxSecFieldInfo::WriteSelfToStream(zb::IQxDualStream& stream) {
  TqxSecStateInfo::WriteSelfToStream(stream);
  stream.WriteShortString(fieldText_);
  stream.WriteInteger(fieldNumber_);
}

void TqxSecFieldInfo::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TqxSecStateInfo::ReadSelfFromStream(stream, revision);
  fieldText_ = stream.ReadShortString();
  fieldNumber_ = stream.ReadInteger();
}

// The second text goes out as a full string because RecordAllowed keeps a comma list in it, which
// can outgrow a short string's single length byte. The first text has that limit.
void TqxSecRecordInfo::WriteSelfToStream(zb::IQxDualStream& stream) {
  TqxSecStateInfo::WriteSelfToStream(stream);
  stream.WriteInteger(recordNumber_);
  stream.WriteShortString(recordText1_);
  stream.WriteString(recordText2_);
}

void TqxSecRecordInfo::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TqxSecStateInfo::ReadSelfFromStream(stream, revision);
  recordNumber_ = stream.ReadInteger();
  recordText1_ = stream.ReadShortString();
  recordText2_ = stream.ReadString();
}

// ---- groups

void TqxSecElements::DoOnConstruction() {
  zb::TzbNamedObject::DoOnConstruction();
  elements_ = zb::TzbStringList::Create(false);
}

// The rights name is the owning collection's name; a group that has no owner yet answers an empty
// string.
AnsiString TqxSecElements::GetRightsName() {
  Ref<zb::IzbCollection> owner = GetOwner();
  return owner ? owner->GetName() : AnsiString();
}

// Decides the entry class of the group. The field and record groups replace it, and both adding
// and reading from a stream depend on it to get entries that can hold their extra data.
Ref<TqxSecStateInfo> TqxSecElements::NewStateInfo() { return zb::Construct<TqxSecStateInfo>(); }

int32_t TqxSecElements::AddInfo(const AnsiString& tag, const Ref<TqxSecStateInfo>& info) {
  return elements_->AddObject(tag, Ref<zb::IInterface>(info));
}

// Appends without looking for the tag first; SetState does that search before it calls here.
int32_t TqxSecElements::AddElement(const AnsiString& tag) {
  int32_t index = AddInfo(tag, NewStateInfo());
  modified_ = true;
  return index;
}

void TqxSecElements::SetStateByIndex(int32_t index, char state, bool flag) {
  Ref<IqxSecStateInfo> info = GetStateInfo(index);
  // The comparison must precede the two setters, since the old values are gone afterwards. Setting
  // equal values leaves modified_ as it was, and a change never clears it.
  if (info->GetState() != state || info->GetStateFlag() != flag) modified_ = true;
  info->SetState(state);
  info->SetStateFlag(flag);
}

Ref<IqxSecStateInfo> TqxSecElements::GetStateInfo(int32_t index) {
  return zb::As<IqxSecStateInfo>(elements_->GetObject(index));
}

// Gives nullptr both for an unknown tag and for an object of another class, so GetState answers
// MissingState() in either case.
TqxSecStateInfo* TqxSecElements::FindInfo(const AnsiString& tag) {
  int32_t index = elements_->IndexOf(tag);
  if (index < 0) return nullptr;
  // The list holds the info, so the borrowed pointer outlives this call.
  return dynamic_cast<TqxSecStateInfo*>(elements_->GetObject(index).get());
}

Ref<IqxSecStateInfo> TqxSecElements::FindStateInfo(const AnsiString& tag) {
  int32_t index = elements_->IndexOf(tag);
  return index < 0 ? nullptr : GetStateInfo(index);
}

char TqxSecElements::GetState(const AnsiString& tag) {
  TqxSecStateInfo* info = FindInfo(tag);
  return info ? info->GetState() : MissingState();
}

// Creates the entry when the tag is new, so a caller need not add it beforehand. The index from
// the search or from AddElement is then used directly, without a second search.
void TqxSecElements::SetState(const AnsiString& tag, char state, bool flag) {
  int32_t index = elements_->IndexOf(tag);
  if (index < 0) index = AddElement(tag);
  SetStateByIndex(index, state, flag);
}

// Layout: base part, group name, entry count, then for each entry its tag followed by the entry
// itself. The tag comes first because the reader needs it to create the entry before the entry can
// read its own data.
void TqxSecElements::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbNamedObject::WriteSelfToStream(stream);
  stream.WriteShortString(GetName());
  int32_t count = elements_->GetCount();
  stream.WriteInteger(count);
  for (int32_t i = 0; i < count; ++i) {
    stream.WriteShortString(elements_->Get(i));
    zb::As<zb::IzbInterfacedObject>(elements_->GetObject(i))->WriteToStream(stream);
  }
}

void TqxSecElements::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbNamedObject::ReadSelfFromStream(stream, revision);
  SetName(stream.ReadShortString());
  // A tag takes at least its length byte, the info's revision byte, state and flag.
  int32_t count = zb::detail::ReadCount(stream, 4);
  for (int32_t i = 0; i < count; ++i) {
    AnsiString tag = stream.ReadShortString();
    // Going through AddElement lets the group create its own entry class, such as
    // TqxSecRecordInfo, which then reads exactly the fields its counterpart wrote. A plain entry
    // would leave the extra fields unread and shift everything after them.
    int32_t index = AddElement(tag);
    zb::As<zb::IzbInterfacedObject>(elements_->GetObject(index))->ReadFromStream(stream);
  }
}

void TqxSecClients::DoOnConstruction() {
  TqxSecElements::DoOnConstruction();
  SetName("Clients");
}

// The tag is the plain decimal number, so client 12 is looked up as "12". Only the letter 'Y'
// allows; a client without an entry gets whatever MissingState() answers, compared in the same
// way.
bool TqxSecClients::ClientAllowed(int32_t clientNumber) {
  return GetState(std::to_string(clientNumber)) == 'Y';
}

void TqxSecFields::DoOnConstruction() {
  TqxSecElements::DoOnConstruction();
  SetName("Fields");
}

Ref<TqxSecStateInfo> TqxSecFields::NewStateInfo() { return zb::Construct<TqxSecFieldInfo>(); }

// Unlike the base method, adding an entry here does not set modified_; SetStateByIndex still sets
// it when a state or flag changes. TqxSecRecords does the same.
int32_t TqxSecFields::AddElement(const AnsiString& tag) { return AddInfo(tag, NewStateInfo()); }

Ref<IqxSecFieldInfo> TqxSecFields::GetFieldInfo(int32_t index) {
  return zb::As<IqxSecFieldInfo>(GetStateInfo(index));
}

// Field entries are tagged "table.field". The result is null when there is no such entry, so
// callers must test it.
Ref<IqxSecFieldInfo> TqxSecFields::FindField(const AnsiString& table, const AnsiString& field) {
  return zb::Supports<IqxSecFieldInfo>(FindStateInfo(table + "." + field));
}

void TqxSecRecords::DoOnConstruction() {
  TqxSecElements::DoOnConstruction();
  SetName("Records");
}

Ref<TqxSecStateInfo> TqxSecRecords::NewStateInfo() { return zb::Construct<TqxSecRecordInfo>(); }

int32_t TqxSecRecords::AddElement(const AnsiString& tag) { return AddInfo(tag, NewStateInfo()); }

Ref<IqxSecRecordInfo> TqxSecRecords::GetRecordInfo(int32_t index) {
  return zb::As<IqxSecRecordInfo>(GetStateInfo(index));
}

// An entry's state says how to read its list: with 'Y' only the listed records are allowed, with
// 'N' all but the listed ones. For client 12 and level "CO" the tag is "C:12:CO"; with the list
// "5,17", record 17 passes under 'Y' and fails under 'N', and record 7 the other way round. A
// state that is neither letter allows nothing.
bool TqxSecRecords::RecordAllowed(int32_t clientNumber, const AnsiString& levelCode,
                                  int32_t recordNumber) {
  Ref<IqxSecRecordInfo> info = zb::Supports<IqxSecRecordInfo>(
      FindStateInfo("C:" + std::to_string(clientNumber) + ":" + levelCode));
  // Without an entry for this client and level there is no restriction.
  if (!info) return true;
  const AnsiString list = info->GetRecordText2();
  const AnsiString number = std::to_string(recordNumber);
  bool listed = false;
  // Compares whole pieces between commas, so 17 does not match "170"; a blank after a comma would
  // prevent a match. The last piece runs to the end of the text, after which start passes the size
  // and the loop ends. An empty list gives one empty piece, which matches no number.
  for (size_t start = 0; start <= list.size() && !listed;) {
    size_t end = list.find(',', start);
    if (end == AnsiString::npos) end = list.size();
    listed = list.compare(start, end - start, number) == 0;
    start = end + 1;
  }
  return info->GetState() == (listed ? 'Y' : 'N');
}

// This and the four methods below differ only in the level code, which must equal the last part of
// the stored tag.
bool TqxSecRecords::CompanyAllowed(int32_t client, int32_t record) {
  return RecordAllowed(client, "CO", record);
}
bool TqxSecRecords::DivisionAllowed(int32_t client, int32_t record) {
  return RecordAllowed(client, "DV", record);
}
bool TqxSecRecords::BranchAllowed(int32_t client, int32_t record) {
  return RecordAllowed(client, "BR", record);
}
bool TqxSecRecords::DepartmentAllowed(int32_t client, int32_t record) {
  return RecordAllowed(client, "DP", record);
}
bool TqxSecRecords::TeamAllowed(int32_t client, int32_t record) {
  return RecordAllowed(client, "TM", record);
}

// ---- rights

Ref<TqxSecAccountRights> TqxSecAccountRights::Create(const AnsiString& name) {
  Ref<TqxSecAccountRights> rights = zb::Construct<TqxSecAccountRights>();
  rights->SetName(name);
  return rights;
}

// Builds the fixed set of groups, so the getters find each one on a new object. SetOwner attaches
// a group to this collection, and the names must match those the getters ask for; the last three
// groups name themselves during their own construction.
void TqxSecAccountRights::DoOnConstruction() {
  zb::TzbCollection::DoOnConstruction();
  Ref<zb::IzbCollection> self(this);
  for (const char* name : {"Menus", "Screens", "Functions"}) {
    Ref<TqxSecElements> group = zb::Construct<TqxSecElements>();
    group->SetName(name);
    group->SetOwner(self);
  }
  zb::Construct<TqxSecClients>()->SetOwner(self);
  zb::Construct<TqxSecFields>()->SetOwner(self);
  zb::Construct<TqxSecRecords>()->SetOwner(self);
}

Ref<IqxSecElements> TqxSecAccountRights::GetMenus() { return Group<IqxSecElements>("Menus"); }
Ref<IqxSecElements> TqxSecAccountRights::GetScreens() { return Group<IqxSecElements>("Screens"); }
Ref<IqxSecElements> TqxSecAccountRights::GetFunctions() {
  return Group<IqxSecElements>("Functions");
}
Ref<IqxSecClients> TqxSecAccountRights::GetClients() { return Group<IqxSecClients>("Clients"); }
Ref<IqxSecFields> TqxSecAccountRights::GetFields() { return Group<IqxSecFields>("Fields"); }
Ref<IqxSecRecords> TqxSecAccountRights::GetRecords() { return Group<IqxSecRecords>("Records"); }

// Clients have no letter here and are reached through GetClients only. 'F' stands for functions
// and 'T' for fields; an unknown letter gives null, which both callers test.
Ref<IqxSecElements> TqxSecAccountRights::GroupByLetter(char group) {
  switch (group) {
    case 'M':
      return GetMenus();
    case 'S':
      return GetScreens();
    case 'F':
      return GetFunctions();
    case 'T':
      return GetFields();
    case 'R':
      return GetRecords();
    default:
      return nullptr;
  }
}

// An unknown group letter answers 'N', whereas a missing tag in a known group answers that group's
// MissingState().
char TqxSecAccountRights::GetElementState(char group, const AnsiString& tag) {
  Ref<IqxSecElements> elements = GroupByLetter(group);
  return elements ? elements->GetState(tag) : 'N';
}

void TqxSecAccountRights::SetElementState(char group, const AnsiString& tag, char state,
                                          bool flag) {
  // A letter without a group is ignored silently, and nothing is stored.
  if (Ref<IqxSecElements> elements = GroupByLetter(group)) elements->SetState(tag, state, flag);
}

// The collection part goes first, then the account's name and the flag byte; ReadSelfFromStream
// takes them back in that order.
void TqxSecAccountRights::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbCollection::WriteSelfToStream(stream);
  stream.WriteShortString(GetName());
  stream.WriteByte(flag_);
}

void TqxSecAccountRights::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbCollection::ReadSelfFromStream(stream, revision);
  SetName(stream.ReadShortString());
  flag_ = stream.ReadByte();
}

}  // namespace qx
