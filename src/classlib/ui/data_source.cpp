/*
 * Carries dataset events to the controls that show its fields. A data source registers one
 * listener on its dataset, raises its own events and then passes each event to its links; a link
 * turns it into callbacks for its control. State changes take a separate path, NotifyLinksActive
 * to ActiveChanged, in which a link looks up its field again and recomputes whether it is editing.
 * Links and data source hold plain pointers to each other, so each side clears the other's pointer
 * when it goes away. The provider at the end only packs a client dataset's view into a Variant.
 */
#include "classlib/ui/data_source.h"

#include <algorithm>

#include "classlib/component/published.h"

namespace zb {

ZB_PUBLISHED(TZBDataSource, TComponent)
ZB_PUBLISHED(TZBProvider, TComponent)

// ---- TZBDataSource

TZBDataSource::~TZBDataSource() = default;

void TZBDataSource::BeforeDestruction() noexcept {
  SetComponentState(csDestroying, true);
  // The listener goes first, so no dataset event can reach the links while they are being
  // unlinked. The links get no callback here; with a null data source their destructors no longer
  // call RemoveLink on this object.
  Detach();
  // The links outlive their data source only as unlinked links.
  for (TZBFieldDataLink* link : std::vector<TZBFieldDataLink*>(links_)) {
    link->dataSource_ = nullptr;
    link->field_ = nullptr;
    link->editing_ = false;
  }
  links_.clear();
  TComponent::BeforeDestruction();
}

void TZBDataSource::Detach() noexcept {
  // The listener captures this object, so it must be removed while the dataset reference is still
  // held. -1 means that nothing is registered.
  if (dataSet_ && listener_ >= 0) dataSet_->RemoveDataListener(listener_);
  listener_ = -1;
  dataSet_ = nullptr;
}

void TZBDataSource::SetDataSet(TzbMemTable* dataSet) {
  if (dataSet == dataSet_.get()) return;
  Detach();
  dataSet_ = Ref<TzbMemTable>(dataSet);
  if (dataSet)
    listener_ = dataSet->AddDataListener(
        [this](TDataEvent event, TzbField* field) { DataEvent(event, field); });
  // Needed even when the state stays the same: the links' field pointers belong to the previous
  // dataset until they look their fields up again.
  NotifyLinksActive();
}

void TZBDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  NotifyLinksActive();
}

TDataSetState TZBDataSource::State() const noexcept {
  return dataSet_ && enabled_ ? dataSet_->State() : TDataSetState::dsInactive;
}

void TZBDataSource::Edit() {
  // State() gives dsBrowse only with a dataset attached and the source enabled, so the pointer
  // needs no check of its own.
  if (AutoEdit && State() == TDataSetState::dsBrowse) dataSet_->Edit();
}

void TZBDataSource::AddLink(TZBFieldDataLink* link) {
  if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TZBDataSource::RemoveLink(TZBFieldDataLink* link) noexcept { std::erase(links_, link); }

void TZBDataSource::NotifyLinksActive() {
  TDataSetState state = State();
  // OnStateChange fires only on a real change of state, whereas the links are told on every call.
  if (state != lastState_) {
    lastState_ = state;
    if (OnStateChange) OnStateChange(*this);
  }
  // Walks a copy, because a callback may add or remove links and so change links_ during the loop.
  for (TZBFieldDataLink* link : std::vector<TZBFieldDataLink*>(links_)) link->ActiveChanged();
}

void TZBDataSource::DataEvent(TDataEvent event, TzbField* field) {
  if (!enabled_) return;
  if (event == TDataEvent::deUpdateState) {
    NotifyLinksActive();
    return;
  }
  // The source's own handlers run before those of the links, for record updates as well as data
  // changes.
  if (event == TDataEvent::deUpdateRecord && OnUpdateData) OnUpdateData(*this);
  if ((event == TDataEvent::deFieldChange || event == TDataEvent::deRecordChange ||
       event == TDataEvent::deDataSetChange || event == TDataEvent::deDataSetScroll) &&
      OnDataChange)
    OnDataChange(*this, event == TDataEvent::deFieldChange ? field : nullptr);
  for (TZBFieldDataLink* link : std::vector<TZBFieldDataLink*>(links_))
    link->DataEvent(event, field);
}

// ---- TZBFieldDataLink

TZBFieldDataLink::~TZBFieldDataLink() {
  if (dataSource_) dataSource_->RemoveLink(this);
}

void TZBFieldDataLink::SetDataSource(TZBDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_) dataSource_->RemoveLink(this);
  dataSource_ = source;
  if (source) source->AddLink(this);
  ActiveChanged();
}

void TZBFieldDataLink::SetFieldName(const AnsiString& name) {
  if (name == fieldName_) return;
  fieldName_ = name;
  UpdateField();
}

TzbMemTable* TZBFieldDataLink::DataSet() const noexcept {
  return dataSource_ ? dataSource_->DataSet() : nullptr;
}

bool TZBFieldDataLink::Active() const noexcept {
  return dataSource_ && dataSource_->State() != TDataSetState::dsInactive;
}

bool TZBFieldDataLink::CanModify() const noexcept { return !ReadOnly && field_ && Active(); }

bool TZBFieldDataLink::Edit() {
  if (CanModify()) dataSource_->Edit();
  // The flag is not set here but in UpdateEditing, when the source announces a state change. With
  // AutoEdit off the call merely reports whether editing is already under way.
  return editing_;
}

void TZBFieldDataLink::Reset() {
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TZBFieldDataLink::UpdateRecord() {
  if (!modified_) return;
  if (OnUpdateData) OnUpdateData();
  // Cleared only after the handler returns: if OnUpdateData throws, the control's text still
  // counts as modified.
  modified_ = false;
}

void TZBFieldDataLink::DataEvent(TDataEvent event, TzbField* field) {
  switch (event) {
    case TDataEvent::deFieldListChange:
    case TDataEvent::deLayoutChange:
      UpdateField();
      break;
    case TDataEvent::deFieldChange:
      // A null field stands for a change that may concern any field, so only a change naming
      // another field is skipped.
      if (field && field != field_) break;
      [[fallthrough]];
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
      // The control is about to show the field's value again, so its unsaved text no longer
      // counts.
      modified_ = false;
      if (OnDataChange) OnDataChange();
      break;
    case TDataEvent::deUpdateRecord:
      UpdateRecord();
      break;
    default:
      break;
  }
}

void TZBFieldDataLink::ActiveChanged() {
  // The field comes first because UpdateEditing asks CanModify, which needs the current field
  // pointer.
  UpdateField();
  UpdateEditing();
  if (OnActiveChange) OnActiveChange();
}

void TZBFieldDataLink::UpdateField() {
  TzbField* found = nullptr;
  // Active() implies both a data source and a dataset, so DataSet() is not null here. An inactive
  // link ends up with no field.
  if (Active() && !fieldName_.empty()) found = DataSet()->FindField(fieldName_);
  if (found != field_) {
    field_ = found;
    modified_ = false;
    if (OnDataChange) OnDataChange();
  }
}

void TZBFieldDataLink::UpdateEditing() {
  TDataSetState s = dataSource_ ? dataSource_->State() : TDataSetState::dsInactive;
  // A read-only link or one without a field stays out of editing even while the dataset edits.
  bool editing = (s == TDataSetState::dsEdit || s == TDataSetState::dsInsert) && CanModify();
  if (editing == editing_) return;
  editing_ = editing;
  modified_ = false;
  if (OnEditingChange) OnEditingChange();
}

void ChainDataChangeHandler(TZBFieldDataLink& link, std::function<void()> handler) {
  // The old handler is moved into the new one before the assignment, so repeated calls nest and
  // run in the order they were added.
  link.OnDataChange = [previous = std::move(link.OnDataChange), own = std::move(handler)] {
    if (previous) previous();
    if (own) own();
  };
}

// ---- TZBProvider

Variant TZBProvider::Data() {
  if (!dataSet_) throw Exception("Missing data provider or data packet");
  Variant data;
  dataSet_->SaveViewToVariant(data);
  return data;
}

void DataSetToVariant(TZBBasicClientDataSet* dataSet, Variant& data) {
  Ref<TZBProvider> provider = TComponent::Create<TZBProvider>(nullptr);
  provider->SetDataSet(dataSet);
  // Assigned only once the packet is complete; if Data() raises for a null dataset, the caller's
  // variant keeps its old value.
  data = provider->Data();
}

}  // namespace zb
