#pragma once
// The data-access layer's steps of the program's start-up: InitDataAccess and
// FiniDataAccess, and its modules in their places ("DB Access", then "Data Access").

#include "framework/core/program_startup.h"

namespace qx {

void AddDataAccessStartup(TqxProgramStartup& startup);

}  // namespace qx
