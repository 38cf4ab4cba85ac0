#pragma once
// -runfile: replays a file of recorded client requests on a session of its own and prints
// how many milliseconds connecting, the replay and the logout took.
//
// The file is a sequence of records up to its end, without a file header: each record is
// a signed 32-bit little-endian length n and n bytes holding one request datagram in its
// stream form.

#include "classlib/stream/dual_stream.h"
#include "monitor/monitor_options.h"
#include "transport/session.h"

namespace qx::monitor {

// Reads the record at the stream's position and rebuilds its datagram. A length that is
// negative or runs past the end, or a cut length, raises "Stream read error"; bytes that
// are not a datagram raise the datagram's own error.
Ref<TqxDatagram> ReadRecordedDatagram(zb::IQxDualStream& file);

// Sends the next record on the session with the run's session and context IDs (DatagramID,
// Method, User, Password and parameters stay as recorded) and waits for the answer, at
// most timeout milliseconds when it is above 0; an error answer raises. False, sending
// nothing, at the end of the file.
bool SendNextRecordedDatagram(zb::IQxDualStream& file, const Ref<IqxSession>& session,
                              const AnsiString& sessionID, const AnsiString& contextID,
                              int32_t timeout = 0);

// Opens the recorded file read-only and reads it whole into a memory stream. The opening
// never waits (a FIFO without a writer does not block it) and only a regular file is read:
// anything else raises EFOpenError "Cannot open file \"<name>\". Not a regular file".
Ref<zb::IQxDualStream> OpenRecordedFile(const AnsiString& fileName);

// The handler. Logs in with the first record's credentials; the session is logged out
// also when a replayed request fails.
void RunRecordedFile(const MonitorCommandContext& context, const MonitorOptions& options);

}  // namespace qx::monitor
