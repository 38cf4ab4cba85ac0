// The time source against the in-process client connection, with clocks of the test: when
// it asks the server, how it picks the offset, and whose identity the request carries.
#include "client/proxies/time_source_proxy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "framework/core/context_manager.h"
#include "support/client/fake_client.h"
#include "transport/transport_exceptions.h"

namespace qx::test {
namespace {

const bool kTimeSourceProxyEnv = InstallFrameworkEnvironment();

constexpr double kMsPerDay = 86400000.0;
constexpr double kStart = 45000.5;                 // local time at the start of each test
constexpr double kServerAhead = 2000 / kMsPerDay;  // the server's clock is 2 s ahead

class TimeSource : public ProxyFixture {
 protected:
  void SetUp() override {
    ProxyFixture::SetUp();
    proxy->SetClocks({[this] { return now; }, [this] { return tick; }});
    // Each request takes the next round trip (20 ms when none is queued); the server reads
    // its clock halfway, plus the bias queued for that request.
    client->SetScript([this](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
      uint32_t rtt = roundTrips.empty() ? 20 : roundTrips.front();
      double bias = biases.empty() ? 0 : biases.front();
      if (!roundTrips.empty()) roundTrips.pop_front();
      if (!biases.empty()) biases.pop_front();
      Advance(rtt / 2);
      double serverTime = now + kServerAhead + bias;
      Advance(rtt - rtt / 2);
      Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(request->GetHeader());
      answer->GetParams()->AddValue("Result", zb::Variant::Date(serverTime));
      return answer;
    });
  }
  // Both clocks move on together.
  void Advance(int64_t ms) {
    now += ms / kMsPerDay;
    tick += uint32_t(ms);
  }
  size_t Sent() { return client->Requests().size(); }
  // Milliseconds the answer stands ahead of the local clock.
  int64_t AheadMs(double answer) { return std::llround((answer - now) * kMsPerDay); }

  Ref<TqxTimeSourceProxy> proxy = zb::Construct<TqxTimeSourceProxy>();
  double now = kStart;
  uint32_t tick = 4294967000u;  // wraps during the tests
  std::deque<uint32_t> roundTrips;
  std::deque<double> biases;
};

TEST_F(TimeSource, TheFirstCallMeasuresThenTheOffsetIsKept) {
  EXPECT_EQ(AheadMs(proxy->GetDateTime()), 2000);
  EXPECT_EQ(Sent(), 1u);  // 20 ms: one request is enough
  Advance(60000);
  EXPECT_EQ(AheadMs(proxy->GetDateTime()), 2000);
  Advance(500);
  EXPECT_EQ(AheadMs(proxy->GetDateTime()), 2000);
  EXPECT_EQ(Sent(), 1u);
  Ref<IqxDatagramHeader> h = client->Requests()[0]->GetHeader();
  EXPECT_EQ(h->GetMethod(), "TimeSource.GetDateTime");
  EXPECT_EQ(h->GetUser(), "Guest@default");
  EXPECT_EQ(h->GetPassword(), "");
  EXPECT_NE(h->GetContextID(), context->GetID());
  EXPECT_EQ(client->LastParams(), std::vector<WireParam>{});
  EXPECT_EQ(Context().get(), context.get());
}

TEST_F(TimeSource, WhenItAsksAgain) {
  struct Case {
    const char* what;
    int64_t clockMs;  // how far the local time moves
    int64_t tickMs;   // how far the tick counter moves
    size_t requests;  // requests of the second call
  } cases[] = {
      {"undisturbed, a minute later", 60000, 60000, 0},
      {"clock drifted by exactly 500 ms", 60000, 59500, 0},
      {"clock jumped ahead by 501 ms", 60501, 60000, 1},
      {"clock set back by 2 s", 58000, 60000, 1},
      {"4:59.999 after the measurement", 299999, 299999, 0},
      {"5 minutes after the measurement", 300000, 300000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<TqxTimeSourceProxy> fresh = zb::Construct<TqxTimeSourceProxy>();
    fresh->SetClocks({[this] { return now; }, [this] { return tick; }});
    fresh->GetDateTime();
    const size_t before = Sent();
    now += c.clockMs / kMsPerDay;
    tick += uint32_t(c.tickMs);
    fresh->GetDateTime();
    EXPECT_EQ(Sent() - before, c.requests);
  }
}

TEST_F(TimeSource, UpToThreeRoundTripsAndTheFastestCounts) {
  struct Case {
    std::deque<uint32_t> roundTrips;
    std::deque<double> biasesMs;
    size_t requests;
    int64_t aheadMs;
  } cases[] = {
      // 150 ms, then 80 ms: the second counts and no third request is sent.
      {{150, 80}, {1000, 0}, 2, 2000},
      // Three slow ones: the fastest (the second) counts.
      {{300, 120, 200}, {1000, 0, 500}, 3, 2000},
      // 99 ms is good enough.
      {{99}, {0}, 1, 2000},
      // A tie keeps the first.
      {{150, 150, 150}, {0, 700, 700}, 3, 2000},
  };
  for (Case& c : cases) {
    Ref<TqxTimeSourceProxy> fresh = zb::Construct<TqxTimeSourceProxy>();
    fresh->SetClocks({[this] { return now; }, [this] { return tick; }});
    roundTrips = c.roundTrips;
    biases.clear();
    for (double b : c.biasesMs) biases.push_back(b / kMsPerDay);
    const size_t before = Sent();
    EXPECT_EQ(AheadMs(fresh->GetDateTime()), c.aheadMs);
    EXPECT_EQ(Sent() - before, c.requests);
  }
  // The same request goes out each time.
  std::vector<Ref<IqxDatagram>> sent = client->Requests();
  EXPECT_EQ(sent[0].get(), sent[1].get());
}

TEST_F(TimeSource, AFailedMeasurementRestoresTheContextAndIsTriedAgain) {
  client->SetScript([](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
    return TqxDatagram::CreateExceptionResponse(request->GetHeader(), "Server is down",
                                                EqxProtocol("Server is down").GetAsStream());
  });
  EXPECT_THROW(proxy->GetDateTime(), EqxProtocol);
  EXPECT_EQ(Context().get(), context.get());
  EXPECT_EQ(ThreadContextStackDepth(), 0u);
  // An answer without "Result" fails with the missing-item message.
  client->SetScript(nullptr);
  try {
    proxy->GetDateTime();
    ADD_FAILURE() << "no error";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "Item \"Result\" does not exist");
  }
  EXPECT_EQ(Context().get(), context.get());
  EXPECT_EQ(Sent(), 2u);
}

}  // namespace
}  // namespace qx::test
