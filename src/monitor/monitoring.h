#pragma once
// The monitor's own TCP client and datagram dispatcher: a client of the transport whose
// dispatcher accepts only peers that present the client application's ID or the RW
// adapter's, and that lets every inbound datagram go on to answer matching.

#include "transport/datagram_dispatcher.h"
#include "transport/tcp_client.h"

namespace qx::monitor {

class IqxMonitorTCPClient : public virtual zb::IInterface {
 public:
  ZB_IID("{AD70A610-D30D-4814-A4F7-D31FA16CAAF0}");
  // Connects, hand-shakes and logs in; gives the new session ID.
  virtual AnsiString CreateConnection(const AnsiString& host, const AnsiString& port,
                                      const AnsiString& user, const AnsiString& password,
                                      const AnsiString& sessionID, const AnsiString& contextID) = 0;
  virtual Ref<IqxDatagramDispatcher> GetDispatcher() = 0;
  virtual Ref<IqxSession> FindOrCreateSession(const AnsiString& sessionID) = 0;
};

// The monitor's dispatcher: only the seven "Transport." handlers; peers are accepted by
// application ID. Threads: as its base.
class TqxClientDispatcher : public TqxDatagramDispatcher {
 public:
  void RegisterHandlers() override;
  void SessionStateChanged(const Ref<IqxSession>& session, TqxSessionState oldState) override;
  // True for the IDs of the table's "Quintara" and "Quintara RW Adapter" entries
  // (compared with regard to case).
  bool CheckApplicationType(const AnsiString& appID) override;
  // Never keeps a datagram from answer matching or its handler.
  void InterceptDatagram(const Ref<IqxSession>& session, const Ref<IqxDatagramHeader>& header,
                         bool& handled, const Ref<IQxDualStream>& data) override;
};

// The monitor's client: the transport's client base with a TqxClientDispatcher. Created
// with zb::Construct<TqxTCPClient>(); one command uses it on its own thread.
class TqxTCPClient : public TqxCustomTCPClient, public virtual IqxMonitorTCPClient {
  ZB_INTERFACES(TqxCustomTCPClient, IqxMonitorTCPClient)
 public:
  AnsiString CreateConnection(const AnsiString& host, const AnsiString& port,
                              const AnsiString& user, const AnsiString& password,
                              const AnsiString& sessionID, const AnsiString& contextID) override {
    return TqxCustomTCPClient::CreateConnection(host, port, user, password, sessionID, contextID);
  }
  Ref<IqxDatagramDispatcher> GetDispatcher() override {
    return TqxCustomTCPClient::GetDispatcher();
  }
  Ref<IqxSession> FindOrCreateSession(const AnsiString& sessionID) override {
    return TqxCustomTCPClient::FindOrCreateSession(sessionID);
  }

 protected:
  Ref<IqxDatagramDispatcher> CreateDispatcher() override;
};

}  // namespace qx::monitor
