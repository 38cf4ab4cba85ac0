#pragma once
// The mail room's share of the program's start-up: the "VMR Engine" module in its place.

#include "framework/core/program_startup.h"

namespace qx {

void AddMailroomStartup(TqxProgramStartup& startup);

}  // namespace qx
