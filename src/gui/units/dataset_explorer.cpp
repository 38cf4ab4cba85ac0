/*
 * Copies the fields and records of a dataset as text into a grid and shows it in a modal dialog.
 * CreateDataSetExplorer does the copying and hands the finished dialog over; ShowDataSetExplorer
 * runs it and deletes it on closing. The grid is a snapshot, so it does not follow later changes
 * to the dataset.
 */
#include "gui/units/dataset_explorer.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>
#include <memory>

#include "widgets/qt_text.h"

namespace qx {

QDialog* CreateDataSetExplorer(zb::TzbMemTable& dataSet) {
  // Owned here until release at the end, so an exception while reading deletes the dialog together
  // with its layout and grid.
  auto dialog = std::make_unique<QDialog>();
  dialog->setObjectName(QStringLiteral("zbDataSetExplorer"));
  dialog->setWindowTitle(QStringLiteral("DataSetExplorer (") + zb::ToQString(dataSet.Name()) +
                         QStringLiteral(")"));
  dialog->resize(640, 400);
  auto* layout = new QVBoxLayout(dialog.get());
  auto* grid = new QTableWidget(dialog.get());
  grid->setObjectName(QStringLiteral("grdDataSet"));
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setTabKeyNavigation(false);  // Tab moves on to the dialog's buttons
  layout->addWidget(grid);
  // Set on the dataset's own fields, so it outlasts the dialog.
  for (size_t i = 0; i < dataSet.FieldCount(); ++i) dataSet.Field(i)->Visible = true;
  grid->setColumnCount(int(dataSet.FieldCount()));
  QStringList headers;
  for (size_t i = 0; i < dataSet.FieldCount(); ++i)
    headers << zb::ToQString(dataSet.Field(i)->DisplayName());
  grid->setHorizontalHeaderLabels(headers);
  // A closed dataset gets the column headers but no rows.
  if (dataSet.Active()) {
    // Walked with the controls disabled, back on the record the user was on.
    int64_t mark = dataSet.GetBookmark();
    dataSet.DisableControls();
    try {
      int row = 0;
      for (dataSet.First(); !dataSet.Eof(); dataSet.Next(), ++row) {
        grid->setRowCount(row + 1);
        for (size_t i = 0; i < dataSet.FieldCount(); ++i)
          grid->setItem(row, int(i),
                        new QTableWidgetItem(zb::ToQString(dataSet.Field(i)->AsString())));
      }
      if (dataSet.BookmarkValid(mark)) dataSet.GotoBookmark(mark);
    } catch (...) {
      // The controls must be enabled again on the failing path too, or they would stay disabled
      // after the exception.
      dataSet.EnableControls();
      throw;
    }
    dataSet.EnableControls();
  }
  return dialog.release();
}

void ShowDataSetExplorer(zb::TzbMemTable* dataSet) {
  if (!dataSet) return;
  std::unique_ptr<QDialog> dialog(CreateDataSetExplorer(*dataSet));
  dialog->exec();
}

}  // namespace qx
