#pragma once
// The task layer's step of the program's start-up: the task queue's proxy in its place
// ("Task Queue", between "Security" and "Global Flags Manager").

#include "framework/core/program_startup.h"

namespace qx {

void AddTasksStartup(TqxProgramStartup& startup);

}  // namespace qx
