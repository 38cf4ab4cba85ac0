#include "monitor/broker_status.h"

#include <gtest/gtest.h>

#include "monitor_fixture.h"
#include "support/transport/in_memory_link.h"
#include "transport/datagram.h"

namespace qx::monitor::test {
namespace {

const bool kBrokerStatusEnv = qx::test::InstallTransportEnvironment();

// The application information request, written out by hand: a parameter collection as an
// object value, one item with four values, the port as an unsigned 16-bit number.
const std::string kSetAppsInfo = Bytes(
    "00 \"ZB02\" 95 00 00 00 "
    "00 01 00 00 00 "
    "01 \"V\" 00 09 01 \"AppsInfo\" 02 \"PC\" "
    "00 01 00 00 00 "
    "02 \"PI\" 00 0F \"QxRequestBroker\" 04 00 00 00 "
    "01 \"V\" 00 0C \"MethodPrefix\" FF 00 01 00 00 0C 00 00 00 \"RBController\" "
    "01 \"V\" 00 04 \"Port\" FF 12 00 00 00 1E 25 "
    "01 \"V\" 00 04 \"User\" FF 00 01 00 00 00 00 00 00 "
    "01 \"V\" 00 08 \"Password\" FF 00 01 00 00 00 00 00 00 "
    "00 05 00 00 00 00 00 00 00 01 \"S\" 01 \"C\" 1D \"DeploymentManager.SetAppsInfo\" 00 00");

TEST(BrokerStatus, AppsInfoGoldenBytes) {
  Ref<TqxDatagram> request = TqxDatagram::Create("DeploymentManager.SetAppsInfo");
  request->GetHeader()->SetDatagramID(5);
  request->GetHeader()->SetSessionID("S");
  request->GetHeader()->SetContextID("C");
  request->GetParams()->AddValue("AppsInfo", zb::Variant(BuildAppsInfo()));
  EXPECT_EQ(DatagramToStream(request)->GetAsString(), kSetAppsInfo);
}

}  // namespace
}  // namespace qx::monitor::test
