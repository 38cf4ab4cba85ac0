/*
 * Adapts the transport's client and dispatcher to the monitor by overriding a few hooks: the
 * client supplies its own dispatcher, which filters peers by application ID and otherwise leans on
 * its base.
 */
#include "monitor/monitoring.h"

#include "classlib/util/app_table.h"

namespace qx::monitor {

void TqxClientDispatcher::RegisterHandlers() { TqxDatagramDispatcher::RegisterHandlers(); }

void TqxClientDispatcher::SessionStateChanged(const Ref<IqxSession>& session,
                                              TqxSessionState oldState) {
  TqxDatagramDispatcher::SessionStateChanged(session, oldState);
}

bool TqxClientDispatcher::CheckApplicationType(const AnsiString& appID) {
  return appID == zb::AppInfoTable[zb::kAppQuintara].ID ||
         appID == zb::AppInfoTable[zb::kAppQuintaraRWAdapter].ID;
}

void TqxClientDispatcher::InterceptDatagram(const Ref<IqxSession>& session,
                                            const Ref<IqxDatagramHeader>& header, bool& handled,
                                            const Ref<IQxDualStream>& data) {
  TqxDatagramDispatcher::InterceptDatagram(session, header, handled, data);
  // Set after the base call, so whatever the base decided is overridden and the datagram goes on.
  handled = false;
}

Ref<IqxDatagramDispatcher> TqxTCPClient::CreateDispatcher() {
  return zb::Construct<TqxClientDispatcher>();
}

}  // namespace qx::monitor
