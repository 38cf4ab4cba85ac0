#pragma once
// The client connection's steps of the program's start-up: the connection and the remote
// proxies, each in its place of the program's module table.

#include "framework/core/program_startup.h"

namespace qx {

void AddClientStartup(TqxProgramStartup& startup);

}  // namespace qx
