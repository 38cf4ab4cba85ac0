#pragma once
// One record of a client table as the server stores it, read into a dataset of its own:
// the shared tables, their open rows and current records are not touched.

#include <cstdint>

#include "data/datasets/client_dataset.h"

namespace qx {

// The current row of the record `nbr` of `table` (its key column is the table name with
// "_NBR") with the columns given, positioned on its first row; empty (Eof) when the
// server holds no such record.
zb::Ref<TqxClientDataSet> ReadStoredRecord(const char* table, const char* columns, int32_t nbr);

}  // namespace qx
