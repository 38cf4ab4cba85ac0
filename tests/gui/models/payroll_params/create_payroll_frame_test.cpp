/*
 * Exercises TPrCreateParamsModel, the form state behind a create-payroll task, with a fake data
 * source in place of the database. The constructor copies the task's values into the form fields,
 * the tests change those fields or answer scripted dialogs, and ApplyParams writes them back to
 * the task. The fake records opens and client switches, so the order of data access is checked
 * along with the values. Two table tests cover the free functions that translate company codes and
 * radio items.
 */
#include "gui/models/payroll_params/create_payroll_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "classlib/stream/dual_stream.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/gui/models/fake_payroll_frames_data.h"

namespace qx {
namespace {

using test::TFakePayrollFramesData;
using zb::Variant;

// The list starts with the combinations of the frequencies a code allows, single ones first, and
// ends with Daily and Quarterly. Codes Y and Q narrow it to one entry, while an empty code still
// offers those last two.
TEST(CreatePayrollFrame, FrequenciesOfferedByCompanyCode) {
  using V = std::vector<AnsiString>;
  struct Case {
    const char* code;
    V names;
  } cases[] = {
      {"E", V{"Weekly", "Bi-Weekly", "Weekly, Bi-Weekly", "Daily", "Quarterly"}},
      {"Y", V{"Daily"}},
      {"Q", V{"Quarterly"}},
      {"D", V{"Monthly", "Daily", "Quarterly"}},
      {"", V{"Daily", "Quarterly"}},
  };
  for (const Case& c : cases) EXPECT_EQ(PayFrequenciesOffered(c.code), c.names) << c.code;
  // Every entry for the code with all four frequencies (Q and Y are not among them).
  const V all = PayFrequenciesOffered("O");
  // Four frequencies give 2^4 - 1 = 15 non-empty combinations at indexes 0 to 14, and Daily and
  // Quarterly make 17. ASSERT stops here on a wrong size, since the indexes below could run past
  // the end.
  ASSERT_EQ(all.size(), 17u);
  EXPECT_EQ(all[14], "Weekly, Bi-Weekly, Semi-Monthly, Monthly");
  EXPECT_EQ(all[15], "Daily");
  EXPECT_EQ(all[16], "Quarterly");
}

TEST(CreatePayrollFrame, TcLookupItemsMapBothWays) {
  struct Case {
    int32_t item;
    TCImportLookupOption option;
  } cases[] = {{0, TCImportLookupOption::loByNumber},
               {1, TCImportLookupOption::loByName},
               {2, TCImportLookupOption::loBySSN}};
  for (const Case& c : cases) {
    EXPECT_EQ(TcLookupOptionOfItem(c.item), c.option);
    EXPECT_EQ(TcLookupItemOfOption(c.option), c.item);
  }
}

// Holds two companies of client 12 with different frequency codes and templates, plus a fresh
// task. The models are locals of the test bodies, so they are gone before data and task are
// destroyed.
class CreatePayrollFrameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    data.AddRow("TMP_CO", {Variant(12), Variant(1), Variant("N"), Variant("A1"), Variant("Alpha")});
    data.AddRow("TMP_CO", {Variant(12), Variant(2), Variant("N"), Variant("B2"), Variant("Beta")});
    data.AddRow("CO", {Variant(1), Variant("E")});
    data.AddRow("CO", {Variant(2), Variant("Y")});
    data.AddRow("CO_PR_CHECK_TEMPLATES", {Variant(70), Variant(1), Variant("Tpl A")});
    data.AddRow("CO_PR_CHECK_TEMPLATES", {Variant(71), Variant(2), Variant("Tpl B")});
    data.AddRow("CO_PR_FILTERS", {Variant(80), Variant(1), Variant("Filter A")});
    task = zb::Construct<TQxCreatePayrollTaskProxy>();
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT, so the temporary file does not stay behind; the
    // name is empty in tests that made none.
    if (!file.empty()) std::filesystem::remove(file);
  }

  TFakePayrollFramesData data;
  Ref<TQxCreatePayrollTaskProxy> task;
  std::string file;
};

TEST_F(CreatePayrollFrameFixture, LoadsTheTasksCompanyAndWritesItBack) {
  task->SetCLNbr(12);
  task->SetCONbr(1);
  task->SetCheckFreq("Bi-Weekly");
  task->SetPRTemplateNbr(70);
  task->SetPRFilterNbr(81);  // not a filter of the company: left empty
  task->SetBlockTaxDeposits(1);
  task->SetPaySalary(1);
  task->SetCheckComments("note");
  task->SetTcLookupOption(TCImportLookupOption::loByName);
  task->SetTcImportSource("/common");
  task->SetEEList("kept");
  TPrCreateParamsModel model(task, data);
  // The order matters as much as the content: the company list is opened before a client is
  // chosen, and the tables narrowed to CO_NBR=1 are opened between wait and end wait, after the
  // client is selected again.
  EXPECT_EQ(data.calls,
            (std::vector<std::string>{
                "open TMP_CO[CL_NBR>0]", "client 12",
                "open CO_PR_CHECK_TEMPLATES[] + CO_PR_FILTERS[]", "wait", "client 12",
                "open CO[CO_NBR=1] + CO_PR_CHECK_TEMPLATES[CO_NBR=1] + CO_PR_FILTERS[CO_NBR=1]",
                "end wait"}));
  EXPECT_EQ(model.lckpCompany, "Alpha");
  EXPECT_EQ(model.cbFrequenciesItems.size(), 5u);
  EXPECT_EQ(model.FrequencyText(), "Bi-Weekly");
  EXPECT_EQ(model.lckpTemplate, "Tpl A");
  EXPECT_EQ(model.lckpFilter, "");
  EXPECT_EQ(model.rgrpBlockTaxDeposits, 1);
  EXPECT_EQ(model.rgTcLookup, 1);
  EXPECT_FALSE(model.rbFileSpecified);
  EXPECT_EQ(model.rbFileSpecifiedCaption, "Use specified file");
  EXPECT_EQ(model.edFileSource, "/common");

  // These edits touch the form alone; the task sees them when ApplyParams runs. Lookup item 0
  // becomes loByNumber and format item 1 becomes loCommaDelimited.
  model.rgTcLookup = 0;
  model.rgTcFileFormat = 1;
  model.cbAutoCommit = true;
  model.ApplyParams();
  EXPECT_EQ(task->GetCLNbr(), 12);
  EXPECT_EQ(task->GetCONbr(), 1);
  EXPECT_EQ(task->GetCheckFreq(), "Bi-Weekly");
  EXPECT_EQ(task->GetPRTemplateNbr(), 70);
  // Filter 81 matched no row at load, so the empty lookup is written back as 0 and the task loses
  // its old number.
  EXPECT_EQ(task->GetPRFilterNbr(), 0);
  EXPECT_EQ(task->GetBlockTaxDeposits(), 1);
  EXPECT_EQ(task->GetBlockAgencies(), 0);  // the task's value, loaded and written back
  EXPECT_EQ(task->GetPaySalary(), 1);
  EXPECT_EQ(task->GetCheckComments(), "note");
  EXPECT_TRUE(task->GetAutoCommit());
  EXPECT_EQ(task->GetCaption(), "Create payroll for CO #A1 - Alpha");
  EXPECT_EQ(task->GetTcLookupOption(), TCImportLookupOption::loByNumber);
  EXPECT_EQ(task->GetTcFileFormat(), TCFileFormatOption::loCommaDelimited);
  EXPECT_EQ(task->GetTcImportSource(), "/common");
  EXPECT_FALSE(task->GetTcImportSourceFile());
  EXPECT_EQ(task->GetEEList(), "kept");
}

// Client 99 has no row in TMP_CO, so loading ends after the first open and ApplyParams leaves the
// task as it was.
TEST_F(CreatePayrollFrameFixture, NoCompanyKeepsDesignValuesAndChangesNothing) {
  task->SetCLNbr(99);
  task->SetCONbr(1);
  task->SetCheckFreq("Weekly");
  // 0 differs from the form's design value 1, which shows that neither loading nor applying copies
  // the value across.
  task->SetBlockACH(0);
  task->SetCaption("untouched");
  TPrCreateParamsModel model(task, data);
  EXPECT_EQ(data.calls, std::vector<std::string>{"open TMP_CO[CL_NBR>0]"});
  EXPECT_EQ(model.lckpCompany, "");
  EXPECT_EQ(model.rgrpBlockACH, 1);
  EXPECT_EQ(model.rgrpBlockTaxDeposits, 3);
  EXPECT_EQ(model.rgrpBlockTimeOff, 2);
  EXPECT_TRUE(model.cbFrequenciesItems.empty());
  model.ApplyParams();
  EXPECT_EQ(task->GetCLNbr(), 99);
  EXPECT_EQ(task->GetBlockACH(), 0);
  EXPECT_EQ(task->GetCheckFreq(), "Weekly");
  EXPECT_EQ(task->GetCaption(), "untouched");
}

TEST_F(CreatePayrollFrameFixture, ChoosingACompanyRefillsFrequencies) {
  TPrCreateParamsModel model(task, data);
  EXPECT_FALSE(model.ChooseCompany(12, 9));
  ASSERT_TRUE(model.ChooseCompany(12, 2));
  EXPECT_EQ(model.lckpCompany, "Beta");
  // Company 2 has code Y, so the list shrinks to Daily, and that entry is selected without a
  // further call.
  EXPECT_EQ(model.cbFrequenciesItems, std::vector<AnsiString>{"Daily"});
  EXPECT_EQ(model.FrequencyText(), "Daily");
  EXPECT_TRUE(model.ChooseTemplate(71));
  EXPECT_FALSE(model.ChooseFilter(80));  // the filter of the other company is not loaded
  model.ApplyParams();
  EXPECT_EQ(task->GetCONbr(), 2);
  EXPECT_EQ(task->GetPRTemplateNbr(), 71);
  EXPECT_EQ(task->GetPRFilterNbr(), 0);
  EXPECT_EQ(task->GetCheckFreq(), "Daily");
  EXPECT_EQ(task->GetCaption(), "Create payroll for CO #B2 - Beta");
}

TEST_F(CreatePayrollFrameFixture, ImportSourceThroughFolderPickerOrOpenDialog) {
  // rbFileSpecified decides which dialog a click opens: the folder picker when false, the open
  // dialog when true.
  zb::test::ScopedScriptedDialogs dialogs;
  TPrCreateParamsModel model(task, data);
  model.edFileSource = "/old";
  dialogs->Answer(zb::mrOk, "/chosen/folder");
  model.qxSpeedButton1Click();
  EXPECT_EQ(model.edFileSource, "/chosen/folder");
  dialogs->Answer(zb::mrCancel);
  model.qxSpeedButton1Click();
  EXPECT_EQ(model.edFileSource, "");  // a cancelled folder choice empties the source

  model.rbFileSpecified = true;
  model.edFileSource = "/kept";
  // Unlike the folder picker, a cancelled open dialog leaves the source as it was.
  dialogs->Answer(zb::mrCancel);
  model.qxSpeedButton1Click();
  EXPECT_EQ(model.edFileSource, "/kept");
  dialogs->Answer(zb::mrOk, "/in/file.txt");
  model.qxSpeedButton1Click();
  EXPECT_EQ(model.edFileSource, "/in/file.txt");
  // Cancelled dialogs are recorded too, so four clicks give four entries.
  EXPECT_EQ(dialogs->shown, (std::vector<std::string>{"folder: Select common directory location",
                                                      "folder: Select common directory location",
                                                      "open: Select import source file []",
                                                      "open: Select import source file []"}));
}

TEST_F(CreatePayrollFrameFixture, SpecifiedFileTravelsAsReadOnlyStream) {
  task->SetCLNbr(12);
  task->SetCONbr(1);
  task->SetTcImportSource("/common");
  file = (std::filesystem::temp_directory_path() / ("qx-g4a-import-" + std::to_string(::getpid())))
             .string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before ApplyParams reads it.
  std::ofstream(file) << "EE1,8\n";
  TPrCreateParamsModel model(task, data);
  model.rbFileSpecified = true;
  model.edFileSource = file;
  model.ApplyParams();
  Ref<zb::IQxDualStream> stream = task->GetTcImportSourceFile();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->Size(), 6);
  EXPECT_EQ(task->GetTcImportSource(), "");
  char bytes[6] = {};
  stream->SetPosition(0);
  stream->ReadBuffer(bytes, 6);
  EXPECT_EQ(std::string(bytes, 6), "EE1,8\n");

  // A task holding a stream opens with "Use specified file (already loaded)" and keeps
  // the stream when applied with an empty source.
  TPrCreateParamsModel again(task, data);
  EXPECT_TRUE(again.rbFileSpecified);
  EXPECT_EQ(again.rbFileSpecifiedCaption, "Use specified file (already loaded)");
  again.ApplyParams();
  // Comparing pointers proves that the same stream object is kept, not an equal copy.
  EXPECT_EQ(task->GetTcImportSourceFile().get(), stream.get());
}

// ApplyParams does not roll back: comments and caption are written before the file is read, so
// they stay changed when it raises.
TEST_F(CreatePayrollFrameFixture, UnreadableFileRaisesAfterEarlierValuesAreWritten) {
  task->SetCLNbr(12);
  task->SetCONbr(1);
  TPrCreateParamsModel model(task, data);
  model.memoComments = "written first";
  model.rbFileSpecified = true;
  model.edFileSource = "/nonexistent/qx-g4a/none.txt";
  EXPECT_THROW(model.ApplyParams(), zb::Exception);
  EXPECT_EQ(task->GetCheckComments(), "written first");
  EXPECT_EQ(task->GetCaption(), "Create payroll for CO #A1 - Alpha");
  EXPECT_FALSE(task->GetTcImportSourceFile());
}

}  // namespace
}  // namespace qx
