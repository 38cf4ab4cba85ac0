// Named requests on generated tables against the fake database server, the custom view of
// each database, and the questions about the current client and company.
#include "data/views/named_requests.h"

#include <gtest/gtest.h>

#include "data/datasets/dataset_holder.h"
#include "data/views/custom_views.h"
#include "dictionary/company_questions.h"
#include "dictionary/databases.h"
#include "support/dictionary/fake_dictionary_fixture.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {
namespace {

// Checks which request each way of opening a table sends to the fake server, and which condition
// the table reports afterwards. Rows are first inserted on the server, then a table is opened and
// the server's load log is compared with the table's own state. The last two tests send no
// requests of their own: one compares view lookups, the other fills in-memory tables whose current
// record the questions read.
const bool kNamedRequestsEnv = InstallFrameworkEnvironment();

using zb::TFieldType;
using zb::Variant;

class NamedRequests : public DictionaryOnFakeDB {};

TEST_F(NamedRequests, AnEmployeeTableLoadsForTheEmployeesOfOneCompanyOnce) {
  for (int ee = 10; ee <= 12; ++ee)
    server.Insert(1, "EE", {{"EE_NBR", Variant(ee)}, {"CO_NBR", Variant(ee == 12 ? 2 : 1)}});
  // Company 1 has employees 10 and 11, so three of these four rates are its own. Rate number 2
  // also occurs for employee 12 of company 2, which shows that an extra condition narrows the
  // company filter and does not replace it: one row, not two.
  for (auto [ee, rate] : {std::pair{10, 1}, {11, 1}, {11, 2}, {12, 2}})
    server.Insert(1, "EE_RATES", {{"EE_NBR", Variant(ee)}, {"RATE_NUMBER", Variant(rate)}});
  TEE_RATES* rates = DM_EMPLOYEE()->GetEE_RATES();
  struct Step {
    const char* condition;
    const char* request;  // nullptr: nothing sent
    const char* loaded;
    int rows;
  } steps[] = {
      {"", "GenericSelect2CurrentNbr", "CO_NBR = 1", 3},
      {"", nullptr, "CO_NBR = 1", 3},
      {"T1.RATE_NUMBER = 2", "GenericSelect2CurrentNbrWithCondition",
       "CO_NBR = 1 AND (T1.RATE_NUMBER = 2)", 1},
      {"  ", "GenericSelect2CurrentNbrWithCondition", "CO_NBR = 1", 3},
      {"", nullptr, "CO_NBR = 1", 3},
  };
  // Loads expected so far. It grows only on steps that name a request, so a step with nullptr
  // proves that the rows already loaded were reused.
  size_t sent = 0;
  for (const Step& s : steps) {
    OpenCompanyEmployeeTable(*rates, 1, s.condition);
    auto loads = server.Loads();
    if (s.request) {
      ASSERT_EQ(loads.size(), ++sent) << s.condition;
      EXPECT_EQ(loads.back().at(0), (TFakeDBServer::LoadEntry("CL_CUSTOM_PROV", s.request)));
    } else {
      EXPECT_EQ(loads.size(), sent) << "sent again";
    }
    // Blanks send the request with a condition yet record only the company part, which is why the
    // empty condition of the last step matches and sends nothing.
    EXPECT_EQ(rates->LoadedCondition(), s.loaded);
    // The company filter is kept apart from the retrieve condition, unlike in the holder test
    // below, where the condition stays there.
    EXPECT_EQ(rates->RetrieveCondition(), "");
    EXPECT_EQ(rates->ClientID(), 1);
    EXPECT_EQ(rates->RecordCount(), s.rows) << s.condition;
  }
}

TEST_F(NamedRequests, AHolderMadeForATableOpensWithTheCondition) {
  for (int i = 1; i <= 3; ++i)
    server.Insert(1, "CO", {{"CO_NBR", Variant(i)}, {"NAME", Variant("Co" + std::to_string(i))}});
  TCO* co = DM_COMPANY()->GetCO();
  co->SetClientID(1);
  Ref<TQxClientDataSetHolder> holder = TQxClientDataSetHolder::CreateForTable(*co, "CO_NBR > 1");
  Ref<TqxClientDataSet> held = holder->GetDataSet();
  ASSERT_TRUE(held->Active());
  // Companies 2 and 3 pass the condition.
  EXPECT_EQ(held->RecordCount(), 2);
  EXPECT_EQ(held->RetrieveCondition(), "CO_NBR > 1");
  EXPECT_EQ(server.Loads().back().at(0),
            (TFakeDBServer::LoadEntry("CO_PROV", "SELECT=\"CO_NBR > 1\"")));
}

TEST_F(NamedRequests, EachDatabaseHasItsCustomView) {
  EXPECT_EQ(GetCustomViewDataSet(TDM_CLIENT_::ClassType()), GetCustomClientView());
  EXPECT_EQ(GetCustomViewDataSet(TDM_SYSTEM_::ClassType()), GetCustomSystemView());
  EXPECT_EQ(GetCustomViewDataSet(TDM_BUREAU_::ClassType()), GetCustomBureauView());
  EXPECT_EQ(GetCustomViewDataSet(TDM_TEMPORARY_::ClassType()), GetCustomTempView());
}

TEST_F(NamedRequests, TheClientAndCompanyQuestionsReadTheCurrentRecords) {
  const char* groups[] = {"AGENCY_CHECK_MB_GROUP_NBR",  "PR_CHECK_MB_GROUP_NBR",
                          "PR_REPORT_MB_GROUP_NBR",     "TAX_CHECK_MB_GROUP_NBR",
                          "TAX_EE_RETURN_MB_GROUP_NBR", "TAX_RETURN_MB_GROUP_NBR"};
  TCL* cl = DM_CLIENT()->GetCL();
  EXPECT_FALSE(ClientHasAllMailBoxGroups());  // closed
  for (const char* g : groups) cl->FieldDefs().Add(g, TFieldType::ftInteger);
  cl->CreateDataSet();
  cl->Append();
  // Each pass leaves exactly one group Null and fills the others with 1 to 6, so a single gap
  // anywhere must give false.
  for (size_t missing = 0; missing < std::size(groups); ++missing) {
    for (size_t i = 0; i < std::size(groups); ++i)
      if (i == missing)
        cl->FieldByName(groups[i])->Clear();
      else
        cl->FieldByName(groups[i])->SetAsInteger(int32_t(i + 1));
    EXPECT_FALSE(ClientHasAllMailBoxGroups()) << groups[missing];
  }
  // After the last pass only the last group is still Null; filling it completes the record, which
  // is still unposted.
  cl->FieldByName(groups[std::size(groups) - 1])->SetAsInteger(9);
  EXPECT_TRUE(ClientHasAllMailBoxGroups());

  TCO* co = DM_COMPANY()->GetCO();
  co->FieldDefs().Add("TAX_SERVICE", TFieldType::ftString, 1);
  co->CreateDataSet();
  co->AppendRecord({Variant("Y")});
  // An empty argument takes the answer from the current record: true for the stored Y, false once
  // it is changed to D below.
  EXPECT_TRUE(TaxServiceCompany(""));
  EXPECT_FALSE(TaxServiceCompany("D"));
  EXPECT_TRUE(TaxServiceCompany("Y"));
  co->Edit();
  co->FieldByName("TAX_SERVICE")->SetAsString("D");
  co->Post();
  EXPECT_FALSE(TaxServiceCompany(""));
}

}  // namespace
}  // namespace qx::test
