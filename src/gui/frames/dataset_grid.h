#pragma once
// A plain grid over a dataset for the task frames' small result lists: one row per record
// in the dataset's order, the columns named by a column table (title and width in
// characters, a minimum: no column is narrower than its title or its values), a column named as the
// check column shown as a check box ("Y" checked, "N" unchecked) whose clicks post the new mark to
// the record. Selecting a row moves the dataset to its record. The grid reads the rows when made
// and on Reload.
//
// Threads: main (user-interface) thread only.

#include <QtWidgets/QTableWidget>
#include <functional>
#include <span>

#include "data/datasets/client_dataset.h"
#include "gui/models/frames/result_preview.h"

namespace qx {

class TDataSetGrid : public QTableWidget {
 public:
  // checkField: the check-box column ("" for none); boolColumns show True as checked too.
  TDataSetGrid(QWidget* parent, const char* name, TqxClientDataSet& dataSet,
               std::span<const TFrameGridColumn> columns, const char* checkField = "");
  void Reload();
  // Runs after the current record changed through the grid.
  std::function<void()> onRowChanged;

 private:
  void CheckChanged(QTableWidgetItem* item);
  void FitColumns();
  TqxClientDataSet& dataSet_;
  std::vector<TFrameGridColumn> columns_;
  AnsiString checkField_;
  bool loading_ = false;
};

}  // namespace qx
