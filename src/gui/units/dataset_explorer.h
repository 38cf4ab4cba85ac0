#pragma once
// The dataset explorer: a modal window "DataSetExplorer (<dataset name>)" with a
// read-only grid of every field of the dataset. Nothing happens for no dataset.
//
// Threads: main (user-interface) thread only.

#include "classlib/dataset/mem_table.h"

class QDialog;
class QTableWidget;

namespace qx {

void ShowDataSetExplorer(zb::TzbMemTable* dataSet);
// The window, filled but not shown (the caller owns it).
QDialog* CreateDataSetExplorer(zb::TzbMemTable& dataSet);

}  // namespace qx
