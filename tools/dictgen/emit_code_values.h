// Writes the C++ of the field code values (dictionary/generated/code_values.cpp) from
// checked data: one string constant per choice list and group list, every byte that is not a
// letter, digit or blank written as an escape, and the table of coded columns in file order.
#pragma once

#include <string>
#include <vector>

#include "code_value_data.h"

namespace qx::dictgen {

// A C++ string literal of any bytes: letters, digits and blanks as they are, every other
// byte as \xNN (the literal is split where a hex digit follows an escape).
std::string EscapedLiteral(const std::string& bytes);

// The files EmitCodeValues writes, relative to the output folder.
std::vector<std::string> CodeValueOutputFiles();

// Writes them under `folder`. The data must have passed CheckCodeValues.
void EmitCodeValues(const CodeValueData& data, const std::string& folder);

}  // namespace qx::dictgen
