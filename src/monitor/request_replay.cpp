#include "monitor/request_replay.h"

#include "classlib/util/app_table.h"
#include "monitor/command_frame.h"

namespace qx::monitor {

Ref<TqxDatagram> ReadRecordedDatagram(zb::IQxDualStream& file) {
  int32_t length = file.ReadInteger();
  if (length < 0 || length > file.Size() - file.Position()) zb::RaiseStreamReadError();
  Ref<zb::TMemStream> record = zb::TMemStream::Create();
  if (length > 0) record->CopyFrom(file.GetSelf(), length);
  return TqxDatagram::CreateFromStream(*record);
}

bool SendNextRecordedDatagram(zb::IQxDualStream& file, const Ref<IqxSession>& session,
                              const AnsiString& sessionID, const AnsiString& contextID) {
  if (file.Position() >= file.Size()) return false;
  Ref<TqxDatagram> request = ReadRecordedDatagram(file);
  request->GetHeader()->SetSessionID(sessionID);
  request->GetHeader()->SetContextID(contextID);
  session->SendRequest(request, true);
  return true;
}

void RunRecordedFile(const MonitorCommandContext& context, const MonitorOptions& options) {
  CommandFrame frame(context, options, zb::kAppQuintara, options.brokerPort);
  if (!frame.ChooseBrokerOrRelay()) return;
  AnsiString fileName = frame.OptionOrEmpty("runfile");
  RunGuarded(frame, [&] {
    Ref<zb::IQxDualStream> file =
        zb::TQxDualStreamHolder::CreateFromFile(fileName, false, true, false);
    Ref<IqxDatagramHeader> first = ReadRecordedDatagram(*file)->GetHeader();
    uint32_t start = frame.Milliseconds();
    frame.RunSession(first->GetUser(), first->GetPassword(), [&](const Ref<IqxSession>& session) {
      file->SetPosition(0);
      while (SendNextRecordedDatagram(*file, session, frame.SessionID(), frame.ContextID())) {
      }
    });
    frame.PrintNumber(static_cast<int32_t>(frame.Milliseconds() - start));
  });
}

}  // namespace qx::monitor
