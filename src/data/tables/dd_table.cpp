#include "data/tables/dd_table.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "classlib/base/ansi_text.h"
#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/datasets/dataset_groups.h"
#include "data/tables/dd_database.h"
#include "data/utils/null_default_and_caption.h"
#include "data/views/custom_views.h"
#include "framework/core/context.h"

namespace qx {

ZB_PUBLISHED(TddTable, TqxClientDataSet)
ZB_PUBLISHED(TddSYTable, TddTable)
ZB_PUBLISHED(TddSBTable, TddTable)
ZB_PUBLISHED(TddTMPTable, TddTable)
ZB_PUBLISHED(TddClienDBTable, TddTable)
ZB_PUBLISHED(TddCLTable, TddClienDBTable)
ZB_PUBLISHED(TddCOTable, TddClienDBTable)
ZB_PUBLISHED(TddEETable, TddClienDBTable)
ZB_PUBLISHED(TddPRTable, TddClienDBTable)

const TddTableClass& TddTable::ClassType() noexcept {
  static const TddTableClass info(TddTable::StaticClass());
  return info;
}
DD_DEFINE_TABLE(TddSYTable, TddSYTableClass)
DD_DEFINE_TABLE(TddSBTable, TddSBTableClass)
DD_DEFINE_TABLE(TddTMPTable, TddTMPTableClass)
DD_DEFINE_TABLE(TddClienDBTable, TddClienDBTableClass)
DD_DEFINE_TABLE(TddCLTable, TddCLTableClass)
DD_DEFINE_TABLE(TddCOTable, TddCOTableClass)
DD_DEFINE_TABLE(TddEETable, TddEETableClass)
DD_DEFINE_TABLE(TddPRTable, TddPRTableClass)

namespace {

TddAddPropsHooks DefaultAddProps() {
  TddAddPropsHooks h;
  h.FillerSize = [](const TddTableClass&) { return -1; };
  h.Versioned = [](const TddTableClass& t) { return t.DatabaseLetter() != 'T'; };
  h.CopiedFromParent = [](const TddTableClass&, std::string_view) { return false; };
  h.LargeBlobField = [](const TddTableClass&, std::string_view) { return false; };
  h.HighVolumeTable = [](const TddTableClass&) { return false; };
  h.StorageTable = [](const TddTableClass&) { return false; };
  h.ParentReferences = [](const TddTableClass&) { return TddReferencesDesc(); };
  h.ChildReferences = [](const TddTableClass&) { return TddReferencesDesc(); };
  h.MakeDisplayName = MakeDisplayName;
  return h;
}

TddAddPropsHooks& AddProps() {
  static TddAddPropsHooks hooks = DefaultAddProps();
  return hooks;
}

TddFieldCodeValuesHook& CodeValuesHook() {
  static TddFieldCodeValuesHook hook;
  return hook;
}

// The records whose parents the running outermost parent check has checked ("TABLE=number");
// set only while a parent check runs on this thread.
thread_local std::set<AnsiString>* tParentCheckKeys = nullptr;

bool HasCode(std::string_view codes, std::string_view value) {
  for (size_t start = 0; start < codes.size();) {
    size_t end = codes.find('\r', start);
    if (end == std::string_view::npos) end = codes.size();
    if (codes.substr(start, end - start) == value) return true;
    start = end + 1;
  }
  return false;
}

template <class F>
void KeepDefault(F& member, const F& fallback) {
  if (!member) member = fallback;
}

// The platform's field classes, by field type (those the table engine holds).
constexpr std::array<const char*, zb::kFieldTypeCount> kFieldClassNames = {
    nullptr,          "TStringField",   "TSmallintField", "TIntegerField",  "TWordField",
    "TBooleanField",  "TFloatField",    "TCurrencyField", "TBCDField",      "TDateField",
    "TTimeField",     "TDateTimeField", "TBytesField",    "TVarBytesField", "TAutoIncField",
    "TBlobField",     "TMemoField",     "TGraphicField",  nullptr,          nullptr,
    nullptr,          nullptr,          nullptr,          nullptr,          "TWideStringField",
    "TLargeintField", nullptr,          nullptr,          nullptr,          nullptr,
    nullptr,          nullptr,          nullptr,          nullptr,          nullptr,
    nullptr,          nullptr,          nullptr};

const zb::RttiClass& FieldBaseClass() {
  static const zb::RttiClass info("TField", &zb::TComponent::StaticClass(), {}, nullptr, nullptr);
  return info;
}

using FieldClassTable = std::array<std::unique_ptr<zb::RttiClass>, zb::kFieldTypeCount>;

const FieldClassTable& FieldClasses() {
  static const FieldClassTable table = [] {
    FieldClassTable t;
    for (size_t i = 0; i < t.size(); ++i)
      if (kFieldClassNames[i])
        t[i] = std::make_unique<zb::RttiClass>(kFieldClassNames[i], &FieldBaseClass(),
                                               std::vector<zb::TPropInfo>{}, nullptr, nullptr);
    return t;
  }();
  return table;
}

AnsiString TrimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return AnsiString(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

bool IsStringType(zb::TFieldType t) {
  return t == zb::TFieldType::ftString || t == zb::TFieldType::ftFixedChar ||
         t == zb::TFieldType::ftWideString;
}

}  // namespace

void SetAddPropsHooks(TddAddPropsHooks hooks) {
  const TddAddPropsHooks d = DefaultAddProps();
  KeepDefault(hooks.FillerSize, d.FillerSize);
  KeepDefault(hooks.Versioned, d.Versioned);
  KeepDefault(hooks.CopiedFromParent, d.CopiedFromParent);
  KeepDefault(hooks.LargeBlobField, d.LargeBlobField);
  KeepDefault(hooks.HighVolumeTable, d.HighVolumeTable);
  KeepDefault(hooks.StorageTable, d.StorageTable);
  KeepDefault(hooks.ParentReferences, d.ParentReferences);
  KeepDefault(hooks.ChildReferences, d.ChildReferences);
  KeepDefault(hooks.MakeDisplayName, d.MakeDisplayName);
  AddProps() = std::move(hooks);
}

const TddAddPropsHooks& GetAddPropsHooks() { return AddProps(); }

void SetFieldCodeValuesHook(TddFieldCodeValuesHook hook) { CodeValuesHook() = std::move(hook); }
const TddFieldCodeValuesHook& GetFieldCodeValuesHook() { return CodeValuesHook(); }

AnsiString TableNumberColumn(std::string_view tableName) {
  if (tableName.size() > 4 && tableName.substr(0, 4) == "TMP_")
    return AnsiString(tableName.substr(4)) + "_NBR";
  return AnsiString(tableName) + "_NBR";
}

const zb::RttiClass* DefaultFieldClass(zb::TFieldType type) noexcept {
  auto i = static_cast<size_t>(type);
  return i < FieldClasses().size() ? FieldClasses()[i].get() : nullptr;
}

zb::PropBuilder DdColumn(const char* name, zb::TFieldType type, int32_t index) {
  zb::TPropInfo p;
  p.name = name;
  p.kind = zb::TPropKind::Class;
  p.index = index;
  p.propClass = DefaultFieldClass(type);
  // Columns are read through the table's typed accessors; as properties they hold no
  // persistent object, so streams and Assign leave them alone.
  p.getObj = [](const zb::TPersistent&) -> zb::TPersistent* { return nullptr; };
  return zb::PropBuilder(std::move(p));
}

// ---- class operations

Ref<TddTable> TddTableClass::Create(zb::TComponent* owner) const {
  Ref<zb::TComponent> c = rtti_.CreateComponent(owner);
  auto* table = dynamic_cast<TddTable*>(c.get());
  if (table == nullptr) throw zb::Exception("Class " + rtti_.Name() + " is not a table class");
  return Ref<TddTable>(table);
}

TddParamList TddTableClass::GetParameters() const {
  if (!Versioned()) return {};
  return {TddParam{"EFFECTIVE_DATE", zb::TFieldType::ftDateTime, 0}};
}

int32_t TddTableClass::FillerSize() const { return AddProps().FillerSize(*this); }
bool TddTableClass::Versioned() const { return AddProps().Versioned(*this); }

AnsiString TddTableClass::GetFieldDisplayName(std::string_view column) const {
  AnsiString text(column);
  for (char& c : text)
    if (c == '_') c = ' ';
  return AddProps().MakeDisplayName(TrimBlanks(text));
}

bool TddTableClass::FieldRequired(std::string_view column) const {
  for (const AnsiString& name : GetRequiredFields())
    if (name == column) return true;
  return false;
}

bool TddTableClass::FieldCopiedFromParent(std::string_view column) const {
  return AddProps().CopiedFromParent(*this, column);
}
bool TddTableClass::LargeBlobField(std::string_view column) const {
  return AddProps().LargeBlobField(*this, column);
}
bool TddTableClass::HighVolumeTable() const { return AddProps().HighVolumeTable(*this); }
bool TddTableClass::StorageTable() const { return AddProps().StorageTable(*this); }

zb::TFieldType TddTableClass::GetFieldType(std::string_view column) const {
  const zb::TPropInfo* prop = rtti_.FindProperty(column);
  if (!prop || prop->kind != zb::TPropKind::Class || !prop->propClass)
    return zb::TFieldType::ftUnknown;
  for (int32_t t = 0; t < zb::kFieldTypeCount; ++t)
    if (DefaultFieldClass(zb::TFieldType(t)) == prop->propClass) return zb::TFieldType(t);
  return zb::TFieldType::ftUnknown;
}

TddReferencesDesc TddTableClass::GetParentReferences() const {
  return AddProps().ParentReferences(*this);
}
TddReferencesDesc TddTableClass::GetChildReferences() const {
  return AddProps().ChildReferences(*this);
}

// ---- table objects

void TddTable::DoOnConstruction() {
  TqxClientDataSet::DoOnConstruction();
  AnsiString table = GetTableName();
  SetName(table);
  SetProviderName(table + "_PROV");
}

zb::TzbField* TddTable::GetFieldByIndex(int32_t index) {
  if (ComponentState() & zb::csDesigning) return nullptr;
  if (index >= 0 && size_t(index) < fieldIndexCache_.size() && fieldIndexCache_[size_t(index)] != 0)
    return Field(size_t(fieldIndexCache_[size_t(index)] - 1));
  AnsiString name;
  for (const zb::TPropInfo* p : zb::GetPropList(GetRttiClass(), {zb::TPropKind::Class}, true))
    if (p->index == index) {
      name = p->name;
      break;
    }
  zb::TzbField* field = name.empty() ? nullptr : FindField(name);
  if (field && index >= 0) {
    if (fieldIndexCache_.size() < size_t(index) + 1) fieldIndexCache_.resize(size_t(index) + 1);
    fieldIndexCache_[size_t(index)] = field->Index() + 1;
  }
  return field;
}

zb::TzbField* TddTable::TypedField(int32_t index, std::initializer_list<zb::TFieldType> types) {
  zb::TzbField* f = GetFieldByIndex(index);
  if (!f) return nullptr;
  for (zb::TFieldType t : types)
    if (f->DataType() == t) return f;
  throw zb::EInvalidCast("Invalid class typecast");
}

using FT = zb::TFieldType;
zb::TzbField* TddTable::GetIntegerFieldByIndex(int32_t index) {
  return TypedField(index, {FT::ftInteger, FT::ftSmallint, FT::ftWord, FT::ftAutoInc});
}
zb::TzbField* TddTable::GetStringFieldByIndex(int32_t index) {
  return TypedField(index, {FT::ftString, FT::ftFixedChar, FT::ftWideString});
}
zb::TzbField* TddTable::GetFloatFieldByIndex(int32_t index) {
  return TypedField(index, {FT::ftFloat, FT::ftCurrency});
}
zb::TzbField* TddTable::GetDateFieldByIndex(int32_t index) {
  return TypedField(index, {FT::ftDate});
}
zb::TzbField* TddTable::GetDateTimeFieldByIndex(int32_t index) {
  return TypedField(index, {FT::ftDateTime});
}
zb::TzbField* TddTable::GetBlobFieldByIndex(int32_t index) {
  return TypedField(index, {FT::ftBlob, FT::ftMemo, FT::ftGraphic});
}

void TddTable::AdjustFieldDef(const AnsiString& name, zb::TFieldType& dataType, int32_t& size,
                              bool& required) {
  if (IsStringType(dataType) && zb::SameText(name, "FILLER")) {
    int32_t filler = TableClass().FillerSize();
    if (filler != -1) size = filler;
  }
  required = TableClass().FieldRequired(name);
}

void TddTable::DataEvent(zb::TDataEvent event, zb::TzbField* field) {
  TqxClientDataSet::DataEvent(event, field);
  if (event == zb::TDataEvent::deFieldListChange) fieldIndexCache_.clear();
}

// ---- record rules

void TddTable::DoAfterOpen() {
  if (CodeValuesHook()) fieldValues_ = CodeValuesHook()(TableClass());
  TqxClientDataSet::DoAfterOpen();
}

void TddTable::DoAfterClose() {
  TqxClientDataSet::DoAfterClose();
  fieldValues_ = nullptr;
}

void TddTable::DoOnNewRecord() {
  if (fieldValues_) {
    for (size_t i = 0; i < FieldCount(); ++i) {
      zb::TzbField& f = *Field(i);
      TddColumnCodes codes;
      if (fieldValues_(f.FieldName(), codes) && !codes.DefaultCode.empty())
        f.SetAsString(codes.DefaultCode);
    }
  }
  TqxClientDataSet::DoOnNewRecord();
  const TddTableClass& cls = TableClass();
  for (const TddReferenceDesc& ref : cls.GetParentReferences()) {
    Ref<TddTable> parent;  // fetched at the first column copied from it
    for (size_t i = 0; i < ref.OwnFields.size() && i < ref.OtherFields.size(); ++i) {
      if (!cls.FieldCopiedFromParent(ref.OwnFields[i])) continue;
      zb::TzbField* target = FindField(ref.OwnFields[i]);
      if (!target) continue;
      if (!parent) parent = GetDictionaryTable(*ref.DatabaseClass, *ref.TableClass);
      zb::TzbField* source = parent->FindField(ref.OtherFields[i]);
      if (source)
        target->SetValue(source->Value());
      else
        target->Clear();
    }
  }
}

void TddTable::CheckCodeValues() {
  for (size_t i = 0; i < FieldCount(); ++i) {
    zb::TzbField& f = *Field(i);
    if (!IsStringType(f.DataType()) || f.IsNull()) continue;
    TddColumnCodes codes;
    if (!fieldValues_(f.FieldName(), codes) || codes.Codes.empty()) continue;
    const AnsiString value = f.AsString();
    // The value must be one of the codes, whole: the ending of a longer code is no code.
    if (HasCode(codes.Codes, value)) continue;
    if (!codes.DefaultCode.empty()) {
      f.SetAsString(codes.DefaultCode);
    } else if (TrimBlanks(value).empty()) {
      f.Clear();
    } else {
      const AnsiString table = GetTableName();
      throw zb::EAssertionFailed(
          "Table " + table + " (Nbr=" + FieldByName(TableNumberColumn(table))->AsString() +
              ") Field " + f.FieldName() + " has unacceptable value \"" + value + "\"",
          AnsiString());
    }
  }
}

zb::TDateTime TddTable::EffectiveDateForPost() const {
  if (ThreadEffectiveDate() != 0) return ThreadEffectiveDate();
  const AnsiString table = GetTableName();
  if (ThreadFallbackDate() != 0 && FallbackDatedTable(table)) return ThreadFallbackDate();
  if (State() == zb::TDataSetState::dsInsert && YearStartDatedTable(table))
    return zb::GetBeginYear(zb::Now());
  return 0;
}

void TddTable::DoBeforePost() {
  TqxClientDataSet::DoBeforePost();
  if (!SkipFieldChecks && fieldValues_) CheckCodeValues();
  const zb::TDateTime date = EffectiveDateForPost();
  if (date == 0 || !(date < ClientDataSetHooks().ServerTime())) return;
  CheckParentsAsOf(date);
}

void TddTable::CheckParentsAsOf(zb::TDateTime date) {
  const TddTableClass& cls = TableClass();
  const TddReferencesDesc refs = cls.GetParentReferences();
  // Unversioned parents (every parent of a temporary table) are never checked.
  if (std::none_of(refs.begin(), refs.end(),
                   [](const TddReferenceDesc& r) { return r.TableClass->Versioned(); }))
    return;
  const AnsiString table = GetTableName();
  const AnsiString key = table + "=" + FieldByName(TableNumberColumn(table))->AsString();
  // The outermost check on this thread owns the list of checked records.
  std::set<AnsiString> ownKeys;
  std::set<AnsiString>* const outer = tParentCheckKeys;
  if (!outer) tParentCheckKeys = &ownKeys;
  zb::Defer restore([outer] { tParentCheckKeys = outer; });
  if (!tParentCheckKeys->insert(key).second) return;
  // The record's references are read first: a repair below may move this table's cursor
  // (a table can be its own parent).
  std::vector<std::pair<const TddReferenceDesc*, zb::Variant>> parents;
  for (const TddReferenceDesc& ref : refs) {
    if (ref.OwnFields.empty() || ref.OtherFields.empty()) continue;
    zb::TzbField* column = FindField(ref.OwnFields[0]);
    if (!column || column->IsNull()) continue;
    if (table == "CO_GENERAL_LEDGER" &&
        (column->FieldName() == "LEVEL_NBR" || column->FieldName() == "DATA_NBR"))
      continue;
    if (!ref.TableClass->Versioned()) continue;
    parents.emplace_back(&ref, column->Value());
  }
  Ref<TqxClientDataSet> scratch = zb::Construct<TqxClientDataSet>();
  scratch->DefaultAsOfDate = false;
  scratch->SetAsOfDate(date);
  for (const auto& [refPtr, parentKey] : parents) {
    const TddReferenceDesc& ref = *refPtr;
    const AnsiString parentTable = ref.TableClass->GetTableName();
    Ref<TqxClientDataSet> view = GetCustomViewDataSet(*ref.DatabaseClass);
    if (view == nullptr) throw zb::Exception("No custom view for the database of " + parentTable);
    scratch->SetProviderName(view->ProviderName());
    Ref<TExecDSWrapper> request =
        TExecDSWrapper::Create(parentTable + ";SelectHistoryOfChangesNBR");
    request->GetMacros()->AddValue("TableName", zb::Variant(parentTable));
    request->GetMacros()->AddValue("Columns", zb::Variant(AnsiString("*")));
    request->GetParams()->AddValue("RecordNbr", zb::Variant::Integer(parentKey.AsInteger()));
    request->GetParams()->AddValue("EffectiveDate", zb::Variant::Integer(0));
    scratch->DataRequest(Ref<IExecDSWrapper>(request));
    scratch->Open();
    zb::Defer close([&] { scratch->Close(); });
    if (scratch->IsEmpty()) continue;
    scratch->First();
    if (!(scratch->FieldByName("EFFECTIVE_DATE")->AsDateTime() > date)) continue;
    const TddDatabaseClass* own = GetDatabaseClassOfTable(cls);
    const char ownLetter = own ? own->DatabaseLetter() : cls.DatabaseLetter();
    if (ref.DatabaseClass->DatabaseLetter() != ownLetter)
      throw EInconsistentData("Parent in " + parentTable + " does not exist as of " +
                              zb::DateTimeToStr(date) + ". " + parentTable +
                              "_NBR=" + parentKey.AsString() +
                              ". Please, make sure that company Quintara Start Date is correct");
    RepairParent(*scratch, ref, parentKey, date);
  }
}

void TddTable::RepairParent(TqxClientDataSet& scratch, const TddReferenceDesc& ref,
                            const zb::Variant& parentKey, zb::TDateTime date) {
  const AnsiString& keyColumn = ref.OtherFields[0];
  Ref<TddTable> parent = GetDictionaryTable(*ref.DatabaseClass, *ref.TableClass);
  EnsureDataSetOpen(*parent);
  if (!(parent->FieldByName(keyColumn)->Value() == parentKey) &&
      !parent->Locate(keyColumn, parentKey, 0)) {
    parent = ref.TableClass->Create(&scratch);
    EnsureDataSetOpen(*parent);
    zb::ZbAssert(parent->Locate(keyColumn, parentKey, 0), "Assertion failure");
  }
  parent->CheckParentsAsOf(date);
  scratch.First();
  scratch.Edit();
  scratch.FieldByName("CREATION_DATE")->Clear();
  scratch.Post();
  const zb::TDateTime previous = ThreadEffectiveDate();
  SetThreadEffectiveDate(date);
  zb::Defer restore([&] { SetThreadEffectiveDate(previous); });
  CommitDataSets({Ref<TqxClientDataSet>(&scratch)});
}

void TddTable::DoBeforeDelete() {
  TqxClientDataSet::DoBeforeDelete();
  if (!DeleteChildren) return;
  StartWait("", 0);
  zb::Defer endWait([] { EndWait(); });
  for (const TddReferenceDesc& ref : TableClass().GetChildReferences()) DeleteChildRows(ref);
}

void TddTable::DeleteChildRows(const TddReferenceDesc& ref) {
  Ref<TddTable> child = GetDictionaryTable(*ref.DatabaseClass, *ref.TableClass);
  if (!child->Active()) return;
  // A table's reference to itself (a company's predecessor) is left alone: searching it
  // would move this dataset off the record being deleted. A child without the linking
  // columns loaded holds no rows that point here.
  if (child.get() == this) return;
  for (const AnsiString& name : ref.OtherFields)
    if (!child->FindField(name)) return;
  for (const AnsiString& name : ref.OwnFields)
    if (!FindField(name)) return;
  AnsiString childNames;
  for (const AnsiString& name : ref.OtherFields) zb::AddWithSeparator(childNames, name, ";");
  child->DisableControls();
  const bool cascading = CascadeDeleteActive();
  SetCascadeDeleting(true);
  zb::Defer restore([&] {
    SetCascadeDeleting(cascading);
    child->EnableControlsAndNotify();
  });
  for (;;) {
    std::vector<zb::Variant> values;
    for (const AnsiString& name : ref.OwnFields) values.push_back(FieldByName(name)->Value());
    const zb::Variant keys = values.size() == 1 ? values[0] : zb::VarArrayOf(values);
    if (!child->Locate(childNames, keys, 0)) break;
    child->Delete();
  }
}

AnsiString BuildParentCondition(const AnsiString& fieldName, const TddTable& parent,
                                const AnsiString& value) {
  AnsiString own = parent.RetrieveCondition();
  std::erase(own, '@');
  return "@" + parent.GetTableName() + "@" + std::to_string(parent.TableClass().TableNumber()) +
         "@" + own + "@" + std::to_string(parent.OpenCount()) + "@" + fieldName + "@" + value;
}

}  // namespace qx
