#pragma once
// The rights of an account (type ID "SecAccountRights"): six groups of secured elements
// ("Menus", "Screens", "Functions", "Clients", "Fields", "Records"), each mapping an element
// tag to a state character ('N', 'R', 'Y') with a flag, and each with its own answer for a
// tag it does not list.

#include <cstdint>

#include "classlib/object/collection.h"
#include "classlib/object/string_list.h"

namespace qx {

using zb::AnsiString;

class IqxSecStateInfo : public virtual zb::IInterface {
 public:
  ZB_IID("{ECD06E42-92EE-4EF5-9325-1A99E355E239}");
  virtual char GetState() = 0;
  virtual bool GetStateFlag() = 0;
  virtual void SetState(char state) = 0;
  virtual void SetStateFlag(bool flag) = 0;
};

class IqxSecFieldInfo : public virtual IqxSecStateInfo {
 public:
  ZB_IID("{E0F9B49D-6A5F-4063-BD74-5EBD5B07C1C6}");
  virtual AnsiString GetFieldText() = 0;
  virtual int32_t GetFieldNumber() = 0;
  virtual void SetFieldText(const AnsiString& text) = 0;
  virtual void SetFieldNumber(int32_t number) = 0;
};

class IqxSecRecordInfo : public virtual IqxSecStateInfo {
 public:
  ZB_IID("{1B0CBF6E-8909-4B25-A3F9-579EA7CC37A1}");
  virtual uint8_t GetRecordFlag() = 0;
  virtual int32_t GetRecordNumber() = 0;
  virtual AnsiString GetRecordText1() = 0;
  // The comma-separated record numbers that the state applies to.
  virtual AnsiString GetRecordText2() = 0;
  virtual void SetRecordFlag(uint8_t flag) = 0;
  virtual void SetRecordNumber(int32_t number) = 0;
  virtual void SetRecordText1(const AnsiString& text) = 0;
  virtual void SetRecordText2(const AnsiString& text) = 0;
};

class IqxSecElements : public virtual zb::IInterface {
 public:
  ZB_IID("{738323A5-3C9F-4481-8E49-460B260F6E89}");
  // The name of the rights object that owns the group ("" when unowned).
  virtual AnsiString GetRightsName() = 0;
  virtual int32_t Count() = 0;
  virtual void ClearModified() = 0;
  virtual bool GetModified() = 0;
  virtual void Clear() = 0;
  // New tags are appended until Sort.
  virtual void Unsort() = 0;
  virtual void Sort() = 0;
  // Adds the tag with a new state info of the group's class (state 0, flag false); a tag
  // the group holds already is the string list's duplicate error.
  virtual int32_t AddElement(const AnsiString& tag) = 0;
  virtual int32_t IndexOfElement(const AnsiString& tag) = 0;
  virtual AnsiString GetElementName(int32_t index) = 0;
  // Modified := true when the state or the flag differs from the stored one.
  virtual void SetStateByIndex(int32_t index, char state, bool flag) = 0;
  virtual zb::Ref<IqxSecStateInfo> GetStateInfo(int32_t index) = 0;
  virtual zb::Ref<IqxSecStateInfo> FindStateInfo(const AnsiString& tag) = 0;
  // The stored state, or the group's answer for a missing tag.
  virtual char GetState(const AnsiString& tag) = 0;
  // Adds the tag when missing, then SetStateByIndex.
  virtual void SetState(const AnsiString& tag, char state, bool flag) = 0;
};

class IqxSecClients : public virtual IqxSecElements {
 public:
  ZB_IID("{15CA8F19-B295-4E63-B158-69A03B9D7B19}");
  // The tag of the number in decimal holds 'Y'.
  virtual bool ClientAllowed(int32_t clientNumber) = 0;
};

class IqxSecFields : public virtual IqxSecElements {
 public:
  ZB_IID("{504A4608-9914-47CF-9E2F-9FAD001FCD95}");
  virtual zb::Ref<IqxSecFieldInfo> GetFieldInfo(int32_t index) = 0;
  // The info under "<table>.<field>", or nil.
  virtual zb::Ref<IqxSecFieldInfo> FindField(const AnsiString& table, const AnsiString& field) = 0;
};

class IqxSecRecords : public virtual IqxSecElements {
 public:
  ZB_IID("{DC23DD70-153E-46D1-AFCA-25566FF207B1}");
  virtual zb::Ref<IqxSecRecordInfo> GetRecordInfo(int32_t index) = 0;
  virtual bool CompanyAllowed(int32_t clientNumber, int32_t recordNumber) = 0;
  virtual bool DivisionAllowed(int32_t clientNumber, int32_t recordNumber) = 0;
  virtual bool BranchAllowed(int32_t clientNumber, int32_t recordNumber) = 0;
  virtual bool DepartmentAllowed(int32_t clientNumber, int32_t recordNumber) = 0;
  virtual bool TeamAllowed(int32_t clientNumber, int32_t recordNumber) = 0;
  // Tag "C:<client>:<level>"; no such tag: allowed; else allowed when the record number is
  // listed and the state is 'Y', or not listed and the state is 'N'.
  virtual bool RecordAllowed(int32_t clientNumber, const AnsiString& levelCode,
                             int32_t recordNumber) = 0;
};

class IqxSecAccountRights : public virtual zb::IInterface {
 public:
  ZB_IID("{62DB9B90-9526-4B52-9438-ACFAE7C186D4}");
  virtual AnsiString GetName() = 0;
  virtual uint8_t GetFlag() = 0;
  // Each group getter gives nil when the rights hold no child of that name.
  virtual zb::Ref<IqxSecElements> GetMenus() = 0;
  virtual zb::Ref<IqxSecElements> GetScreens() = 0;
  virtual zb::Ref<IqxSecElements> GetFunctions() = 0;
  virtual zb::Ref<IqxSecClients> GetClients() = 0;
  virtual zb::Ref<IqxSecFields> GetFields() = 0;
  virtual zb::Ref<IqxSecRecords> GetRecords() = 0;
  // Group letters (case counts): 'M' Menus, 'S' Screens, 'F' Functions, 'T' Fields,
  // 'R' Records. Any other letter selects no group: 'N' / nothing.
  virtual char GetElementState(char group, const AnsiString& tag) = 0;
  virtual void SetElementState(char group, const AnsiString& tag, char state, bool flag) = 0;
};

// A state with a flag. Own data: Byte State, Boolean StateFlag. Not registered with the
// object factory: groups write and read it by its plain form only.
class TqxSecStateInfo : public zb::TzbInterfacedObject, public virtual IqxSecStateInfo {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxSecStateInfo)
  ZB_CLASS(TqxSecStateInfo, zb::TzbInterfacedObject, zb::TzbInterfacedObject::TypeID())
 public:
  char GetState() override { return state_; }
  bool GetStateFlag() override { return flag_; }
  void SetState(char state) override { state_ = state; }
  void SetStateFlag(bool flag) override { flag_ = flag; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  char state_ = 0;
  bool flag_ = false;
};

// A field's state. Own data: the state info's, ShortString FieldText, Integer FieldNumber.
class TqxSecFieldInfo : public TqxSecStateInfo, public virtual IqxSecFieldInfo {
  ZB_INTERFACES(TqxSecStateInfo, IqxSecFieldInfo)
  ZB_CLASS(TqxSecFieldInfo, TqxSecStateInfo, TqxSecStateInfo::TypeID())
 public:
  AnsiString GetFieldText() override { return fieldText_; }
  int32_t GetFieldNumber() override { return fieldNumber_; }
  void SetFieldText(const AnsiString& text) override { fieldText_ = text; }
  void SetFieldNumber(int32_t number) override { fieldNumber_ = number; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  AnsiString fieldText_;
  int32_t fieldNumber_ = 0;
};

// A record set's state. Own data: the state info's, Integer RecordNumber, ShortString
// RecordText1, String RecordText2 (RecordFlag is not streamed).
class TqxSecRecordInfo : public TqxSecStateInfo, public virtual IqxSecRecordInfo {
  ZB_INTERFACES(TqxSecStateInfo, IqxSecRecordInfo)
  ZB_CLASS(TqxSecRecordInfo, TqxSecStateInfo, TqxSecStateInfo::TypeID())
 public:
  uint8_t GetRecordFlag() override { return recordFlag_; }
  int32_t GetRecordNumber() override { return recordNumber_; }
  AnsiString GetRecordText1() override { return recordText1_; }
  AnsiString GetRecordText2() override { return recordText2_; }
  void SetRecordFlag(uint8_t flag) override { recordFlag_ = flag; }
  void SetRecordNumber(int32_t number) override { recordNumber_ = number; }
  void SetRecordText1(const AnsiString& text) override { recordText1_ = text; }
  void SetRecordText2(const AnsiString& text) override { recordText2_ = text; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  uint8_t recordFlag_ = 0;
  int32_t recordNumber_ = 0;
  AnsiString recordText1_;
  AnsiString recordText2_;
};

// One group of element tags, kept in a sorted string list without a lock (tags compared
// without regard to case; a duplicate is an error). No locks: a rights object is filled
// once and then only read. Own data: ShortString name, Integer tag count, then per tag a
// ShortString tag and the info's plain form. Reading adds to the tags already held.
class TqxSecElements : public zb::TzbNamedObject, public virtual IqxSecElements {
  ZB_INTERFACES(zb::TzbNamedObject, IqxSecElements)
  ZB_CLASS(TqxSecElements, zb::TzbNamedObject, "SecARElements")
 public:
  void DoOnConstruction() override;

  AnsiString GetRightsName() override;
  int32_t Count() override { return elements_->GetCount(); }
  void ClearModified() override { modified_ = false; }
  bool GetModified() override { return modified_; }
  void Clear() override { elements_->Clear(); }
  void Unsort() override { elements_->SetSorted(false); }
  void Sort() override { elements_->SetSorted(true); }
  int32_t AddElement(const AnsiString& tag) override;
  int32_t IndexOfElement(const AnsiString& tag) override { return elements_->IndexOf(tag); }
  AnsiString GetElementName(int32_t index) override { return elements_->Get(index); }
  void SetStateByIndex(int32_t index, char state, bool flag) override;
  zb::Ref<IqxSecStateInfo> GetStateInfo(int32_t index) override;
  zb::Ref<IqxSecStateInfo> FindStateInfo(const AnsiString& tag) override;
  char GetState(const AnsiString& tag) override;
  void SetState(const AnsiString& tag, char state, bool flag) override;

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;
  // The state info of a new tag.
  virtual zb::Ref<TqxSecStateInfo> NewStateInfo();
  // The answer for a tag the group does not list.
  virtual char MissingState() const { return 'N'; }
  // The info of the tag, or nullptr; borrowed (the list holds it).
  TqxSecStateInfo* FindInfo(const AnsiString& tag);
  // Adds a tag with `info` and returns its index.
  int32_t AddInfo(const AnsiString& tag, const zb::Ref<TqxSecStateInfo>& info);

  bool modified_ = false;

 private:
  zb::Ref<zb::TzbStringList> elements_;
};

class TqxSecClients : public TqxSecElements, public virtual IqxSecClients {
  ZB_INTERFACES(TqxSecElements, IqxSecClients)
  ZB_CLASS(TqxSecClients, TqxSecElements, "SecARElementsClients")
 public:
  void DoOnConstruction() override;
  bool ClientAllowed(int32_t clientNumber) override;
};

// Fields: a missing tag reads 'Y'; SetState does nothing; new tags leave Modified alone.
class TqxSecFields : public TqxSecElements, public virtual IqxSecFields {
  ZB_INTERFACES(TqxSecElements, IqxSecFields)
  ZB_CLASS(TqxSecFields, TqxSecElements, "SecARElementsFields")
 public:
  void DoOnConstruction() override;
  int32_t AddElement(const AnsiString& tag) override;
  void SetState(const AnsiString&, char, bool) override {}
  zb::Ref<IqxSecFieldInfo> GetFieldInfo(int32_t index) override;
  zb::Ref<IqxSecFieldInfo> FindField(const AnsiString& table, const AnsiString& field) override;

 protected:
  zb::Ref<TqxSecStateInfo> NewStateInfo() override;
  char MissingState() const override { return 'Y'; }
};

// Records: as Fields, with the record-level checks.
class TqxSecRecords : public TqxSecElements, public virtual IqxSecRecords {
  ZB_INTERFACES(TqxSecElements, IqxSecRecords)
  ZB_CLASS(TqxSecRecords, TqxSecElements, "SecARElementsRecords")
 public:
  void DoOnConstruction() override;
  int32_t AddElement(const AnsiString& tag) override;
  void SetState(const AnsiString&, char, bool) override {}
  zb::Ref<IqxSecRecordInfo> GetRecordInfo(int32_t index) override;
  bool CompanyAllowed(int32_t client, int32_t record) override;
  bool DivisionAllowed(int32_t client, int32_t record) override;
  bool BranchAllowed(int32_t client, int32_t record) override;
  bool DepartmentAllowed(int32_t client, int32_t record) override;
  bool TeamAllowed(int32_t client, int32_t record) override;
  bool RecordAllowed(int32_t clientNumber, const AnsiString& levelCode,
                     int32_t recordNumber) override;

 protected:
  zb::Ref<TqxSecStateInfo> NewStateInfo() override;
  char MissingState() const override { return 'Y'; }
};

// The rights set: its name, a flag byte and the six groups as children. The construction
// hook makes the six groups; reading replaces the children with those of the stream (a
// stream without children leaves no groups, and every group getter then gives nil). Own
// data: ShortString name, Byte Flag; then the children as every collection writes them.
class TqxSecAccountRights : public zb::TzbCollection, public virtual IqxSecAccountRights {
  ZB_INTERFACES(zb::TzbCollection, IqxSecAccountRights)
  ZB_CLASS(TqxSecAccountRights, zb::TzbCollection, "SecAccountRights")
 public:
  static zb::Ref<TqxSecAccountRights> Create(const AnsiString& name);
  void DoOnConstruction() override;

  AnsiString GetName() override { return zb::TzbCollection::GetName(); }
  uint8_t GetFlag() override { return flag_; }
  zb::Ref<IqxSecElements> GetMenus() override;
  zb::Ref<IqxSecElements> GetScreens() override;
  zb::Ref<IqxSecElements> GetFunctions() override;
  zb::Ref<IqxSecClients> GetClients() override;
  zb::Ref<IqxSecFields> GetFields() override;
  zb::Ref<IqxSecRecords> GetRecords() override;
  char GetElementState(char group, const AnsiString& tag) override;
  void SetElementState(char group, const AnsiString& tag, char state, bool flag) override;

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  zb::Ref<IqxSecElements> GroupByLetter(char group);
  template <class I>
  zb::Ref<I> Group(const char* name) {
    return zb::Supports<I>(FindChildByName(name));
  }
  uint8_t flag_ = 0;
};

}  // namespace qx
