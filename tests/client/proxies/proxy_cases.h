#pragma once
// Table-driven checks of service proxies against the in-process client connection: each
// case calls one method, answers it with canned values and checks what went on the wire
// and what the method made of the answer.

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "classlib/stream/dual_stream.h"
#include "support/client/fake_client.h"

namespace qx::test {

using Values = std::vector<std::pair<AnsiString, zb::Variant>>;

// Wire types of request parameters, short for the case tables; CID is the "ClientID" parameter.
constexpr zb::TVarType I = zb::varInteger, B = zb::varBoolean, S = zb::varString, DT = zb::varDate,
                       D = zb::varDouble, Cur = zb::varCurrency, U8 = zb::varByte,
                       Obj = zb::varUnknown, CID = zb::varInteger;

struct ProxyCase {
  const char* method;               // the remote name expected on the request
  Params params;                    // the request's parameters in order, "ClientID" included
  Values reply;                     // the answer's values
  std::function<void()> call;       // calls the proxy and checks its outputs (EXPECT_...)
  const char* firstRead = nullptr;  // the answer value read first; nullptr: reads none
};

// A dual stream holding the text.
inline Ref<zb::IQxDualStream> StreamOf(const std::string& text) {
  Ref<zb::TQxDualStreamHolder> stream = zb::TQxDualStreamHolder::CreateInMemory();
  stream->WriteBuffer(text.data(), int32_t(text.size()));
  stream->SetPosition(0);
  return stream;
}

inline std::string TextOf(const Ref<zb::IQxDualStream>& stream) {
  if (!stream) return "<nil>";
  return std::string(stream->GetAsString());
}

// Runs every case; then, for each case that reads its answer, answers with nothing and
// expects the missing-item message naming the value read first; a case that reads nothing
// accepts the empty answer.
inline void RunProxyCases(TFakeTCPClient& client, const std::vector<ProxyCase>& cases) {
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.method);
    Values reply = c.reply;
    client.SetScript([reply](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
      Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(request->GetHeader());
      for (const auto& [name, value] : reply) answer->GetParams()->AddValue(name, value);
      return answer;
    });
    const size_t before = client.Requests().size();
    c.call();
    ASSERT_EQ(client.Requests().size(), before + 1);
    EXPECT_EQ(client.Requests().back()->GetHeader()->GetMethod(), c.method);
    EXPECT_EQ(client.LastParams(), c.params);
  }
  client.SetScript(nullptr);
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.method);
    try {
      c.call();
      EXPECT_EQ(c.firstRead, nullptr) << "an answer without values was accepted";
    } catch (const zb::Exception& e) {
      ASSERT_NE(c.firstRead, nullptr) << e.Message();
      EXPECT_EQ(e.Message(), "Item \"" + AnsiString(c.firstRead) + "\" does not exist");
    }
  }
}

// Each call is a method without a remote form: it raises "Attempt to call local method as
// remote" and sends nothing.
inline void ExpectLocalOnly(TFakeTCPClient& client,
                            std::initializer_list<std::function<void()>> calls) {
  const size_t before = client.Requests().size();
  for (const std::function<void()>& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const zb::Exception& e) {
      EXPECT_EQ(e.Message(), "Attempt to call local method as remote");
    }
  }
  EXPECT_EQ(client.Requests().size(), before);
}

}  // namespace qx::test
