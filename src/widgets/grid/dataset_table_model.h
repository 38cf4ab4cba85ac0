#pragma once
// A Qt table model over a dataset: one row per record the dataset shows (in its current
// index order, through its filter, range and master fields), one column per grid column
// (a field of the dataset with its title). Cells are read straight from the shared
// records, so painting a screen never moves the dataset; the row of the current record
// reads through the fields while that record is edited, so the cell shows the change.
//
// The model does not listen to the dataset itself: its grid calls Reload() on a data
// change and ValuesChanged() when only values changed. The rows Qt sees are those of the
// last Reload(); ViewChanged() tells whether the dataset shows other records since (a
// filter or range change that only moved the dataset to its first record).
//
// Threads: main (user-interface) thread only.

#include <QtCore/QAbstractTableModel>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <functional>
#include <vector>

#include "classlib/dataset/mem_table.h"
#include "classlib/ui/grid_columns.h"

namespace zb {

class TDataSetTableModel : public QAbstractTableModel {
 public:
  explicit TDataSetTableModel(QObject* parent = nullptr);
  ~TDataSetTableModel() override;

  // The dataset shown (kept alive while set); null shows nothing.
  void SetDataSet(TzbMemTable* dataSet);
  TzbMemTable* DataSet() const { return dataSet_.get(); }
  // The columns shown; empty: one per visible field of the dataset, titled by its
  // display name.
  void SetColumns(TGridColumns columns);
  const TGridColumns& Columns() const { return columns_; }

  // The dataset's rows or structure changed: everything is read again.
  void Reload();
  // Values changed in place (same rows): the views repaint.
  void ValuesChanged();
  // The dataset's view holds other records than at the last Reload().
  bool ViewChanged() const;
  // The open dataset shows the records and fields of the last Reload() (which was made
  // while it was open): a change of its state alone needs no reload.
  bool SameRows() const;

  // The field of a column (null when the dataset has no such field or is closed).
  TzbField* ColumnField(int column) const;
  // The record of a row (null when out of range or the dataset is closed).
  const TRecord* RowRecord(int row) const;
  // The row of the dataset's current record (-1 when none).
  int CurrentRow() const;
  // The cell's text as the field shows it.
  AnsiString CellText(int row, int column) const;

  // The column of `field` shows a check box, checked when the value is `checked`; a click
  // writes `checked` or `unchecked` into the record and posts it. "" for none.
  void SetCheckField(const AnsiString& field, const AnsiString& checked,
                     const AnsiString& unchecked);
  bool IsCheckColumn(int column) const;

  // A cell's own background (invalid: the view's); set by the grid's owner.
  std::function<QColor(int row, int column)> CellBackground;

  // Writes a date-time (days since 30 December 1899) into a cell, editing its record. A
  // value the field refuses is shown as an error and gives false, here and in setData.
  bool SetCellDateTime(int row, int column, double days);

  // The picture in front of a column's title (null: none).
  void SetTitleImage(int column, const QPixmap* image);
  // The colours of a column's title (invalid: the style's).
  void SetTitleColors(int column, QColor text, QColor background);
  // The marker of the current record in the indicator column.
  void SetIndicatorImage(const QPixmap& image) { indicator_ = image; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct TTitleLook {
    const QPixmap* image = nullptr;
    QColor text, background;
  };
  void BindColumns();
  // The field of an editable cell (or of a check box) with its record being edited (null:
  // not editable).
  TzbField* StartCellEdit(const QModelIndex& index, bool checkBox);
  // Starts the cell's edit and writes it; an error is shown (never raised) and gives false.
  bool WriteCell(const QModelIndex& index, bool checkBox,
                 const std::function<bool(TzbField&)>& write);
  const std::vector<TRecord*>* Rows() const;
  void TakeSnapshot();

  Ref<TzbMemTable> dataSet_;
  std::vector<TRecord*> snapshot_;  // the view's records at the last Reload()
  bool boundOpen_ = false;          // the last Reload() found the dataset open
  TGridColumns columns_;
  TGridColumns shown_;             // columns_ or the dataset's visible fields
  std::vector<TzbField*> fields_;  // per shown column
  std::vector<TTitleLook> titles_;
  QPixmap indicator_;
  AnsiString checkField_, checkedValue_, uncheckedValue_;
  // A copy of one record with its calculated fields computed (datasets that calculate
  // on read), for the row it was made for.
  mutable TRecord* calcCopy_ = nullptr;
  mutable const TRecord* calcCopyOf_ = nullptr;
  mutable Ref<TzbTableData> calcData_;  // the data whose layout made the copy
  void FreeCalcCopy() const noexcept;
};

}  // namespace zb
