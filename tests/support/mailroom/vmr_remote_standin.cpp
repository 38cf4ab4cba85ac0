/*
 * Answers the mail-room file calls of a test broker from a fake store and passes the remaining
 * calls to the fake database server. A method name is first stripped of its prefix, then compared
 * without regard to case, both when deciding whether a call is served and when carrying it out.
 */
#include "support/mailroom/vmr_remote_standin.h"

#include "classlib/base/ansi_text.h"
#include "transport/datagram.h"

namespace qx::test {

namespace {

constexpr char kStandInPrefix[] = "VMRRemote.";

// Gives the name after the prefix, or an empty string when the prefix is absent or nothing follows
// it. The array size counts the closing zero, hence the minus one: 10 characters are cut, and
// "vmrremote.StoreFile" becomes "StoreFile".
AnsiString StandInMethod(const AnsiString& method) {
  const size_t prefix = sizeof kStandInPrefix - 1;
  if (method.size() <= prefix || !zb::SameText(method.substr(0, prefix), kStandInPrefix)) return {};
  return method.substr(prefix);
}

}  // namespace

bool TVmrRemoteStandIn::Serves(const AnsiString& method) {
  const AnsiString name = StandInMethod(method);
  for (const char* served : {"StoreFile", "RetrieveFile", "FileDoesExist", "DeleteFile"})
    if (zb::SameText(name, served)) return true;
  return false;
}

Ref<IqxDatagram> TVmrRemoteStandIn::Handle(const Ref<IqxDatagram>& request) {
  // Held until the answer is built, so the store call and the reading of its result are one step
  // for other threads.
  std::lock_guard lock(mutex_);
  const AnsiString method = StandInMethod(request->GetHeader()->GetMethod());
  Ref<zb::IzbListOfValues> params = request->GetParams();
  const AnsiString fileName = params->GetValue("FileName").AsString();
  Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(request->GetHeader());
  if (zb::SameText(method, "StoreFile")) {
    Ref<zb::IInterface> content = params->GetValue("Content").AsInterface();
    answer->GetParams()->AddValue(
        "Result",
        zb::Variant(store_->StoreFile(fileName, content, params->GetValue("AutoRename").AsBool())));
  } else if (zb::SameText(method, "RetrieveFile")) {
    answer->GetParams()->AddValue("Result",
                                  zb::Variant(Ref<zb::IInterface>(store_->RetrieveFile(fileName))));
  } else if (zb::SameText(method, "FileDoesExist")) {
    answer->GetParams()->AddValue("Result", zb::Variant(store_->FileDoesExist(fileName)));
  } else {
    // Any name not matched above ends up here and deletes, so callers must ask Serves first. This
    // answer carries no Result.
    store_->DeleteFile(fileName);
  }
  return answer;
}

// The handler keeps references to the server and the store, so both must outlive its use by the
// broker.
void ServeMailroomOnBroker(TestBroker& broker, TFakeDBServer& server, TVmrRemoteStandIn& store) {
  broker.SetHandler(
      [](const AnsiString& method) {
        return TFakeDBServer::Serves(method) || TVmrRemoteStandIn::Serves(method);
      },
      [&server, &store](const Ref<IqxDatagram>& request) {
        if (TVmrRemoteStandIn::Serves(request->GetHeader()->GetMethod()))
          return store.Handle(request);
        return server.Handle(request);
      });
}

}  // namespace qx::test
