// The global flags proxy: what each method puts on the wire and how it reads the answer,
// the flag lists included.
#include "client/proxies/global_flags_proxy.h"

#include <gtest/gtest.h>

#include "client/proxies/proxy_cases.h"
#include "framework/values/global_flag_info.h"
#include "support/golden_bytes.h"

namespace qx::test {
namespace {

// Runs a table of calls on one proxy through an in-process client, which records the request and
// hands back canned values. A table entry ties a remote name and typed parameters to an answer and
// to a lambda that makes the call and checks the outputs; RunProxyCases goes through the table
// twice, first with the canned answers and then with answers that hold no values. Two further
// tests cover flag lists without entries and the methods that must not send a request. The
// environment is installed while this constant is initialised, ahead of the tests.
const bool kGlobalFlagsProxyEnv = InstallFrameworkEnvironment();

// A list of one flag description as the server writes it.
const std::string kOneFlagList = Bytes(
    "01 00 00 00"              // count 1
    "0E \"GlobalFlagInfo\""    // the item's type ID
    "00"                       // revision 0
    "04 \"LOCK\""              // FlagName
    "02 \"t1\""                // Text1
    "00"                       // Text2 (empty)
    "03 \"dom\""               // Domain
    "05 \"alice\""             // Text3: the holder
    "00"                       // Text4 (empty)
    "00 00 00 00 10 F9 E5 40"  // FlagTime 45000.5 as a little-endian double
);

class GlobalFlags : public ProxyFixture {
 protected:
  Ref<IqxGlobalFlagsManager> proxy = zb::Construct<TqxGlobalFlagsManagerProxy>();
};

TEST_F(GlobalFlags, EveryRemoteMethod) {
  Ref<TqxGlobalFlagInfo> held = zb::Construct<TqxGlobalFlagInfo>();
  // Declared outside the table because the lambdas hold it by reference and RunProxyCases calls
  // them later, twice over.
  Ref<IqxGlobalFlagInfo> info;
  Ref<IqxGlobalFlagsManager> p = proxy;
  // The inner lambda copies p and call: call is a parameter of byName and is gone by the time the
  // case runs, so a reference would dangle.
  auto byName = [&](const char* method, bool (IqxGlobalFlagsManager::*call)(const AnsiString&)) {
    return ProxyCase{method,
                     {{"AFlagName", S}},
                     {{"Result", zb::Variant(true)}},
                     [p, call] { EXPECT_TRUE(((*p).*call)("F1")); },
                     "Result"};
  };
  std::vector<ProxyCase> cases = {
      byName("GlobalFlagsManager.SetFlag", &IqxGlobalFlagsManager::SetFlag),
      byName("GlobalFlagsManager.ReleaseFlag", &IqxGlobalFlagsManager::ReleaseFlag),
      byName("GlobalFlagsManager.TryLock2", &IqxGlobalFlagsManager::TryLock2),
      byName("GlobalFlagsManager.TryUnLock2", &IqxGlobalFlagsManager::TryUnLock2),
      {"GlobalFlagsManager.TryLock",
       {{"AType", S}, {"ATag", S}, {"AFlagInfo", Obj}},
       {{"Result", zb::Variant(false)}, {"AFlagInfo", zb::Variant(held)}},
       [&] {
         // A non-null start value lets the final loop prove that the caller's object is not sent.
         info = zb::Construct<TqxGlobalFlagInfo>();
         EXPECT_FALSE(p->TryLock("PR", "12", info));
         // The answer crosses no wire here, so the very object planted in the reply has to come
         // out; a false result still fills in info.
         EXPECT_EQ(info.get(), static_cast<IqxGlobalFlagInfo*>(held.get()));
       },
       "Result"},
      {"GlobalFlagsManager.TryUnLock",
       {{"AType", S}, {"ATag", S}, {"AFlagInfo", Obj}},
       {{"Result", zb::Variant(true)}, {"AFlagInfo", zb::Variant(Ref<zb::IInterface>())}},
       [&] {
         // Starts from held so that the nil in the answer visibly clears it.
         info = held;
         EXPECT_TRUE(p->TryUnLock("PR", "12", info));
         EXPECT_EQ(info, nullptr);
       },
       "Result"},
      {"GlobalFlagsManager.ForcedUnlock",
       {{"AType", S}, {"ATag", S}},
       {},
       [&] { p->ForcedUnlock("PR", "12"); }},
      {"GlobalFlagsManager.ForcedUnlock2", {{"AFlagName", S}}, {}, [&] { p->ForcedUnlock2("F1"); }},
      {"GlobalFlagsManager.GetLockedFlag",
       {{"AType", S}, {"ATag", S}},
       {{"Result", zb::Variant(held)}},
       [&] {
         p->GetLockedFlag("PR", "12", info);
         EXPECT_EQ(info.get(), static_cast<IqxGlobalFlagInfo*>(held.get()));
       },
       "Result"},
      {"GlobalFlagsManager.GetLockedFlag2",
       {{"AFlagName", S}},
       {{"Result", zb::Variant(Ref<zb::IInterface>())}},
       [&] {
         info = held;
         p->GetLockedFlag2("F1", info);
         EXPECT_EQ(info, nullptr);
       },
       "Result"},
      {"GlobalFlagsManager.GetLockedFlagList",
       {{"AType", S}},
       {{"Result", zb::Variant(StreamOf(kOneFlagList))}},
       [&] {
         Ref<zb::IzbList> list = p->GetLockedFlagList("PR");
         // ASSERT leaves just this lambda, which keeps GetAs off an empty list while the remaining
         // cases still run.
         ASSERT_EQ(list->GetCount(), 1);
         Ref<IqxGlobalFlagInfo> flag = list->GetAs<IqxGlobalFlagInfo>(0);
         EXPECT_EQ(flag->GetFlagName(), "LOCK");
         EXPECT_EQ(flag->GetText1(), "t1");
         EXPECT_EQ(flag->GetDomain(), "dom");
         EXPECT_EQ(flag->GetText3(), "alice");
         // 45000.5 has an exact binary form, so comparing the doubles for equality works.
         EXPECT_EQ(flag->GetFlagTime(), 45000.5);
       },
       "Result"},
      {"GlobalFlagsManager.GetSetFlagList",
       {{"AType", S}},
       {{"Result", zb::Variant(StreamOf(kOneFlagList))}},
       [&] { EXPECT_EQ(p->GetSetFlagList("PR")->GetCount(), 1); },
       "Result"},
  };
  RunProxyCases(*client, cases);
  // The out parameter went without an object although the caller's variable held one.
  for (const Ref<IqxDatagram>& request : client->Requests()) {
    if (Ref<zb::IzbNamedValue> v = request->GetParams()->FindValue("AFlagInfo")) {
      EXPECT_EQ(v->GetValue().AsInterface(), nullptr);
    }
  }
}

TEST_F(GlobalFlags, EmptyListAnswersGiveEmptyLists) {
  struct Case {
    const char* what;
    zb::Variant result;
  } cases[] = {
      {"no stream", zb::Variant(Ref<zb::IInterface>())},
      {"an empty stream", zb::Variant(StreamOf(""))},
      {"a count of 0", zb::Variant(StreamOf(Bytes("00 00 00 00")))},
  };
  for (const Case& c : cases) {
    client->AnswerWith({{"Result", c.result}});
    EXPECT_EQ(proxy->GetLockedFlagList("PR")->GetCount(), 0) << c.what;
    EXPECT_EQ(proxy->GetSetFlagList("PR")->GetCount(), 0) << c.what;
  }
  // A count the stream cannot hold is refused.
  client->AnswerWith({{"Result", zb::Variant(StreamOf(Bytes("FF FF FF 7F 00")))}});
  // FF FF FF 7F is 2147483647 in little-endian order, a positive count, with a single byte behind
  // it; the read has to fail rather than return a short list.
  EXPECT_THROW(proxy->GetLockedFlagList("PR"), zb::EReadError);
}

TEST_F(GlobalFlags, LocalMethodsAreRefusedWithoutARequest) {
  ExpectLocalOnly(*client, {[&] { proxy->ReleaseSessionFlags("S1"); },
                            [&] { proxy->ReleaseUserFlags("alice@dom"); }});
}

}  // namespace
}  // namespace qx::test
