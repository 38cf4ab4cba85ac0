#pragma once
// TqxDataSource: the data source of a client dataset that keeps child datasets on the
// key of its current record. Each scroll or data change of its dataset (an edit of its
// TABLE_NBR column included) sets, in every child whose dataset has the column,
// RetrieveCondition := TABLE + "_NBR = " + key (TABLE the dataset's table name, "TMP_"
// cut off), together with the master's client and, for children with DefaultAsOfDate,
// its date; the child then filters its loaded rows locally. The refresh of data-aware
// lookup combos bound to it belongs to the user interface, which is not built here.
//
// A child keeps its master alive (a counted reference) and leaves the master's child list
// when it is destroyed or given another master; the data source keeps its dataset alive
// while attached. Used on the datasets' thread.

#include <functional>
#include <vector>

#include "data/datasets/client_dataset.h"

namespace qx {

class TqxDataSource;

using TDataChangeEvent = std::function<void(TqxDataSource& sender, zb::TzbField* field)>;
using TDataSourceNotifyEvent = std::function<void(TqxDataSource& sender)>;

class TqxDataSource : public zb::TComponent {
  ZB_RTTI(TqxDataSource, zb::TComponent)

 public:
  ~TqxDataSource() override;
  void BeforeDestruction() noexcept override;

  zb::TzbMemTable* DataSet() const noexcept { return dataSet_.get(); }
  // Attaches to the dataset's data events; a master with a dataset refreshes its children.
  void SetDataSet(zb::TzbMemTable* value);
  // True when the dataset is assigned and open; writing opens or closes the dataset.
  bool Active() const noexcept { return dataSet_ && dataSet_->Active(); }
  void SetActive(bool value);
  TqxDataSource* MasterDataSource() const noexcept { return master_.get(); }
  // Leaves the old master's child list and joins the new one's (which refreshes this
  // child at once); without a master the dataset's RetrieveCondition is emptied.
  void SetMasterDataSource(TqxDataSource* value);

  TDataChangeEvent OnDataChangeBeforeChildren;
  TDataChangeEvent OnDataChange;
  TDataSourceNotifyEvent OnStateChange;

  // The last value of the master column seen; 0 while the dataset is closed.
  int32_t MasterKey() const noexcept { return Active() ? masterKey_ : 0; }
  const std::vector<TqxDataSource*>& Children() const noexcept { return children_; }

  virtual void AddChildDataSource(TqxDataSource& child);
  virtual void RemoveChildDataSource(TqxDataSource& child);
  // A data change of field (nullptr: of the record or the dataset): the events, and the
  // children's conditions unless field is another column than TABLE_NBR.
  virtual void RefreshChildren(TqxDataSource& sender, zb::TzbField* field);

 private:
  // Scroll, dataset and record changes refresh the children; a field change refreshes
  // them with that field.
  void DataEvent(zb::TDataEvent event, zb::TzbField* field);
  void StateChanged();
  void Detach();
  bool Destroying() const noexcept { return ComponentState() & zb::csDestroying; }

  Ref<zb::TzbMemTable> dataSet_;
  int listener_ = -1;
  Ref<TqxDataSource> master_;
  std::vector<TqxDataSource*> children_;
  int32_t masterKey_ = 0;
  zb::TDataSetState lastState_ = zb::TDataSetState::dsInactive;
};

}  // namespace qx
