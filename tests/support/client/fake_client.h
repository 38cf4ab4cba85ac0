#pragma once
// In-process stand-ins beneath the remote proxies: a client connection that records every
// request and answers from a script, and a database-access service that holds a current
// client number. ClientFixture installs both in the test's mainboard, so a proxy's wire
// composition is checked without a broker.

#include <functional>
#include <mutex>
#include <vector>

#include "framework/services/common_interfaces.h"
#include "support/framework/framework_fixture.h"
#include "transport/datagram.h"
#include "transport/session.h"

namespace qx::test {

// One parameter as it would travel: its name and the Variant's type code.
struct WireParam {
  AnsiString name;
  uint16_t type = 0;
  bool operator==(const WireParam&) const = default;
};
// A request's parameters in order.
using Params = std::vector<WireParam>;

// The client connection of proxy tests. SendRequest keeps the request and answers with
// the script's datagram (a "Result" answer to the request by default); an answer with an
// error is raised as the session would. Any thread may use it.
class TFakeTCPClient : public zb::TInterfacedObject, public virtual IqxTCPClient {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTCPClient)
 public:
  using Script = std::function<Ref<IqxDatagram>(const Ref<IqxDatagram>& request)>;

  void Logoff() override { ++logoffs_; }
  Ref<IqxDatagram> SendRequest(const Ref<IqxDatagram>& datagram) override;
  AnsiString GetHost() override;
  AnsiString GetPort() override { return {}; }
  void SetHost(const AnsiString& host) override;
  void SetPort(const AnsiString&) override {}
  uint8_t GetEncryptionType() override { return 1; }
  void SetEncryptionType(uint8_t) override {}
  uint8_t GetCompressionLevel() override { return 0; }
  void SetCompressionLevel(uint8_t) override {}
  // None until set.
  Ref<IqxDatagramDispatcher> GetDispatcher() override;
  void SetDispatcher(const Ref<IqxDatagramDispatcher>& dispatcher);
  Ref<IqxSession> GetSession() override;
  AnsiString LastGoodHost() override;
  // What GetSession and LastGoodHost give: none and empty until set.
  void SetSession(const Ref<IqxSession>& session, const AnsiString& lastGoodHost);

  void SetScript(Script script);
  // Answers every request with these parameters.
  void AnswerWith(std::initializer_list<std::pair<AnsiString, zb::Variant>> values);
  std::vector<Ref<IqxDatagram>> Requests();
  // The parameters of the last request in order.
  std::vector<WireParam> LastParams();
  int Logoffs() const { return logoffs_.load(); }

 private:
  std::mutex lock_;
  Script script_;
  std::vector<Ref<IqxDatagram>> requests_;
  Ref<IqxSession> session_;
  AnsiString lastGoodHost_;
  AnsiString host_;
  Ref<IqxDatagramDispatcher> dispatcher_;
  std::atomic<int> logoffs_{0};
};

// The database-access service of proxy tests (per context): only the current client; every
// other operation fails with "Not served by the fake database access".
class TFakeDBAccess : public zb::TInterfacedObject, public virtual IqxDBAccess {
  ZB_INTERFACES(zb::TInterfacedObject, IqxDBAccess)
 public:
  void SetCurrentClient(int32_t clientNumber) override { client_.store(clientNumber); }
  int32_t GetCurrentClient() override { return client_.load(); }

  void ServerConnect() override { NotServed(); }
  void ServerDisconnect() override { NotServed(); }
  void ServerSetSession(const zb::Variant&) override { NotServed(); }
  void StartTransaction(TqxDBKinds) override { NotServed(); }
  void CommitTransaction() override { NotServed(); }
  void RollbackTransaction() override { NotServed(); }
  Ref<zb::IQxDualStream> GetDataSets(TBasicGetDataParams&) override { NotServed(); }
  void ApplyTableChanges(const AnsiString&, const Ref<zb::IQxDualStream>&, double) override {
    NotServed();
  }
  void ApplyDataSetChanges(const AnsiString&, const Ref<IqxTransactionDataSet>&, double) override {
    NotServed();
  }
  void RunInTransaction(const AnsiString&, const Ref<zb::IzbListOfValues>&) override {
    NotServed();
  }
  AnsiString GetClientsList() override { NotServed(); }
  void DeleteClientDB(int32_t) override { NotServed(); }
  void StoreDataToTable(const AnsiString&, const zb::Variant&, double) override { NotServed(); }
  int32_t CreateClientDB() override { NotServed(); }
  Ref<IqxDataSet> OpenQuery(const AnsiString&, const Ref<zb::IzbListOfValues>&,
                            const Ref<zb::IzbListOfValues>&) override {
    NotServed();
  }
  void ExecQuery(const AnsiString&, const Ref<zb::IzbListOfValues>&,
                 const Ref<zb::IzbListOfValues>&) override {
    NotServed();
  }
  Ref<zb::IzbListOfValues> ExecStoredProc(const AnsiString&,
                                          const Ref<zb::IzbListOfValues>&) override {
    NotServed();
  }
  int32_t GetGeneratorValue(const AnsiString&, char, int32_t) override { NotServed(); }
  void SetGeneratorValue(const AnsiString&, char, int32_t) override { NotServed(); }
  int32_t GetNewKeyValue(const AnsiString&, int32_t) override { NotServed(); }
  zb::Variant RebuildTemporaryTables(const zb::Variant&) override { NotServed(); }
  void CleanDeletedClientsFromTemp() override { NotServed(); }
  AnsiString GetDBVersion(char) override { NotServed(); }
  void SetDisabledDBs(const Ref<zb::IzbStringList>&) override { NotServed(); }
  Ref<zb::IzbStringList> GetDisabledDBs() override { NotServed(); }
  Ref<zb::IQxDualStream> BackupDB(const AnsiString&, bool) override { NotServed(); }
  void RestoreDB(const AnsiString&, const Ref<zb::IQxDualStream>&) override { NotServed(); }
  int32_t GetLastTransactionNbr(char) override { NotServed(); }

 private:
  [[noreturn]] static void NotServed() {
    throw zb::Exception("Not served by the fake database access");
  }

  std::atomic<int32_t> client_{0};
};

// A context fixture whose mainboard holds a TFakeTCPClient (`client`) and whose register
// has the fake "DB Access" module; the test runs under a context of "alice" (domain
// "dom", password "pw1"). Proxy tests derive from it.
class ProxyFixture : public ContextFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The current context's database-access service.
  Ref<IqxDBAccess> DBAccess();
  // Registers the "DB Access" module: TFakeDBAccess unless a fixture brings its own.
  virtual void RegisterDBAccess(IqxModuleRegister& reg);

  Ref<TFakeTCPClient> client;
  Ref<IqxContext> context;
};

}  // namespace qx::test
