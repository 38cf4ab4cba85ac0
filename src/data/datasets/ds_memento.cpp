/*
 * Records unsaved edits and inserts of a dataset group and plays them back. The constructor copies
 * state, key and data fields parents first, and Restore walks the records in that same order, so a
 * parent's new key is known before a child's reference fields go through MappedKey. The manager
 * keeps the mementos in a vector whose end is the top of the stack, and pendingKey_ decides
 * whether the next save replaces the top and whether a restore keeps the stack.
 */
#include "data/datasets/ds_memento.h"

#include "classlib/base/defer.h"
#include "classlib/util/text_utils.h"
#include "data/datasets/dataset_groups.h"
#include "data/tables/dd_database.h"

namespace qx {

namespace {

bool IsEditing(zb::TDataSetState state) {
  return state == zb::TDataSetState::dsEdit || state == zb::TDataSetState::dsInsert;
}

TqxClientDataSet& FindDataSet(const TArrayDS& dataSets, const AnsiString& name) {
  TqxClientDataSet* found = nullptr;
  for (const Ref<TqxClientDataSet>& ds : dataSets)
    if (ds && ds->Name() == name) found = ds.get();
  zb::ZbAssert(found != nullptr, "Assertion failure");
  return *found;
}

// A state other than dsEdit inserts, which is enough because the constructor records only edit and
// insert. Edit acts on the row the cursor stands on; the recorded key is not used to find it.
void Reenter(TqxClientDataSet& ds, zb::TDataSetState state) {
  if (state == zb::TDataSetState::dsEdit) {
    ds.Edit();
    return;
  }
  // The insert is the restore's own, not the user's: nobody is told of it.
  TDataSetNotifyEvent notify = std::move(ds.OnBeforeInsertNotify);
  // A moved-from event is not sure to be empty, so it is cleared explicitly; putBack returns the
  // handler even when Insert throws.
  ds.OnBeforeInsertNotify = nullptr;
  zb::Defer putBack([&] { ds.OnBeforeInsertNotify = std::move(notify); });
  ds.Insert();
}

}  // namespace

TDSMemento::TDSMemento(const TArrayDS& dataSets, const AnsiString& name) {
  TArrayDS order;
  for (const Ref<TqxClientDataSet>& ds : dataSets) AddDataSetParentFirst(*ds, order);
  for (const Ref<TqxClientDataSet>& ds : order) {
    if (!IsEditing(ds->State())) continue;
    TDSMementoRec rec;
    rec.DataSetName = ds->Name();
    rec.State = ds->State();
    rec.KeyValue = ds->FieldByName(rec.DataSetName + "_NBR")->Value();
    for (size_t i = 0; i < ds->FieldCount(); ++i) {
      zb::TzbField& f = *ds->Field(i);
      // Calculated and lookup fields are left out, as their values derive from the data fields.
      if (f.FieldKind() == zb::TFieldKind::fkData)
        rec.FieldValues.push_back({f.FieldName(), f.Value()});
    }
    Records.push_back(std::move(rec));
  }
  Name = name;
}

// Finds the parent table whose reference starts with this field, then the earlier record of that
// table whose old key equals the field's value. If record 0 is CO with old key -3 and new key -8,
// a later child record whose CO_NBR is -3 gets -8. Null tells Restore to keep the recorded value.
zb::Variant TDSMemento::MappedKey(size_t i, const TFieldValueRec& field) const {
  const TddTableClass* parent = nullptr;
  for (const TddReferenceDesc& ref :
       GetTableClassByName(Records[i].DataSetName).GetParentReferences())
    if (!ref.OwnFields.empty() && ref.OwnFields[0] == field.FieldName) parent = ref.TableClass;
  if (!parent) return zb::Variant::Null();
  // Only records before i have been re-entered, so only their NewKeyValue is filled in.
  for (size_t j = 0; j < i; ++j)
    if ("T" + Records[j].DataSetName == parent->ClassName() && Records[j].KeyValue == field.Value)
      return Records[j].NewKeyValue;
  return zb::Variant::Null();
}

void TDSMemento::Restore(const TArrayDS& dataSets) {
  for (size_t i = 0; i < Records.size(); ++i) {
    TDSMementoRec& rec = Records[i];
    TqxClientDataSet& ds = FindDataSet(dataSets, rec.DataSetName);
    Reenter(ds, rec.State);
    const AnsiString keyName = rec.DataSetName + "_NBR";
    // Read after Reenter, since an insert gives the row a different key; the key field itself is
    // then skipped below so that this key survives.
    rec.NewKeyValue = ds.FieldByName(keyName)->Value();
    for (const TFieldValueRec& entry : rec.FieldValues) {
      if (entry.FieldName == keyName) continue;
      zb::Variant value = entry.Value;
      if (zb::StrEndsWith(entry.FieldName, "_NBR", zb::CaseSensitivity::Sensitive)) {
        zb::Variant mapped = MappedKey(i, entry);
        if (!mapped.IsNull()) value = mapped;
      }
      zb::TzbField* field = ds.FieldByName(entry.FieldName);
      if (!(field->Value() == value)) field->SetValue(value);
    }
  }
}

// ---- manager

void TDSMementoManager::SaveMemento(const AnsiString& name, const TArrayDS& dataSets,
                                    const AnsiString& key) {
  zb::ZbAssert(!key.empty() && key != name, "Assertion failure");
  // With the stack A, B and a key pending, saving B again gives A and a new B, while saving A
  // fails the assertion.
  if (!pendingKey_.empty()) {
    zb::ZbAssert(!mementos_.empty() && mementos_.back()->Name == name, "Assertion failure");
    mementos_.pop_back();
    pendingKey_.clear();
  }
  mementos_.push_back(std::make_unique<TDSMemento>(dataSets, name));
  pendingKey_ = key;
}

void TDSMementoManager::RestoreMemento(const AnsiString& name, const TArrayDS& dataSets) {
  // Searches from the top: for the stack A, B, A, C, restoring A uses the third entry and leaves
  // A, B.
  for (size_t i = mementos_.size(); i-- > 0;) {
    if (mementos_[i]->Name != name) continue;
    // Runs on leaving the block, also when Restore throws, so a failed restore still drops the
    // memento and the pending key.
    zb::Defer drop([&] {
      mementos_.erase(mementos_.begin() + std::ptrdiff_t(i), mementos_.end());
      pendingKey_.clear();
    });
    mementos_[i]->Restore(dataSets);
    return;
  }
  if (!pendingKey_.empty()) {
    // Compared before the key is cleared; a pending key is used up whether or not it matches.
    const bool keep = name == pendingKey_;
    pendingKey_.clear();
    if (keep) return;
  }
  mementos_.clear();
}

std::vector<AnsiString> TDSMementoManager::Names() const {
  std::vector<AnsiString> names;
  for (const auto& m : mementos_) names.push_back(m->Name);
  return names;
}

Ref<IDSMementoManager> CreateDSMementoManager() {
  return Ref<IDSMementoManager>(zb::Construct<TDSMementoManager>());
}

}  // namespace qx
