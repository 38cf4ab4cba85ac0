/*
 * Turns definition rows into model objects that carry their options. The number in an owner row
 * leads to a bureau definition row, that one to a system row, and its CLASS_NAME to a registered
 * class. The class makes the object, which declares its option fields and then has them filled
 * from tagged rows, the bureau's before the owner's. The factories differ only in the option
 * table, owner number and tag prefix they hand to the one Create. A number that leads to no usable
 * class gives nullptr, a class of the wrong branch throws.
 */
#include "mailroom/model/vmr_optioned_type.h"

#include "classlib/component/published.h"
#include "data/tables/dd_database.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "mailroom/model/vmr_class_registry.h"
#include "mailroom/model/vmr_delivery.h"
#include "mailroom/model/vmr_media.h"

namespace qx {

ZB_PUBLISHED(TVmrOptionedType, zb::TPersistent)

void TVmrOptionedType::DoOnConstruction() {
  zb::TPersistent::DoOnConstruction();
  // Both datasets exist from construction on, so OwnerOptions and BureauOptions can dereference
  // them even when a class declares no options.
  ownerOptions_ = zb::TComponent::Create<TVmrOptionDataSet>(nullptr);
  bureauOptions_ = zb::TComponent::Create<TVmrOptionDataSet>(nullptr);
}

TVmrOptionedType::~TVmrOptionedType() = default;

void TVmrOptionedType::DeclareOwnerOptions(AnsiString&, int32_t&, zb::TzbFieldDefs&) {}
void TVmrOptionedType::DeclareBureauOptions(int32_t&, zb::TzbFieldDefs&) {}

void TVmrOptionedType::LoadOptions(int32_t sourceNbr, const TddTableClass* ownerOptionClass,
                                   const AnsiString& ownerPrefix, int32_t ownerNbr) {
  // One record is the default that a declaration may change. Declaring comes before loading
  // because LoadVmrOptions builds the dataset from the field definitions.
  int32_t recordCount = 1;
  DeclareBureauOptions(recordCount, bureauOptions_->FieldDefs());
  if (bureauOptions_->FieldDefs().Count() > 0) {
    // Asked for only when a bureau option is declared, so a class without any may return a storage
    // that names no class.
    TVmrOptionStorage storage = GetOptionStorage(sourceNbr);
    zb::ZbAssert(storage.StorageClass != nullptr, "No option storage");
    LoadVmrOptions(*bureauOptions_, storage.KeyFields, storage.KeyValues, recordCount, "",
                   *storage.StorageClass);
  }
  if (ownerOptionClass) {
    AnsiString declaredPrefix;
    // Set back to one, because the bureau's declaration may have changed the same variable.
    recordCount = 1;
    DeclareOwnerOptions(declaredPrefix, recordCount, ownerOptions_->FieldDefs());
    if (ownerOptions_->FieldDefs().Count() > 0) {
      // CL_MAIL_BOX_GROUP_OPTION -> CL_MAIL_BOX_GROUP_NBR, SB_MAIL_BOX_OPTION -> SB_MAIL_BOX_NBR
      const AnsiString table = ownerOptionClass->GetTableName();
      // Cuts the seven characters of "_OPTION": CL_MAIL_BOX_GROUP_OPTION has 24, the first 17 are
      // CL_MAIL_BOX_GROUP, and the key becomes CL_MAIL_BOX_GROUP_NBR. An owner option table must
      // therefore end in "_OPTION".
      const AnsiString keyField = table.substr(0, table.size() - 7) + "_NBR";
      // The owner's prefix keeps the sets of one group apart although they share its key: with no
      // prefix of the class's own, field F of record 1 is tagged "PM1#F" for the primary medium
      // and "SM1#F" for the secondary one.
      LoadVmrOptions(*ownerOptions_, {keyField}, {zb::Variant(ownerNbr)}, recordCount,
                     ownerPrefix + declaredPrefix, *ownerOptionClass);
    }
  }
  // Runs for objects without options too. A set with no declared field has not been opened by
  // then, so an override must not count on an active dataset.
  AfterOptionsLoaded();
}

Ref<TVmrOptionedType> TVmrOptionedType::Create(const zb::RttiClass& cls, int32_t sourceNbr,
                                               const TddTableClass* ownerOptionClass,
                                               const AnsiString& ownerPrefix, int32_t ownerNbr) {
  // Checked before Create, so that no object of a class outside the model is constructed.
  if (!cls.InheritsFrom(TVmrOptionedType::StaticClass()))
    throw zb::EInvalidCast("Invalid class typecast");
  Ref<zb::TPersistent> made = cls.Create();
  Ref<TVmrOptionedType> object(dynamic_cast<TVmrOptionedType*>(made.get()));
  if (!object) throw zb::EInvalidCast("Invalid class typecast");
  object->LoadOptions(sourceNbr, ownerOptionClass, ownerPrefix, ownerNbr);
  return object;
}

Ref<TVmrOptionedType> TVmrOptionedType::CreateForMailBoxGroup(const zb::RttiClass& cls,
                                                              int32_t sourceNbr, int32_t groupNbr,
                                                              const AnsiString& prefix) {
  return Create(cls, sourceNbr, &TCL_MAIL_BOX_GROUP_OPTION::ClassType(), prefix, groupNbr);
}

Ref<TVmrOptionedType> TVmrOptionedType::CreateForMailBox(const zb::RttiClass& cls,
                                                         int32_t sourceNbr, int32_t boxNbr,
                                                         const AnsiString& prefix) {
  return Create(cls, sourceNbr, &TSB_MAIL_BOX_OPTION::ClassType(), prefix, boxNbr);
}

Ref<TVmrOptionedType> TVmrOptionedType::CreateForBureau(const zb::RttiClass& cls,
                                                        int32_t sourceNbr) {
  // Without an owner option class LoadOptions skips the owner half, so the empty prefix and the 0
  // go unused.
  return Create(cls, sourceNbr, nullptr, "", 0);
}

AnsiString VmrOptionString(const TVmrOptionDataSet& options, std::string_view field) {
  auto& table = const_cast<TVmrOptionDataSet&>(options);
  if (!table.Active() || table.IsEmpty()) return {};
  zb::TzbField* f = table.FindField(field);
  if (!f) return {};
  // Reading moves the cursor, hence the const_cast: after a value is returned, the caller's
  // dataset stands on its first record.
  table.First();
  return f->AsString();
}

namespace {

// An opened shared table of the bureau or system database, indexed on its number.
TddTable& VmrOpenDefinitionTable(const AnsiString& name) {
  Ref<TddTable> table =
      GetDictionaryTable(*GetDatabaseClassByTableName(name), GetTableClassByName(name));
  RemoteServerDataModule::OpenDataSet(*table, "ALL");
  // The table is shared, so the index set here and the row a caller locates last only until its
  // next user. Read the needed values at once.
  table->SetIndexFieldNames(name + "_NBR");
  // The local Ref ends here; the returned reference is good only as long as the dictionary holds
  // the table.
  return *table;
}

// The registered model class of a definition row, or nullptr.
const zb::RttiClass* VmrDefinitionClass(const AnsiString& table, int32_t number) {
  const AnsiString name = VmrDefinitionClassName(table, number);
  // An empty name covers a missing row and an empty CLASS_NAME alike.
  if (name.empty()) return nullptr;
  const zb::RttiClass* cls = FindVmrClass(name);
  if (!cls || !cls->InheritsFrom(TVmrOptionedType::StaticClass())) return nullptr;
  return cls;
}

template <class T>
Ref<T> VmrCastTo(Ref<TVmrOptionedType> object) {
  // Null passes through as null; only an object of another branch throws.
  if (!object) return nullptr;
  auto* typed = dynamic_cast<T*>(object.get());
  if (!typed) throw zb::EInvalidCast("Invalid class typecast");
  return Ref<T>(typed);
}

// The object of the definition row that the owner row's column numbers, made for the owner
// (a mail-box group or a mail box: its rows of owner options, its number), or nullptr.
template <class T>
Ref<T> VmrFromOwnerRow(TqxClientDataSet& owner, const char* column, const char* table,
                       const char* prefix, bool box) {
  zb::ZbAssert(owner.Active(),
               box ? "The mail-box dataset is closed" : "The mail-box group dataset is closed");
  // The number serves twice: it finds the class, and it is the source number for the object's
  // bureau options.
  const int32_t number = owner.FieldByName(column)->AsInteger();
  const zb::RttiClass* cls = VmrDefinitionClass(table, number);
  if (!cls) return nullptr;
  const int32_t ownerNbr =
      owner.FieldByName(box ? "sb_mail_box_nbr" : "CL_MAIL_BOX_GROUP_NBR")->AsInteger();
  Ref<T> object =
      VmrCastTo<T>(box ? TVmrOptionedType::CreateForMailBox(*cls, number, ownerNbr, prefix)
                       : TVmrOptionedType::CreateForMailBoxGroup(*cls, number, ownerNbr, prefix));
  // Set after Create has returned, so MailBoxNbr is still 0 while the options load and in
  // AfterOptionsLoaded.
  if (box) object->MailBoxNbr = ownerNbr;
  return object;
}

}  // namespace

AnsiString VmrDefinitionClassName(const AnsiString& definitionTable, int32_t definitionNbr) {
  // SB_DELIVERY_METHOD -> SY_DELIVERY_METHOD, and so on.
  const AnsiString systemTable = "SY" + definitionTable.substr(2);
  TddTable& definitions = VmrOpenDefinitionTable(definitionTable);
  if (!definitions.Locate(definitionTable + "_NBR", zb::Variant(definitionNbr), 0)) return {};
  // For SB_MEDIA_TYPE this reads SY_MEDIA_TYPE_NBR, the link from the bureau's row to the
  // system's.
  const int32_t systemNbr = definitions.FieldByName(systemTable + "_NBR")->AsInteger();
  TddTable& system = VmrOpenDefinitionTable(systemTable);
  if (!system.Locate(systemTable + "_NBR", zb::Variant(systemNbr), 0)) return {};
  return system.FieldByName("CLASS_NAME")->AsString();
}

Ref<TVmrDeliveryMethod> CreatePrimaryMethod(TqxClientDataSet& group) {
  return VmrFromOwnerRow<TVmrDeliveryMethod>(group, "PRIM_SB_DELIVERY_METHOD_NBR",
                                             "SB_DELIVERY_METHOD", "PD", false);
}
Ref<TVmrDeliveryMethod> CreateSecondaryMethod(TqxClientDataSet& group) {
  return VmrFromOwnerRow<TVmrDeliveryMethod>(group, "SEC_SB_DELIVERY_METHOD_NBR",
                                             "SB_DELIVERY_METHOD", "SD", false);
}
Ref<TVmrMediaType> CreatePrimaryMedia(TqxClientDataSet& group) {
  return VmrFromOwnerRow<TVmrMediaType>(group, "PRIM_SB_MEDIA_TYPE_NBR", "SB_MEDIA_TYPE", "PM",
                                        false);
}
Ref<TVmrMediaType> CreateSecondaryMedia(TqxClientDataSet& group) {
  return VmrFromOwnerRow<TVmrMediaType>(group, "SEC_SB_MEDIA_TYPE_NBR", "SB_MEDIA_TYPE", "SM",
                                        false);
}

// A box has a single method and medium and uses the primary prefixes for them, so its option rows
// must be tagged "PD" or "PM" to be found, even where the values came from a group's secondary
// set.
Ref<TVmrDeliveryMethod> CreateBoxMethod(TqxClientDataSet& box) {
  Ref<TVmrDeliveryMethod> method = VmrFromOwnerRow<TVmrDeliveryMethod>(
      box, "SB_DELIVERY_METHOD_NBR", "SB_DELIVERY_METHOD", "PD", true);
  if (method) {
    method->Description = box.FieldByName("DESCRIPTION")->AsString();
  }
  return method;
}

Ref<TVmrMediaType> CreateBoxMedia(TqxClientDataSet& box) {
  return VmrFromOwnerRow<TVmrMediaType>(box, "SB_MEDIA_TYPE_NBR", "SB_MEDIA_TYPE", "PM", true);
}

}  // namespace qx
