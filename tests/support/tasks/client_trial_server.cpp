/*
 * Builds a small in-process server that a client can log in to. The constructor fills the fake
 * database and the fake task queue first, and only then gives the broker its two callbacks, so
 * both stores are complete when requests can reach them. Log-in and authorisation are decided by
 * Answer from the account table, while task and database methods go to the fake that serves them.
 * Both callbacks hold a pointer to the server object, which is why it cannot be copied.
 */
#include "support/tasks/client_trial_server.h"

#include "classlib/object/object_factory.h"
#include "classlib/util/date_utils.h"
#include "classlib/util/text_utils.h"
#include "framework/accounts/account_rights.h"
#include "framework/accounts/user_account.h"
#include "support/dictionary/fake_dictionary_tables.h"
#include "tasks/task_model.h"

namespace qx::test {
namespace {

using zb::Variant;

// The user name is matched without regard to case, and null means no such account. The pointer is
// into the constant table, so it stays valid for the whole run.
const ClientTrialAccount* FindTrialAccount(const AnsiString& user) {
  for (const ClientTrialAccount& account : kClientTrialAccounts)
    if (zb::SameText(user, account.user)) return &account;
  return nullptr;
}

const char* TrialStateWord(const ClientTrialState& state) {
  switch (state.state) {
    case kTaskQueued:
      return "queued";
    case kTaskWaitingForResources:
      return "waiting for resources";
    case kTaskExecuting:
      return "executing";
    default:
      // The message fields tell the finished variants apart, as the state number is the same for
      // all of them. The warning is tested first, so a state with both messages would be named
      // after its warning.
      return state.warning     ? "finished with warnings"
             : state.exception ? "finished with exceptions"
                               : "finished";
  }
}

// A value for each required column the row leaves out, so that the fake's NOT NULL holds.
std::vector<std::pair<AnsiString, Variant>> WithRequiredColumns(
    const FakeTable& table, std::vector<std::pair<AnsiString, Variant>> values) {
  for (const FakeColumn& column : table.columns) {
    // The key column is left to the caller: a filler such as 0 would give several rows the same
    // key.
    if (!column.required || column.name == table.KeyColumn()) continue;
    bool given = false;
    for (const auto& [name, value] : values) given = given || name == column.name;
    if (given) continue;
    const bool text = column.type == zb::TFieldType::ftString;
    // A string column gets "N" and any other type gets 0. A value the caller gave is never
    // replaced, because such columns were skipped above.
    values.emplace_back(column.name, text ? Variant(AnsiString("N")) : Variant(0));
  }
  return values;
}

}  // namespace

TClientTrialServer::TClientTrialServer(const TestCertificate* certificate) : broker_(certificate) {
  // The tables must exist before StoreRows, whose insert helper looks each one up and throws when
  // it is not found.
  RegisterDictionaryTables(database_);
  WidenHandWrittenTables(database_);
  StoreRows();
  for (const ClientTrialAccount& account : kClientTrialAccounts) StoreTasks(account);
  broker_.SetScript([this](const BrokerRequest& request) { return Answer(request); });
  broker_.SetHandler(
      [](const AnsiString& m) { return TFakeTaskQueue::Serves(m) || TFakeDBServer::Serves(m); },
      [this](const Ref<IqxDatagram>& request) {
        // The queue is asked first, so a method that both fakes served would go to the queue;
        // whatever else the filter above let through goes to the database.
        return TFakeTaskQueue::Serves(request->GetHeader()->GetMethod())
                   ? queue_.Handle(request)
                   : database_.Handle(request);
      });
}

BrokerReply TClientTrialServer::Answer(const BrokerRequest& request) {
  AnsiString user, domain;
  zb::SplitUserAtDomain(request.user, user, domain);
  // A user of any other domain gets no account, even when the name matches, so the log-in below
  // fails for it.
  const ClientTrialAccount* account =
      zb::SameText(domain, kClientTrialDomain) ? FindTrialAccount(user) : nullptr;
  // The password comparison is exact, unlike the user name. A good log-in is handed back to the
  // broker's built-in reply.
  if (zb::SameText(request.method, "Transport.Login"))
    return account && request.password == account->password ? BrokerReply::BuiltIn()
                                                            : BrokerReply::Error("Invalid login");
  if (zb::SameText(request.method, "Security.GetAuthorization") && account) {
    Ref<TqxSecAccountRights> rights = TqxSecAccountRights::Create(account->rightsName);
    if (account->queueAdministrator) rights->SetElementState('F', "ALLOW_ADMIN_QUEUE", 'Y', false);
    // The account as authorised, password included: the client puts it in every request's
    // header and logs in with it again when its session was lost for good.
    return BrokerReply::Result(MakeValues(
        {{"Result", Variant(TqxUserAccount::Create(domain, account->user, account->password))},
         {"AccountRights", Variant(rights)}}));
  }
  // Other methods end here, and so does an authorisation request without a known account.
  return BrokerReply::BuiltIn();
}

void TClientTrialServer::StoreTasks(const ClientTrialAccount& account) {
  const double now = zb::Now();
  int row = 0;
  for (const TqxTaskTypeInfo& type : kTaskTypes) {
    for (const ClientTrialState& state : kClientTrialStates) {
      Ref<zb::IzbInterfacedObject> made = zb::ObjectFactory()->CreateByTypeID(type.typeID);
      Ref<IqxTask> task = zb::As<IqxTask>(made);
      AnsiString typeName = AnsiString(type.typeID).substr(5);  // without "Task "
      task->SetCaption(typeName + " (" + TrialStateWord(state) + ")");
      if (state.warning) task->AddWarning(state.warning);
      if (state.exception) task->AddException(state.exception);
      // The unit is a day, so 1/1440 is one minute. The first task is dated one minute before now
      // and the sixth six minutes before; row runs on across the types, so no two tasks of an
      // account share a time.
      const double changed = now - double(++row) / 1440;  // a minute apart
      AnsiString id = queue_.Store(*made, [&](FakeTaskRecord& r) {
        r.user = account.user;
        r.domain = kClientTrialDomain;
        r.password = account.password;
        r.state = state.state;
        r.status = state.status;
        r.priority = 1000;
        r.lastChange = changed;
        // Relies on the finished state being numbered above the executing one: both get a start
        // time, the earlier states get 0.
        r.startTime = state.state >= kTaskExecuting ? changed : 0;
        // Each type takes six rows, so the parity repeats from type to type: of the finished
        // states in rows 4, 5 and 6, the first and third are marked seen and the one with warnings
        // is not.
        r.seenByUser = state.state == kTaskFinished && row % 2 == 0;
      });
      if (state.state != kTaskFinished)
        queue_.AddTaskRequest(id, {"1", state.state == kTaskExecuting ? "Step 1 of 3" : "", "", "",
                                   state.state, state.state == kTaskExecuting ? changed : 0, 0});
    }
  }
}

void TClientTrialServer::StoreRows() {
  // Every row passes through here, so callers name only the columns that matter to them. An
  // unknown table name throws, which makes the constructor fail.
  auto insert = [this](const char* table, std::vector<std::pair<AnsiString, Variant>> values) {
    const FakeTable* known = database_.FindTable(table);
    if (!known) throw zb::Exception(AnsiString("No table ") + table);
    database_.Insert(1, table, WithRequiredColumns(*known, std::move(values)));
  };
  insert("SB", {{"SB_NBR", Variant(1)}, {"SB_NAME", Variant(AnsiString(kClientTrialBureau))}});
  insert("CL", {{"CL_NBR", Variant(1)},
                {"CUSTOM_CLIENT_NUMBER", Variant(AnsiString("T100"))},
                {"NAME", Variant(AnsiString("Trial Client"))}});
  insert("TMP_CL", {{"CL_NBR", Variant(1)},
                    {"CUSTOM_CLIENT_NUMBER", Variant(AnsiString("T100"))},
                    {"NAME", Variant(AnsiString("Trial Client"))}});
  const std::pair<int32_t, const char*> companies[] = {{1, "Harbor Bakery"}, {2, "Ridge Tools"}};
  for (const auto& [co, name] : companies) {
    const AnsiString number = "T10" + std::to_string(co);
    insert("CO", {{"CO_NBR", Variant(co)},
                  {"CUSTOM_COMPANY_NUMBER", Variant(number)},
                  {"NAME", Variant(AnsiString(name))}});
    insert("TMP_CO", {{"CL_NBR", Variant(1)},
                      {"CO_NBR", Variant(co)},
                      {"CUSTOM_COMPANY_NUMBER", Variant(number)},
                      {"NAME", Variant(AnsiString(name))}});
  }
  // A processed payroll and one waiting, per company: the payroll frames' lists.
  const double checkDate = zb::Date() + 2;
  // Numbers run across companies: Harbor Bakery gets payrolls 1 (P) and 2 (W), Ridge Tools 3 and
  // 4.
  int32_t pr = 0;
  for (const auto& [co, name] : companies)
    for (const char* status : {"P", "W"}) {
      ++pr;
      std::vector<std::pair<AnsiString, Variant>> row = {{"PR_NBR", Variant(pr)},
                                                         {"CO_NBR", Variant(co)},
                                                         {"STATUS", Variant(AnsiString(status))},
                                                         {"RUN_NUMBER", Variant(1)},
                                                         {"CHECK_DATE", Variant::Date(checkDate)}};
      // The row is copied into this call, so the client number added next goes to the TMP_PR row
      // alone.
      insert("PR", row);
      row.emplace_back("CL_NBR", Variant(1));
      insert("TMP_PR", row);
    }
}

}  // namespace qx::test
