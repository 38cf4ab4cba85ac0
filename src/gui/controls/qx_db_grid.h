#pragma once
// TqxDBGrid: the product's data grid, over the grid wrapper. Read-only by default (value
// kind: the designer's wish OR SecurityRO); a read-only grid drops the insert and delete
// keys from its key options and an editable one takes the requested options again.
// As security element it has no type, tag, states or atom of its own; the first request
// of its tag makes one data-field element per column (owned by the grid, tag
// "<DATASET>:<field>"), and a cell whose field's element is in state "R" is painted
// clBtnFace and cannot be edited. Its layout is kept under the per-user settings' root key
// + "\Misc\".
//
// Keys: Insert appends a record (dgAllowInsert), Ctrl+Delete deletes the current one after
// the confirmation "Delete record?" (dgAllowDelete), Enter moves to the next column
// (dgEnterToTab).
//
// Threads: main (user-interface) thread only.

#include "gui/controls/qx_controls.h"
#include "widgets/grid/zb_db_grid.h"

namespace qx {

class TqxDBGrid : public TqxValueReadOnly<TqxColored<zb::TZBDBGrid>>,
                  public virtual ISecurityElement {
  ZB_RTTI(TqxDBGrid, zb::TZBDBGrid)
  ZB_INTERFACES(zb::TZBDBGrid, ISecurityElement)

 public:
  TqxDBGrid();
  // A set of TGridKeyOption bits: the options in effect; writing one remembers the request.
  uint32_t KeyOptions() const { return keys_.Effective(); }
  void SetKeyOptions(uint32_t options);
  bool KeyOptionsStored() const { return keys_.Stored(); }
  bool UseTFields() const { return useTFields_; }
  void SetUseTFields(bool on) { useTFields_ = on; }
  bool ControlInfoInDataSet() const { return controlInfo_; }
  void SetControlInfoInDataSet(bool on) { controlInfo_ = on; }

  // The cell rules of a view column.
  bool CellReadOnlyBySecurity(int column) const;
  bool CellEditable(int column) const;
  // The layout's registry key: the per-user settings' root key + "\Misc\" (replaceable
  // for tests).
  static void SetLayoutRootForTest(std::function<AnsiString()> root);
  // Where layouts are kept (the user's registry when null); set before Loaded().
  void SetLayoutStore(std::shared_ptr<zb::TGridLayoutStore> store,
                      const AnsiString& programFileName = {});
  void Loaded() override;

  // ISecurityElement
  void Reserved() override {}
  zb::Ref<ISecurityAtom> GetAtom() override { return nullptr; }
  AnsiString GetElementTypeCode() override { return {}; }
  // Makes the column elements (once, when the grid has a dataset); the tag is empty.
  AnsiString GetElementTag() override;
  void GetElementStates(TElementStatesArray& states) override { states.clear(); }
  void GetAtomRelations(TAtomElementRelationsArray& relations) override { relations.clear(); }
  void SetElementState(const AnsiString&) override {}
  AnsiString GetElementState() override { return {}; }

  // The key handling (the view's key filter calls it); true when the key was taken.
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
  void BeforeDestruction() noexcept override;

 protected:
  void CreateWidget(QWidget* parent) override;
  bool UnderlyingReadOnly() const override { return readOnly_; }
  void ApplyReadOnly(bool on) override;

 private:
  AnsiString ColumnTag(int column) const;
  TGridKeyOptionsRule keys_;
  bool readOnly_ = true;
  bool elementsMade_ = false;
  bool useTFields_ = false;
  bool controlInfo_ = false;
  QPointer<QObject> gridDelegate_, gridFilter_;
  std::shared_ptr<zb::TGridLayoutStore> layoutStore_;
};

}  // namespace qx
