/*
 * Turns the events of an attached memory table into retrieve conditions on the datasets of linked
 * children. SetDataSet registers a listener whose events reach RefreshChildren through DataEvent,
 * while StateChanged asks the master for a refresh when this dataset opens. The link is counted
 * upward, from child to master, but the master's list holds plain pointers, so a child has to
 * leave that list before it is gone. BeforeDestruction does that and also removes the listener,
 * which captures this.
 */
#include "data/datasets/data_source.h"

#include <algorithm>

#include "classlib/component/published.h"
#include "classlib/util/text_utils.h"

namespace qx {

ZB_PUBLISHED(TqxDataSource, zb::TComponent)

namespace {

// The client dataset of a data source, unless it is being destroyed.
TqxClientDataSet* LiveClientDataSet(zb::TzbMemTable* dataSet) {
  // The cast gives nullptr for a null dataset and for a memory table that is no client dataset, so
  // callers need only one test.
  auto* ds = dynamic_cast<TqxClientDataSet*>(dataSet);
  return ds && !(ds->ComponentState() & zb::csDestroying) ? ds : nullptr;
}

}  // namespace

TqxDataSource::~TqxDataSource() = default;

void TqxDataSource::BeforeDestruction() noexcept {
  // Set first, so that an event raised during the teardown finds Destroying() true and
  // RefreshChildren returns at once.
  SetComponentState(zb::csDestroying, true);
  try {
    if (master_) {
      master_->RemoveChildDataSource(*this);
      if (TqxClientDataSet* ds = LiveClientDataSet(dataSet_.get())) ds->SetRetrieveCondition("");
    }
  } catch (...) {
  }
  master_ = nullptr;
  children_.clear();  // a child keeps its master alive: none is left here
  Detach();
  zb::TComponent::BeforeDestruction();
}

void TqxDataSource::Detach() {
  // The listener goes before the reference, which may be the last one to the dataset.
  if (dataSet_ && listener_ >= 0) dataSet_->RemoveDataListener(listener_);
  listener_ = -1;
  dataSet_ = nullptr;
}

void TqxDataSource::SetDataSet(zb::TzbMemTable* value) {
  if (value == dataSet_.get()) return;
  Detach();
  dataSet_ = Ref<zb::TzbMemTable>(value);
  lastState_ = value ? value->State() : zb::TDataSetState::dsInactive;
  if (!value) return;
  listener_ = value->AddDataListener(
      [this](zb::TDataEvent event, zb::TzbField* field) { DataEvent(event, field); });
  if (master_ && master_->DataSet() && !master_->Destroying())
    master_->RefreshChildren(*this, nullptr);
}

void TqxDataSource::SetActive(bool value) {
  if (dataSet_) dataSet_->SetActive(value);
}

void TqxDataSource::SetMasterDataSource(TqxDataSource* value) {
  if (value == master_.get()) return;
  if (master_ && !master_->Destroying()) master_->RemoveChildDataSource(*this);
  // With a new master the old condition stays until a refresh by that master sets another.
  if (!value)
    if (TqxClientDataSet* ds = LiveClientDataSet(dataSet_.get())) ds->SetRetrieveCondition("");
  master_ = Ref<TqxDataSource>(value);
  if (value) value->AddChildDataSource(*this);
}

void TqxDataSource::AddChildDataSource(TqxDataSource& child) {
  if (std::find(children_.begin(), children_.end(), &child) != children_.end()) return;
  children_.push_back(&child);
  if (dataSet_) RefreshChildren(*this, nullptr);
}

void TqxDataSource::RemoveChildDataSource(TqxDataSource& child) { std::erase(children_, &child); }

void TqxDataSource::RefreshChildren(TqxDataSource& sender, zb::TzbField* field) {
  if (Destroying()) return;
  if (OnDataChangeBeforeChildren && Active()) OnDataChangeBeforeChildren(sender, field);
  TqxClientDataSet* master = dynamic_cast<TqxClientDataSet*>(dataSet_.get());
  AnsiString table = master ? TqxClientDataSet::GetDataSetTableName(*master) : AnsiString();
  // For the table "TMP_PR" the key column becomes "PR_NBR"; a change of another field then skips
  // the children but still reaches both events.
  if (table.compare(0, 4, "TMP_") == 0) table = table.substr(4);
  if (!table.empty() && !(field && !zb::SameText(field->FieldName(), table + "_NBR"))) {
    const AnsiString column = table + "_NBR";
    // A non-empty table name implies that the cast to master succeeded.
    zb::TzbField* key = Active() ? master->FindField(column) : nullptr;
    if (key) masterKey_ = key->AsInteger();
    // Iterating a copy keeps the loop valid if children_ changes while conditions are being set.
    std::vector<TqxDataSource*> children = children_;
    for (TqxDataSource* child : children) {
      TqxClientDataSet* ds = LiveClientDataSet(child->DataSet());
      if (!ds) continue;
      ds->SetClientID(master->ClientID());
      if (ds->DefaultAsOfDate) ds->SetAsOfDate(master->AsOfDate());
      if (key && ds->FindField(column))
        ds->SetRetrieveCondition(column + " = " + zb::IntToStr(MasterKey()));
    }
  }
  if (OnDataChange && Active()) OnDataChange(sender, field);
}

void TqxDataSource::DataEvent(zb::TDataEvent event, zb::TzbField* field) {
  switch (event) {
    case zb::TDataEvent::deUpdateState:
      StateChanged();
      break;
    case zb::TDataEvent::deFieldChange:
      RefreshChildren(*this, field);
      break;
    case zb::TDataEvent::deDataSetScroll:
    case zb::TDataEvent::deDataSetChange:
    case zb::TDataEvent::deRecordChange:
      RefreshChildren(*this, nullptr);
      break;
    default:
      break;
  }
}

void TqxDataSource::StateChanged() {
  zb::TDataSetState state = dataSet_ ? dataSet_->State() : zb::TDataSetState::dsInactive;
  // Only the step from inactive to an open state refreshes; later state changes just reach
  // OnStateChange.
  if (lastState_ == zb::TDataSetState::dsInactive && state != zb::TDataSetState::dsInactive &&
      dataSet_ && master_ && master_->DataSet() && !master_->Destroying())
    master_->RefreshChildren(*this, nullptr);
  lastState_ = state;
  if (OnStateChange) OnStateChange(*this);
}

}  // namespace qx
