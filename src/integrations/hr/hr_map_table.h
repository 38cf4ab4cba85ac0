#pragma once
// The HR product's field map: 191 records in table order (the first record that matches
// wins). The records with an empty outside table belong to the HR product's main employee
// record; the others serve the export of the HR tables. Read once from the data built into
// the program; any thread.

#include <span>

#include "integrations/hr/field_map.h"

namespace qx {

std::span<const TMapRecord> HRVexaMapTable();

}  // namespace qx
