#pragma once
// Data-aware plumbing over the table engine: a data source that a form's controls share,
// a field data link through which one control shows and edits one field, and the provider
// that hands a client dataset's visible records out as one data packet.
//
// TZBDataSource listens to its dataset's data events and passes them on to its data
// links (and its own events). It keeps its dataset alive while attached; a link is known
// to its data source by a plain pointer and leaves it when destroyed or moved.
// TZBFieldDataLink tells its control when the record or its field changed (OnDataChange),
// when editing starts or ends (OnEditingChange) and when the record is about to be posted
// (OnUpdateData, where the control writes its text into the field).
//
// Threads: main (user-interface) thread only, like the controls.

#include <functional>
#include <vector>

#include "classlib/component/component.h"
#include "classlib/dataset/basic_client_dataset.h"
#include "classlib/dataset/mem_table.h"

namespace zb {

class TZBFieldDataLink;

class TZBDataSource : public TComponent {
  ZB_RTTI(TZBDataSource, TComponent)

 public:
  TzbMemTable* DataSet() const noexcept { return dataSet_.get(); }
  void SetDataSet(TzbMemTable* dataSet);
  // A disabled data source tells its links nothing and shows them inactive.
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool value);
  // The dataset's state; dsInactive without an open dataset or while disabled.
  TDataSetState State() const noexcept;
  // Starts editing the current record when the dataset browses and AutoEdit is on.
  bool AutoEdit = true;
  void Edit();

  std::function<void(TZBDataSource&, TzbField*)> OnDataChange;
  std::function<void(TZBDataSource&)> OnStateChange;
  std::function<void(TZBDataSource&)> OnUpdateData;

  TZBDataSource() = default;  // for Construct only
  void BeforeDestruction() noexcept override;

 protected:
  ~TZBDataSource() override;

 private:
  friend class TZBFieldDataLink;
  void AddLink(TZBFieldDataLink* link);
  void RemoveLink(TZBFieldDataLink* link) noexcept;
  void Detach() noexcept;
  void DataEvent(TDataEvent event, TzbField* field);
  void NotifyLinksActive();

  Ref<TzbMemTable> dataSet_;
  int listener_ = -1;
  bool enabled_ = true;
  TDataSetState lastState_ = TDataSetState::dsInactive;
  std::vector<TZBFieldDataLink*> links_;
};

// One control's link to one field of a data source's dataset.
class TZBFieldDataLink {
 public:
  TZBFieldDataLink() = default;
  ~TZBFieldDataLink();
  TZBFieldDataLink(const TZBFieldDataLink&) = delete;
  TZBFieldDataLink& operator=(const TZBFieldDataLink&) = delete;

  TZBDataSource* DataSource() const noexcept { return dataSource_; }
  void SetDataSource(TZBDataSource* source);
  const AnsiString& FieldName() const noexcept { return fieldName_; }
  void SetFieldName(const AnsiString& name);
  // The linked field while the data source is active, else nullptr.
  TzbField* Field() const noexcept { return field_; }
  TzbMemTable* DataSet() const noexcept;
  bool Active() const noexcept;
  // True while the dataset edits or inserts (and the link can modify).
  bool Editing() const noexcept { return editing_; }
  bool ReadOnly = false;
  // A field is linked, the link is not read-only and the dataset is open.
  bool CanModify() const noexcept;
  // Starts editing the record (through the data source's AutoEdit); true when editing.
  bool Edit();
  // The control's text differs from the field's.
  void Modified() noexcept { modified_ = true; }
  bool IsModified() const noexcept { return modified_; }
  // Drops the control's changes and shows the field again.
  void Reset();
  // Writes a modified control's value into the field (through OnUpdateData).
  void UpdateRecord();

  // Called with the changed field, or nullptr for a record or dataset change. A control
  // that puts its own handler in front keeps the previous one and calls it first.
  std::function<void()> OnDataChange;
  std::function<void()> OnEditingChange;
  std::function<void()> OnUpdateData;
  std::function<void()> OnActiveChange;

 private:
  friend class TZBDataSource;
  void DataEvent(TDataEvent event, TzbField* field);
  void ActiveChanged();
  void UpdateField();
  void UpdateEditing();

  TZBDataSource* dataSource_ = nullptr;
  AnsiString fieldName_;
  TzbField* field_ = nullptr;
  bool editing_ = false;
  bool modified_ = false;
};

// Puts a control's own data-change handler in front of the link's existing one: on every
// data change the previous handler runs first, then `handler`.
void ChainDataChangeHandler(TZBFieldDataLink& link, std::function<void()> handler);

// Hands out the data of a client dataset.
class TZBProvider : public TComponent {
  ZB_RTTI(TZBProvider, TComponent)

 public:
  TZBBasicClientDataSet* DataSet() const noexcept { return dataSet_.get(); }
  void SetDataSet(TZBBasicClientDataSet* dataSet) {
    dataSet_ = Ref<TZBBasicClientDataSet>(dataSet);
  }
  // The data packet of all fields of the records visible through the dataset's current
  // index and filter; raises when no dataset is set.
  Variant Data();

  TZBProvider() = default;  // for Construct only

 protected:
  ~TZBProvider() override = default;

 private:
  Ref<TZBBasicClientDataSet> dataSet_;
};

// The data packet of a client dataset through a temporary provider.
void DataSetToVariant(TZBBasicClientDataSet* dataSet, Variant& data);

}  // namespace zb
