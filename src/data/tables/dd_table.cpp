#include "data/tables/dd_table.h"

#include <array>
#include <memory>

#include "classlib/base/ansi_text.h"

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

// Lower case with the first letter and each letter after a blank in upper case.
AnsiString CapitalizeWords(const AnsiString& text) {
  AnsiString r = zb::LowerCase(text);
  bool start = true;
  for (char& c : r) {
    if (start && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    start = c == ' ';
  }
  return r;
}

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
  h.MakeDisplayName = CapitalizeWords;
  return h;
}

TddAddPropsHooks& AddProps() {
  static TddAddPropsHooks hooks = DefaultAddProps();
  return hooks;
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
  zb::CheckCondition(table != nullptr, "Class " + rtti_.Name() + " is not a table class");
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

void TddTable::DataEvent(zb::TDataEvent event) {
  TqxClientDataSet::DataEvent(event);
  if (event == zb::TDataEvent::deFieldListChange) fieldIndexCache_.clear();
}

AnsiString BuildParentCondition(const AnsiString& fieldName, const TddTable& parent,
                                const AnsiString& value) {
  AnsiString own = parent.RetrieveCondition();
  std::erase(own, '@');
  return "@" + parent.GetTableName() + "@" + std::to_string(parent.TableClass().TableNumber()) +
         "@" + own + "@" + std::to_string(parent.OpenCount()) + "@" + fieldName + "@" + value;
}

}  // namespace qx
