/*
 * Copies a dataset's records into table cells and carries selections and check clicks back to it.
 * The two are linked by position: after Reload, table row n stands for record n + 1, and both
 * handlers move the dataset by that rule. A flag mutes the handlers while Reload fills the table.
 */
#include "gui/frames/dataset_grid.h"

#include <QtWidgets/QHeaderView>
#include <vector>

#include "widgets/grid/column_width.h"
#include "widgets/qt_text.h"

namespace qx {

// The dataset is kept by reference and must outlive the grid; the column entries are copied.
TDataSetGrid::TDataSetGrid(QWidget* parent, const char* name, TqxClientDataSet& dataSet,
                           std::span<const TFrameGridColumn> columns, const char* checkField)
    : QTableWidget(parent),
      dataSet_(dataSet),
      columns_(columns.begin(), columns.end()),
      checkField_(checkField) {
  setObjectName(name);
  setColumnCount(int(columns_.size()));
  QStringList titles;
  for (const TFrameGridColumn& column : columns_) titles << zb::ToQString(column.title);
  setHorizontalHeaderLabels(titles);
  verticalHeader()->setVisible(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab moves on to the frame's next control; the arrows move in the rows.
  setTabKeyNavigation(false);
  connect(this, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) { CheckChanged(item); });
  connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    // Qt reports row -1 when no cell is current. Rows count from 0 and records from 1, hence row +
    // 1 below.
    if (loading_ || row < 0 || !dataSet_.Active()) return;
    dataSet_.SetRecNo(row + 1);
    if (onRowChanged) onRowChanged();
  });
  Reload();
}

void TDataSetGrid::Reload() {
  loading_ = true;
  setRowCount(0);
  if (dataSet_.Active()) {
    // The walk below moves the dataset, so its place is kept and restored. setCurrentCell then
    // marks that record's row, and loading_ stops this from moving the dataset again.
    const int64_t bookmark = dataSet_.GetBookmark();
    setRowCount(dataSet_.RecordCount());
    // The columns' fields and check flags, looked up once for all rows.
    std::vector<zb::TzbField*> fields(columns_.size());
    std::vector<bool> checks(columns_.size());
    for (size_t c = 0; c < columns_.size(); ++c) {
      fields[c] = dataSet_.FindField(columns_[c].field);
      checks[c] = checkField_ == columns_[c].field;
    }
    int row = 0;
    for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next(), ++row) {
      for (size_t c = 0; c < columns_.size(); ++c) {
        zb::TzbField* field = fields[c];
        auto* item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        const bool check = checks[c];
        if (field && (check || field->DataType() == zb::TFieldType::ftBoolean)) {
          // In the check column the text "Y" alone counts as on, and the user can click the box.
          // Another boolean column gets a mark without the user-checkable flag. A field that was
          // not found leaves its cell blank.
          const bool on = check ? field->AsString() == "Y" : field->AsBoolean();
          if (check) item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
          item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        } else if (field) {
          item->setText(zb::ToQString(field->AsString()));
        }
        setItem(row, int(c), item);
      }
    }
    if (bookmark >= 0 && dataSet_.BookmarkValid(bookmark)) dataSet_.GotoBookmark(bookmark);
    if (dataSet_.RecordCount() > 0) setCurrentCell(dataSet_.RecNo() - 1, 0);
  }
  FitColumns();
  loading_ = false;
}

void TDataSetGrid::FitColumns() {
  for (int c = 0; c < columnCount(); ++c) {
    QStringList values;
    for (int row = 0; row < rowCount(); ++row)
      if (QTableWidgetItem* cell = item(row, c)) values << cell->text();
    setColumnWidth(c, zb::FittedColumnWidth(fontMetrics(), horizontalHeader()->fontMetrics(),
                                            columns_[size_t(c)].width,
                                            horizontalHeaderItem(c)->text(), values));
  }
}

void TDataSetGrid::CheckChanged(QTableWidgetItem* item) {
  if (loading_ || checkField_.empty() || columns_[size_t(item->column())].field != checkField_)
    return;
  // The clicked box may be in a row other than the dataset's current record; without this move the
  // mark would be posted to the wrong one.
  dataSet_.SetRecNo(item->row() + 1);
  dataSet_.Edit();
  dataSet_.FieldByName(checkField_)->SetAsString(item->checkState() == Qt::Checked ? "Y" : "N");
  dataSet_.Post();
}

}  // namespace qx
