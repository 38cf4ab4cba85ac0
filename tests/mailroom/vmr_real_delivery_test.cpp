// A tree released through the real delivery: print jobs on the fake server's printers with
// their pickup sheets, and the ASCII results' checks.
#include <gtest/gtest.h>

#include "classlib/util/date_utils.h"
#include "mailroom/delivery/vmr_tree_release.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/bench_classes.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// Releases small mail box trees through the delivery code and checks the print jobs, mails and
// release stamps left on the fake server. The fixture registers the bench delivery class and
// defines the method and media that the boxes refer to. A test then sets the server's printers
// before calling ReleaseVmrMailBoxTree, because the choice of printer depends on them. Printed
// turns the recorded jobs into short text, and Released reads the stamp back from the database.
const bool kVmrRealDeliveryEnv = InstallFrameworkEnvironment();

using zb::Variant;

class VmrRealDelivery : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    RegisterVmrClass(TVmrBenchRealMethod::StaticClass());
    server.SetNow(zb::EncodeDate(2024, 8, 1));
    world->ServiceBureau();
    world->Client();
    method = DefineMethod("TVmrBenchRealMethod", "TVmrUspsService");
    media = DefineMedia("TVmrSeparatedPaperMediaType");
    rwEngine->Script(0, "S", {{"Pickup", "sheet", ""}});
  }
  void TearDown() override {
    // draw is static and would carry over into the next test, so it is cleared before the base
    // fixture goes down.
    TVmrBenchRealMethod::draw = nullptr;
    MailroomOnFakeDB::TearDown();
  }
  // A top box and a child, each with one letter-paper report.
  std::vector<int32_t> PrintTree() {
    const int32_t top = Box(method, media, {{"DESCRIPTION", Variant(AnsiString("Top"))}});
    const int32_t child = Box(
        method, media,
        {{"UP_LEVEL_MAIL_BOX_NBR", Variant(top)}, {"DESCRIPTION", Variant(AnsiString("Child"))}});
    // One Content is reused with a new description, so the two boxes' reports differ in name
    // alone.
    Content report;
    report.repDescr = "Top report";
    AddContent(top, report);
    report.repDescr = "Child report";
    AddContent(child, report);
    return {top, child};
  }
  // "printer: name@tray ..." per printed set.
  std::vector<std::string> Printed() {
    std::vector<std::string> out;
    for (const Ref<TrwReportResults>& set : vmrRemote->PrintJobs) {
      // A job on printer A reads "A: Pickup@A-P Child report@A-U", so one string comparison covers
      // the printer, the order of the reports and their trays.
      std::string line = set->PrinterName + ":";
      for (int32_t i = 0; i < set->Count(); ++i)
        line += " " + set->GetItem(i)->ReportName + "@" + set->GetItem(i)->Tray;
      out.push_back(line);
    }
    return out;
  }
  bool Released(int32_t box) {
    const Variant v = server.Value(0, "SB_MAIL_BOX", box, "RELEASED_TIME");
    return !v.IsNull() && !v.IsEmpty();
  }

  int32_t method = 0;
  int32_t media = 0;
};

TEST_F(VmrRealDelivery, ReleasePrintsEachBoxWithItsPickupSheetFirst) {
  const std::vector<int32_t> boxes = PrintTree();
  // Far stands first and also has the letters U and P, yet both jobs are expected on A. Simply
  // taking the first printer with fitting trays would fail here.
  vmrRemote->Printers = {BenchPrinter("Far", "UP", "Branch"), BenchPrinter("A", "UWP")};
  ReleaseVmrMailBoxTree(boxes[0], 2);
  // The child is walked first; the top box's own job is its part 1, so no extra sheet.
  EXPECT_EQ(Printed(), (std::vector<std::string>{"A: Pickup@A-P Child report@A-U",
                                                 "A: Pickup@A-P Top report@A-U"}));
  EXPECT_TRUE(Released(boxes[0]));
  EXPECT_TRUE(Released(boxes[1]));
}

TEST_F(VmrRealDelivery, PrinterAndAddressFailuresLeaveTheTreeUnreleased) {
  const std::vector<int32_t> boxes = PrintTree();
  // The cases share one tree, which works because a failed release leaves it unreleased. The ASCII
  // result stays in the child once added, so its case has to remain last.
  struct Case {
    const char* what;
    TPrinterInfoArray printers;
    bool asciiContent;  // an ASCII result in the child, no EMAIL and no SAVE_ASCII
    const char* message;
  } cases[] = {
      {"no printer with the paper",
       {BenchPrinter("A", "WP")},
       false,
       "Could not find a printer for media types: Letter Plain"},
      {"no pickup tray",
       {BenchPrinter("A", "U")},
       false,
       "Printer A does not have pickup sheets tray assigned"},
      {"ASCII results without an address",
       {BenchPrinter("A", "UP")},
       true,
       "Please, specify an email address for the ASCII files included in this mailbox."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vmrRemote->Printers = c.printers;
    if (c.asciiContent) {
      Content ascii;
      ascii.repDescr = "Export";
      ascii.reportType = 3;
      AddContent(boxes[1], ascii);
    }
    try {
      ReleaseVmrMailBoxTree(boxes[0], 2);
      // Reached only when the release did not throw. It records the failure without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const zb::Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // Both boxes are checked because the child is walked before the top box and could otherwise be
    // stamped before the failure shows.
    EXPECT_FALSE(Released(boxes[0]));
    EXPECT_FALSE(Released(boxes[1]));
  }
}

TEST_F(VmrRealDelivery, ABoxOfOnlyAsciiFilesGivesNoPaperJob) {
  const int32_t top = Box(method, media);
  Content ascii;
  ascii.repDescr = "Export";
  ascii.reportType = 3;
  AddContent(top, ascii);
  // The address is what lets this release through: with an ASCII result and no EMAIL option it
  // ends in the exception of the last case above.
  Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(top)}}, "PD1#EMAIL", Variant::Null(),
         Variant(AnsiString("client@x.test")));
  vmrRemote->Printers = {BenchPrinter("A", "UP")};
  ReleaseVmrMailBoxTree(top, 2);
  EXPECT_TRUE(vmrRemote->PrintJobs.empty());
  const std::vector<TFakeEMailer::Sent> sent = mailer->Messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].To, "client@x.test");
  ASSERT_EQ(sent[0].Attachments.size(), 1u);
  EXPECT_EQ(sent[0].Attachments[0].second, "PROTECTED(,:content)") << "passwords of the medium";
}

}  // namespace
}  // namespace qx::test
