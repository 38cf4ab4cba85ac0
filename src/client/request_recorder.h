#pragma once
// The request recording of a developer workstation: every request the client connection
// sends, appended to a file that the monitor's -runfile replays. The file holds whole
// datagrams, passwords included, so it is private to its owner.
//
// Format (no file header): records up to the end of the file, each a signed 32-bit
// little-endian length n and n bytes of one request datagram in its stream form.

#include <functional>

#include "framework/core/mainboard.h"
#include "transport/datagram.h"

namespace qx {

// Appends one record to the file: created with mode 0600 when missing (an existing file is
// made 0600; one that cannot be is refused with nothing appended), never through a symbolic
// link, only a regular file. Appends of the process
// are serialised and each record is written whole at the end of the file, so requests
// recorded at the same moment from several threads all land, one after another. Raises
// EFOpenError "Cannot open file \"<name>\". <reason>" or EWriteError "Stream write error".
void AppendRecordedRequest(const AnsiString& fileName, const Ref<IqxDatagram>& datagram);

// Whether this is a developer workstation, where recording is allowed: the framework's flag
// (FrameworkDeveloperWorkstation; SetDeveloperWorkstationSource replaces it), false unless
// the workstation's workgroup is the configured developer workgroup.
bool DeveloperWorkstation();

}  // namespace qx
