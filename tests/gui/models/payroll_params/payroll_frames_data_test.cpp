/*
 * Checks the dictionary-backed IPayrollFramesData on a fake server: Table hands out the data
 * modules' own data sets, and Open turns a condition into one server request.
 */
#include "gui/models/payroll_params/payroll_frames_data.h"

#include <gtest/gtest.h>

#include "dictionary/databases.h"
#include "support/dictionary/fake_dictionary_fixture.h"

namespace qx {
namespace {

class PayrollFramesDictionaryData : public test::DictionaryOnFakeDB {};

TEST_F(PayrollFramesDictionaryData, TablesOfTheContextOpenedByCondition) {
  for (int32_t pr : {1, 2, 3})
    server.Insert(0, "TMP_PR",
                  {{"PR_NBR", zb::Variant(pr)},
                   {"CL_NBR", zb::Variant(1)},
                   {"STATUS", zb::Variant(pr == 2 ? "C" : "W")}});
  std::unique_ptr<IPayrollFramesData> data = DictionaryPayrollFramesData();
  TqxClientDataSet& payrolls = data->Table("TMP_PR");
  EXPECT_EQ(&payrolls, DM_TEMPORARY()->GetTMP_PR());
  EXPECT_EQ(&data->Table("TMP_CO"), DM_TEMPORARY()->GetTMP_CO());
  EXPECT_EQ(&data->Table("CO_PR_FILTERS"), DM_COMPANY()->GetCO_PR_FILTERS());
  // A name it does not serve raises instead of giving an empty table.
  EXPECT_THROW(data->Table("PR"), zb::EDatabaseError);

  // Counting earlier loads first isolates the single request that Open makes.
  const size_t before = server.Loads().size();
  data->Open({{&payrolls, "STATUS='W'"}});
  ASSERT_EQ(server.Loads().size(), before + 1);
  EXPECT_EQ(server.Loads().back().at(0).second, "SELECT=\"STATUS='W'\"");
  std::vector<int32_t> loaded;
  for (payrolls.First(); !payrolls.Eof(); payrolls.Next())
    loaded.push_back(payrolls.FieldByName("PR_NBR")->AsInteger());
  // Payroll 2 has status C, so the condition leaves 1 and 3.
  EXPECT_EQ(loaded, (std::vector<int32_t>{1, 3}));
}

}  // namespace
}  // namespace qx
