// Writes the C++ of the additional dictionary data: the added tables' classes
// (dictionary/generated/added_tables.h, added_tables.cpp) and the additional-property lists
// (dictionary/generated/additional_lists.cpp), from checked data.
#pragma once

#include <string>
#include <vector>

#include "additional_data.h"

namespace qx::dictgen {

// The files EmitAdditional writes, relative to the output folder.
std::vector<std::string> AdditionalOutputFiles();

// Writes them under `folder`. The data must have passed CheckAdditional.
void EmitAdditional(const AdditionalData& data, const std::vector<Database>& databases,
                    const std::string& folder);

}  // namespace qx::dictgen
