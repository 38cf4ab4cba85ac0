/*
 * Loads a recorded file into memory and sends its records one by one over a fresh session, timing
 * the whole exchange. The first record is read twice: once for the user and password of the login,
 * then again as the first request. The stream's position carries the state between calls, as each
 * read leaves it at the next record.
 */
#include "monitor/request_replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "classlib/util/app_table.h"
#include "monitor/command_frame.h"

namespace qx::monitor {
namespace {

// The class library's text for a file that cannot be opened, with the full name.
[[noreturn]] void RaiseCannotOpen(const AnsiString& fileName, const AnsiString& reason) {
  std::error_code ec;
  // The overload with an error code does not raise when the path cannot be resolved, so the open
  // error is still reported, with the name as given.
  std::filesystem::path path = std::filesystem::absolute(fileName, ec);
  throw zb::EFOpenError("Cannot open file \"" + (ec ? fileName : path.string()) + "\". " + reason);
}

}  // namespace

Ref<zb::IQxDualStream> OpenRecordedFile(const AnsiString& fileName) {
  int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) RaiseCannotOpen(fileName, std::strerror(errno));
  struct stat st {};
  // Checking the open descriptor rather than the name means the file tested is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    RaiseCannotOpen(fileName, "Not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Read whole, into one block of the file's size: the replay then takes its records from
  // memory, with no call to the system and no copy through a buffer for each of them.
  zb::TBufferedStream file(fd);
  Ref<zb::TMemStream> content = zb::TMemStream::Create();
  content->RealStream().SetSize(st.st_size);
  content->RealStream().CopyBytesFrom(file, st.st_size);
  content->SetPosition(0);
  return content;
}

Ref<TqxDatagram> ReadRecordedDatagram(zb::IQxDualStream& file) {
  int32_t length = file.ReadInteger();
  // In a file of 9 bytes, 5 remain once the first length is read: a length of 5 passes and 6
  // raises. The check comes before the record is copied.
  if (length < 0 || length > file.Size() - file.Position()) zb::RaiseStreamReadError();
  Ref<zb::TMemStream> record = zb::TMemStream::Create();
  if (length > 0) record->CopyFrom(file.GetSelf(), length);
  return TqxDatagram::CreateFromStream(*record);
}

bool SendNextRecordedDatagram(zb::IQxDualStream& file, const Ref<IqxSession>& session,
                              const AnsiString& sessionID, const AnsiString& contextID,
                              int32_t timeout) {
  if (file.Position() >= file.Size()) return false;
  Ref<TqxDatagram> request = ReadRecordedDatagram(file);
  request->GetHeader()->SetSessionID(sessionID);
  request->GetHeader()->SetContextID(contextID);
  SendWithin(session, request, timeout);
  return true;
}

void RunRecordedFile(const MonitorCommandContext& context, const MonitorOptions& options) {
  CommandFrame frame(context, options, zb::kAppQuintara, options.brokerPort);
  if (!frame.ChooseBrokerOrRelay()) return;
  AnsiString fileName = frame.OptionOrEmpty("runfile");
  RunGuarded(frame, [&] {
    // Opening the file and reading the first record come before the clock and the connection, so a
    // bad file prints its message without contacting a host.
    Ref<zb::IQxDualStream> file = OpenRecordedFile(fileName);
    Ref<IqxDatagramHeader> first = ReadRecordedDatagram(*file)->GetHeader();
    uint32_t start = frame.Milliseconds();
    frame.RunSession(first->GetUser(), first->GetPassword(), [&](const Ref<IqxSession>& session) {
      // Without this rewind the replay would begin at the second record.
      file->SetPosition(0);
      while (SendNextRecordedDatagram(*file, session, frame.SessionID(), frame.ContextID(),
                                      frame.RequestTimeout())) {
      }
    });
    frame.PrintNumber(static_cast<int32_t>(frame.Milliseconds() - start));
  });
}

}  // namespace qx::monitor
