// Run numbers of a check date, and copying and voiding a payroll through the payroll
// processing service: what reaches the wire for each sequence of answers.
#include <gtest/gtest.h>

#include "classlib/runtime/dialog_service.h"
#include "client/proxies/payroll_proxies.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_wide_queries.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Checks which queries and service requests come out of the module's run number, copy and void
// calls. The fixture adds the wide payroll queries to the fake server and registers the payroll
// processing module, so CopyPayroll and VoidPayroll end as datagrams in client->Requests(), where
// ProcessingRequests picks them out. Voiding first goes through a chain of message dialogs
// answered from a script; one request follows when all six answers are Yes or No, and none
// otherwise.
const bool kPayrollRunsEnv = InstallFrameworkEnvironment();

using zb::EncodeDate;
using zb::Variant;

class PayrollRuns : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    AddPayrollWideQueries(server);
  }
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    PayrollOnFakeDB::RegisterDBAccess(reg);
    RegisterPayrollProcessingModule(reg);
  }
  // The requests of the payroll processing service sent so far.
  std::vector<Ref<IqxDatagram>> ProcessingRequests() {
    std::vector<Ref<IqxDatagram>> found;
    // Searching backwards from position 0 can match only at the beginning, so rfind serves as a
    // prefix test; requests of other services are left out.
    for (const Ref<IqxDatagram>& r : client->Requests())
      if (r->GetHeader()->GetMethod().rfind("PayrollProcess.", 0) == 0) found.push_back(r);
    return found;
  }
};

TEST_F(PayrollRuns, NextRunNumberOfTheCompanyOnTheDate) {
  PayrollWorld world(server);
  world.Client();
  const int32_t co = world.Company(), other = world.Company();
  const TDateTime date = EncodeDate(2024, 6, 14);
  // GetNextRunNumber takes only the date; the company comes from the CO row opened here, as the
  // Co_Nbr parameter checked below shows.
  RemoteServerDataModule::OpenDataSet(*DM_COMPANY()->GetCO(), "CO_NBR=" + std::to_string(co));
  EXPECT_EQ(Module().GetNextRunNumber(date), 1);

  world.Payroll(co, date, {{"RUN_NUMBER", Variant(1)}});
  world.Payroll(co, date, {{"RUN_NUMBER", Variant(3)}});
  world.Payroll(co, EncodeDate(2024, 6, 7), {{"RUN_NUMBER", Variant(8)}});
  world.Payroll(other, date, {{"RUN_NUMBER", Variant(9)}});
  // Highest run number plus one, 3 + 1 = 4, so the gap at 2 is not filled; run 8 is on another
  // date and run 9 belongs to another company.
  EXPECT_EQ(Module().GetNextRunNumber(date), 4);
  const FakeNamedCall call = server.NamedCalls().back();
  EXPECT_EQ(call.name, "NextRunNumberForCheckDate");
  EXPECT_EQ(call.params->GetValue("Co_Nbr").AsInteger(), co);
  EXPECT_EQ(call.params->GetValue("CheckDate").AsDouble(), date);
  // The custom client view must not be left open after the call.
  EXPECT_FALSE(GetCustomClientView()->Active());
}

TEST_F(PayrollRuns, CopyGoesToTheService) {
  Module().CopyPayroll(17);
  const auto sent = ProcessingRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->GetHeader()->GetMethod(), "PayrollProcess.CopyPayroll");
  EXPECT_EQ(sent[0]->GetParams()->GetValue("APayrollNbr").AsInteger(), 17);
}

TEST_F(PayrollRuns, VoidAsksSixQuestionsAndSendsOnlyYesOrNo) {
  constexpr int32_t Y = zb::mrYes, N = zb::mrNo, C = zb::mrCancel;
  struct Case {
    std::vector<int32_t> answers;
    bool sent;
    // VoidTaxChecks, VoidAgencyChecks, VoidBillingChecks, PrintReports, DeleteInvoice,
    // BlockBilling.
    std::array<bool, 6> expected;
  };
  // The expected values follow the parameters, not the questions. In the first case agency is Yes
  // and tax is No, so VoidTaxChecks is false and VoidAgencyChecks true; keep invoice is No, which
  // reverses into DeleteInvoice = true. An mrOk ends the questions just as Cancel does.
  const std::vector<Case> cases = {
      // Asked: agency, tax, billing, reports, keep invoice, block billing.
      {{Y, N, Y, N, N, Y}, true, {false, true, true, false, true, true}},
      {{N, Y, N, Y, Y, N}, true, {true, false, false, true, false, false}},
      {{N, N, N, N, Y, N}, true, {false, false, false, false, false, false}},
      {{C}, false, {}},
      {{Y, C}, false, {}},
      {{Y, Y, C}, false, {}},
      {{Y, Y, Y, C}, false, {}},
      {{Y, Y, Y, Y, C}, false, {}},
      {{Y, Y, Y, Y, Y, C}, false, {}},
      {{Y, Y, zb::mrOk}, false, {}},
      // Nobody answers: the default button, Cancel.
      {{}, false, {}},
  };
  const char* const questions[] = {
      "Would you like to void agency checks?",  "Would you like to void tax checks?",
      "Would you like to void billing checks?", "Would you like to print reports?",
      "Would you like to keep invoice?",        "Would you like to block billing?"};
  const char* const parameters[] = {"VoidTaxChecks", "VoidAgencyChecks", "VoidBillingChecks",
                                    "PrintReports",  "DeleteInvoice",    "BlockBilling"};
  for (size_t c = 0; c < cases.size(); ++c) {
    const Case& k = cases[c];
    // Requests pile up over the cases, so each case is measured against the count before it.
    const size_t before = ProcessingRequests().size();
    zb::test::ScopedScriptedDialogs dialogs;
    for (int32_t answer : k.answers) dialogs->Answer(answer);
    Module().VoidPayroll(23);

    // An empty script still shows the first question, which then takes its default; otherwise
    // there is one dialog per scripted answer, as nothing is asked after the answer that stops the
    // chain.
    const size_t asked = k.answers.empty() ? 1 : k.answers.size();
    ASSERT_EQ(dialogs->messages.size(), asked) << c;
    for (size_t i = 0; i < asked; ++i) {
      const zb::TzbMessageDialog& m = dialogs->messages[i];
      EXPECT_EQ(m.Text, questions[i]) << c;
      EXPECT_EQ(m.Kind, zb::TMsgDlgType::mtConfirmation);
      EXPECT_EQ(m.Buttons, zb::MsgButtons({zb::TMsgDlgBtn::mbYes, zb::TMsgDlgBtn::mbNo,
                                           zb::TMsgDlgBtn::mbCancel}));
      EXPECT_TRUE(m.HasDefault);
      // With Cancel as the default, a dialog that nobody answers voids nothing.
      EXPECT_EQ(m.DefaultButton, zb::TMsgDlgBtn::mbCancel);
    }
    const auto sent = ProcessingRequests();
    if (!k.sent) {
      EXPECT_EQ(sent.size(), before) << c;
      continue;
    }
    ASSERT_EQ(sent.size(), before + 1) << c;
    EXPECT_EQ(sent.back()->GetHeader()->GetMethod(), "PayrollProcess.VoidPayroll");
    Ref<zb::IzbListOfValues> params = sent.back()->GetParams();
    EXPECT_EQ(params->GetValue("APayrollNbr").AsInteger(), 23);
    for (size_t i = 0; i < 6; ++i)
      EXPECT_EQ(params->GetValue(parameters[i]).AsBool(), k.expected[i])
          << c << " " << parameters[i];
  }
}

}  // namespace
}  // namespace qx::test
