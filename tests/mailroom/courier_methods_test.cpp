// The courier API delivery methods over the bench: the label job, the weight, the shipment
// and its tracking number, voids on failure and on a restart, and the shipment notice.
#include <gtest/gtest.h>

#include "mailroom/courier/courier_service.h"
#include "mailroom/delivery/vmr_tree_release.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/framework/framework_fixture.h"
#include "support/framework/log_event_recorder.h"
#include "support/mailroom/bench_classes.h"
#include "support/mailroom/courier_scripted_service.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// Runs releases and restarts of mail boxes against a fake database, a scripted courier service and
// recorded print jobs, then checks courier calls, printed reports, the stored tracking number and
// the error text together. The fixture builds a box with an address and a letter; a release test
// picks the printers, whose trays decide where the label goes or which step fails. The scripted
// service's state is static and outlives a test, so it is reset around each test and at the start
// of each loop case. The constant's initializer installs the framework environment before the
// tests run.
const bool kCourierMethodsEnv = InstallFrameworkEnvironment();

using zb::Variant;

// A printer whose trays hold the codes, each tray weighing `weight` pounds a ream.
TPrinterInfo CourierPrinter(const std::string& name, const std::string& codes, double weight) {
  TPrinterInfo p = BenchPrinter(name, codes);
  // Tray i belongs to the code at position i, so "UP1" needs three trays. A weight of 0 is what
  // drives the zero weight case.
  for (size_t i = 0; i < codes.size(); ++i) p.Trays[i].SetWeight(weight);
  return p;
}

class CourierMethods : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    RegisterVmrCourierApi();
    RegisterVmrClass(TVmrScriptedDhlService::StaticClass());
    TVmrScriptedDhlService::Current() = {};
    server.SetNow(zb::EncodeDate(2024, 8, 1));
    world->ServiceBureau();
    world->Client();
    method = DefineMethod("TVmrDhlExpress1030am", "TVmrScriptedDhlService");
    media = DefineMedia("TVmrGroupedPaperMediaType");
    rwEngine->Script(761, "S", {{"Pickup", "sheet", ""}});
    // Report number 0 is the label report. The third value of a scripted report is its error text,
    // left empty here and set again in the failure cases.
    rwEngine->Script(0, "S", {{"Label", "png", ""}});
  }
  void TearDown() override {
    TVmrScriptedDhlService::Current() = {};
    MailroomOnFakeDB::TearDown();
  }
  // A top box with its address and one letter report of 100 simplex and 50 duplex pages.
  int32_t ShippedBox(Variant tracking = Variant::Null()) {
    // The tracking number is null by default, as for a box not shipped yet; the restart and notice
    // tests pass one in.
    const int32_t box = Box(
        method, media, {{"DESCRIPTION", Variant(AnsiString("Top"))}, {"TRACKING_INFO", tracking}});
    const std::pair<const char*, const char*> address[] = {
        {"NAME", "Acme"}, {"ADDRESS1", "2 Elm"}, {"CITY", "Troy"},        {"STATE", "NY"},
        {"ZIP", "12180"}, {"NOTE", "Bo"},        {"PHONE", "518-5550000"}};
    // Each address part is an option of its own under the prefix PD1#. No second address line is
    // given, and the expected Ship call has an empty part between "2 Elm" and "Troy".
    for (const auto& [name, value] : address)
      Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(box)}}, AnsiString("PD1#") + name,
             Variant::Null(), Variant(AnsiString(value)));
    Content report;
    report.simplex = 100;
    report.duplex = 50;
    AddContent(box, report);
    return box;
  }
  std::vector<std::string> Printed() {
    std::vector<std::string> out;
    for (const Ref<TrwReportResults>& set : vmrRemote->PrintJobs) {
      // Gives one line per print job: printer, last four characters of the description, then
      // report@tray in job order, as in "A 0101: Pickup@A-P". The description must have at least
      // four characters, or the subtraction wraps and substr throws.
      std::string line = set->PrinterName + " " + set->Descr.substr(set->Descr.size() - 4) + ":";
      for (int32_t i = 0; i < set->Count(); ++i)
        line += " " + set->GetItem(i)->ReportName + "@" + set->GetItem(i)->Tray;
      out.push_back(line);
    }
    return out;
  }
  std::string Text(int32_t box, const char* column) {
    const Variant v = server.Value(0, "SB_MAIL_BOX", box, column);
    // Null and unassigned values share one marker, so a test can compare text without converting a
    // null.
    return v.IsNull() || v.IsEmpty() ? "<null>" : v.AsString();
  }
  // Returns a reference to the live list, so calls made by a later retry show up in it too.
  const std::vector<std::string>& Calls() { return TVmrScriptedDhlService::Current().calls; }
  // Turns the outcome of a release into text for comparison. Only zb::Exception is caught, so
  // another exception type fails the test by itself, and a release that succeeds gives "no
  // failure", which matches none of the expected messages.
  std::string Failure(int32_t box) {
    try {
      ReleaseVmrMailBoxTree(box, 2);
    } catch (const zb::Exception& e) {
      return e.Message();
    }
    return "no failure";
  }

  int32_t method = 0;
  int32_t media = 0;
};

TEST_F(CourierMethods, ShipsAndPrintsTheLabelOnTheBoxJob) {
  const int32_t box = ShippedBox();
  // (50 / 2 + 100) pages x 20 pounds a ream / 500 = 5 pounds.
  vmrRemote->Printers = {CourierPrinter("A", "UP1", 20)};
  ReleaseVmrMailBoxTree(box, 2);
  const std::string ref = std::to_string(box);
  // Ship is given 5.25 where the pages weigh 5.0: the weight is raised for the call, while the
  // label report checked below still gets 5.0.
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"Ship E 5.2500 " + ref +
                                      " 1030 Acme|2 Elm||Troy|NY|12180|Bo|518-5550000|" + ref}));
  // Printer A has a tray for code 1, so the label joins the box's own job, between pickup sheet
  // and report, and the job stays part 01 of 01.
  EXPECT_EQ(Printed(), (std::vector<std::string>{"A 0101: Pickup@A-P Label@A-1 Report@A-U"}));
  EXPECT_EQ("AB1", Text(box, "TRACKING_INFO"));
  EXPECT_DOUBLE_EQ(7.5, server.Value(0, "SB_MAIL_BOX", box, "COST").AsDouble());
  // The label report: the pickup sheet's parameters, the picture and the unraised weight.
  bool seen = false;
  for (const auto& group : rwEngine->Groups) {
    for (const auto& added : group) {
      if (added.nbr != 0) continue;
      for (const auto& [name, value] : added.params) {
        if (name == "Weight") {
          EXPECT_DOUBLE_EQ(5.0, value.AsDouble());
        }
        if (name == "PNG_PICTURE") {
          seen = true;
          ASSERT_TRUE(value.IsByteArray());
          EXPECT_EQ(7, value.HighBound(1));
        }
      }
    }
  }
  // Without this flag the test would pass unnoticed if no label report had received a picture, as
  // the checks inside the loops would not run.
  EXPECT_TRUE(seen);
}

TEST_F(CourierMethods, ANewLabelJobBecomesTheLastPartOfTheBox) {
  const int32_t box = ShippedBox();
  // A has no tray for code 1 and L has one, so the label needs a job of its own. That job gets its
  // own pickup sheet, and the total in both descriptions becomes 02: 0102 for the report, 0202 for
  // the label.
  vmrRemote->Printers = {CourierPrinter("A", "UP", 20), CourierPrinter("L", "P1", 20)};
  ReleaseVmrMailBoxTree(box, 2);
  EXPECT_EQ(Printed(), (std::vector<std::string>{"A 0102: Pickup@A-P Report@A-U",
                                                 "L 0202: Pickup@L-P Label@L-1"}));
}

TEST_F(CourierMethods, FailuresBeforeAndAfterTheShipment) {
  // A case with an empty call list must fail before Ship is reached. One with calls must ship
  // first, and the list holds what follows, here the void of AB1.
  struct Case {
    const char* what;
    TPrinterInfoArray printers;
    const char* labelError;
    const char* message;
    std::vector<std::string> calls;  // after the first call, when it shipped
    bool failVoid = false;
  } cases[] = {
      {"zero weight",
       {CourierPrinter("A", "UP1", 0)},
       "",
       "DHL API is active but paper weight is zero",
       {}},
      {"no label printer",
       {CourierPrinter("A", "UP", 20)},
       "",
       "Could not find a printer for media type: DHL Label #1239",
       {}},
      {"the label report fails",
       {CourierPrinter("A", "UP1", 20)},
       "boom",
       "DHL Label report failed with error: boom",
       {"Void AB1"}},
      {"printing fails after shipping",
       {CourierPrinter("A", "U1", 20)},
       "",
       "Printer A does not have pickup sheets tray assigned",
       {"Void AB1"}},
      {"a refused void is named after the first failure",
       {CourierPrinter("A", "UP1", 20)},
       "boom",
       "DHL Label report failed with error: boom\rThe shipment with airbill number AB1 could not "
       "be "
       "voided: void refused",
       {"Void AB1"},
       true},
  };
  // Weight 0 gives (50 / 2 + 100) x 0 / 500 = 0 and stops the release before the courier is
  // called. "UP" lacks the label tray, which also stops it early; "U1" lacks the pickup sheet
  // tray, which is reported only after shipping.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVmrScriptedDhlService::Current() = {};
    TVmrScriptedDhlService::Current().failVoid = c.failVoid;
    // The fixture is set up once for the whole loop, so jobs left by an earlier case would break
    // the check for an empty list.
    vmrRemote->PrintJobs.clear();
    const int32_t box = ShippedBox();
    vmrRemote->Printers = c.printers;
    rwEngine->Script(0, "S", {{"Label", "png", c.labelError}});
    EXPECT_EQ(c.message, Failure(box));
    if (c.calls.empty()) {
      EXPECT_TRUE(Calls().empty());
    } else {
      // This has to be an assertion: it ends the test when the list is too short, before begin() +
      // 1 is formed on an empty one.
      ASSERT_EQ(1 + c.calls.size(), Calls().size());
      EXPECT_EQ(c.calls, std::vector<std::string>(Calls().begin() + 1, Calls().end()));
    }
    EXPECT_TRUE(vmrRemote->PrintJobs.empty());
    EXPECT_EQ("<null>", Text(box, "TRACKING_INFO"));
  }
}

// A reply that lacks what the box needs fails the release after the shipment was made: the
// airbill Ship returned is voided although the box never stored it, a refused void is logged
// with its airbill and named in the error, and the retry leaves one live shipment.
TEST_F(CourierMethods, AFailureAfterShipVoidsTheAirbillShipReturned) {
  const std::string noEstimate =
      "<AirbillNbr>AB1</AirbillNbr><RateEstimate><TotalChargeEstimate></TotalChargeEstimate></"
      "RateEstimate>";
  const char* const noCharge =
      "The courier's shipment reply has no valid TotalChargeEstimate: Could not convert variant of "
      "type "
      "(Null) into type (Currency)";
  struct Case {
    const char* what;
    std::string detail;  // of the first shipment
    bool failVoid;
    std::string message;
    std::vector<std::string> logged;
  } cases[] = {
      {"an empty charge estimate", noEstimate, false, noCharge, {}},
      {"a charge estimate that is no number",
       "<AirbillNbr>AB1</AirbillNbr><RateEstimate><TotalChargeEstimate>n/a</TotalChargeEstimate></"
       "RateEstimate>",
       false,
       "The courier's shipment reply has no valid TotalChargeEstimate: Could not convert variant "
       "of type "
       "(String) into type (Currency)",
       {}},
      {"the void is refused",
       noEstimate,
       true,
       std::string(noCharge) +
           "\rThe shipment with airbill number AB1 could not be voided: void refused",
       {"4 Courier API: The shipment with airbill number AB1 could not be voided: void refused"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVmrScriptedDhlService::Current() = {};
    // Only one reply is scripted, and it serves the first shipment; the retry gets a usable reply
    // with airbill AB2.
    TVmrScriptedDhlService::Current().details = {c.detail};
    TVmrScriptedDhlService::Current().failVoid = c.failVoid;
    vmrRemote->PrintJobs.clear();
    const int32_t box = ShippedBox();
    vmrRemote->Printers = {CourierPrinter("A", "UP1", 20)};
    // Recording starts after the box is built, so the lines compared come from the release; an
    // accepted void must log nothing.
    TGlobalLogRecording log;
    ASSERT_TRUE(log.Active());
    EXPECT_EQ(c.message, Failure(box));
    ASSERT_EQ(2u, Calls().size());
    EXPECT_EQ("Void AB1", Calls()[1]);
    EXPECT_EQ(c.logged, log.Lines());
    EXPECT_TRUE(vmrRemote->PrintJobs.empty());
    EXPECT_EQ("<null>", Text(box, "TRACKING_INFO"));
    // The retry ships once more and keeps that shipment.
    TVmrScriptedDhlService::Current().failVoid = false;
    // Called directly and not through Failure, so an exception here fails the test. The calls then
    // read Ship, Void, Ship.
    ReleaseVmrMailBoxTree(box, 2);
    ASSERT_EQ(3u, Calls().size());
    // With position 0, rfind can match only at the start, which makes this a prefix test.
    EXPECT_EQ(0u, Calls()[2].rfind("Ship E ", 0)) << Calls()[2];
    EXPECT_EQ("AB2", Text(box, "TRACKING_INFO"));
    EXPECT_EQ(1u, vmrRemote->PrintJobs.size());
  }
}

// The finish went through but the release's own commit fails: the shipment of the rolled
// back release is voided all the same (a refused void named in the error), and the retry
// leaves one live shipment.
TEST_F(CourierMethods, ACommitThatFailsAfterTheFinishVoidsTheShipment) {
  for (bool failVoid : {false, true}) {
    SCOPED_TRACE(failVoid ? "the void is refused" : "voided");
    TVmrScriptedDhlService::Current() = {};
    TVmrScriptedDhlService::Current().failVoid = failVoid;
    vmrRemote->PrintJobs.clear();
    const int32_t box = ShippedBox();
    vmrRemote->Printers = {CourierPrinter("A", "UP1", 20)};
    bool refused = false;
    // Sits between client and fake server. The first commit of nested transactions throws; later
    // ones pass because refused is then set. Methods the fake server serves go on to it, and for
    // others null is returned.
    client->SetScript([this, &refused](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
      const AnsiString method = request->GetHeader()->GetMethod();
      if (method == "DBAccess.CommitNestedTransactions" && !refused) {
        refused = true;
        throw zb::Exception("commit refused");
      }
      return TFakeDBServer::Serves(method) ? server.Handle(request) : nullptr;
    });
    const std::string message = Failure(box);
    // Hands the client back to the in-process server before the retry. The script refers to the
    // local refused, which ends with this loop pass, so it must not stay in use.
    server.ServeInProcess(*client);
    EXPECT_TRUE(refused);
    EXPECT_EQ(failVoid ? "commit refused\rThe shipment with airbill number AB1 could not be "
                         "voided: void refused"
                       : "commit refused",
              message);
    ASSERT_EQ(2u, Calls().size());
    EXPECT_EQ("Void AB1", Calls()[1]);
    EXPECT_EQ("<null>", Text(box, "TRACKING_INFO"));
    TVmrScriptedDhlService::Current().failVoid = false;
    ReleaseVmrMailBoxTree(box, 2);
    EXPECT_EQ(3u, Calls().size());
    // AB2 shows that the retry made a shipment of its own and did not take over AB1, whether or
    // not the void was accepted.
    EXPECT_EQ("AB2", Text(box, "TRACKING_INFO"));
  }
}

TEST_F(CourierMethods, AReplyWithoutAnAirbillIsRefusedClearly) {
  // The charge in this reply is valid, so the missing airbill alone causes the refusal.
  TVmrScriptedDhlService::Current().details = {
      "<RateEstimate><TotalChargeEstimate>7.5</TotalChargeEstimate></RateEstimate>"};
  const int32_t box = ShippedBox();
  vmrRemote->Printers = {CourierPrinter("A", "UP1", 20)};
  EXPECT_EQ(
      "The courier's shipment reply has no valid AirbillNbr: Could not convert variant of type "
      "(Null) "
      "into type (String)",
      Failure(box));
  EXPECT_EQ(1u, Calls().size()) << "no airbill, nothing to void";
  EXPECT_TRUE(vmrRemote->PrintJobs.empty());
  EXPECT_EQ("<null>", Text(box, "TRACKING_INFO"));
}

TEST_F(CourierMethods, AnInactiveApiPrintsTheJobsOnly) {
  TVmrScriptedDhlService::Current().active = false;
  const int32_t box = ShippedBox();
  // The printer does have a label tray, so the label is absent because the service is inactive,
  // not for want of a tray.
  vmrRemote->Printers = {CourierPrinter("A", "UP1", 20)};
  ReleaseVmrMailBoxTree(box, 2);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"A 0101: Pickup@A-P Report@A-U"}));
  EXPECT_EQ("<null>", Text(box, "TRACKING_INFO"));
}

TEST_F(CourierMethods, ARestartVoidsOnlyWhileTheApiIsActive) {
  for (bool active : {true, false}) {
    SCOPED_TRACE(active);
    TVmrScriptedDhlService::Current() = {};
    TVmrScriptedDhlService::Current().active = active;
    const int32_t box = ShippedBox(Variant(AnsiString("OLD7")));
    // With the service active, OLD7 is voided and its number cleared. When it is inactive no call
    // is made, and the number of the shipment that was not voided stays on the box.
    RevertVmrMailBoxTree(box);
    if (active) {
      EXPECT_EQ(Calls(), (std::vector<std::string>{"Void OLD7"}));
      EXPECT_EQ("<null>", Text(box, "TRACKING_INFO"));
    } else {
      EXPECT_TRUE(Calls().empty());
      EXPECT_EQ("OLD7", Text(box, "TRACKING_INFO"));
    }
  }
}

TEST_F(CourierMethods, ShipmentNoticeNamesTheTrackingNumber) {
  const int32_t box = ShippedBox(Variant(AnsiString("AB9")));
  TqxClientDataSet& row = OpenOnRow("SB_MAIL_BOX", box);
  Ref<TVmrDeliveryMethod> made = CreateBoxMethod(row);
  // The cast checks that the method row led to a courier method. The raw pointer is usable only
  // while made holds the object.
  auto* courier = dynamic_cast<TVmrDhlDeliveryMethod*>(made.get());
  ASSERT_NE(nullptr, courier);
  AnsiString text;
  // The tracking number appears twice, in the sentence and at the end of the link, and lines end
  // in a carriage return alone.
  courier->GetShipmentNoticeText(row, text);
  EXPECT_EQ(
      "Your package has left our building and is on its way to you!\rThe tracking number for this "
      "shipment is "
      "AB9. \rYou can track it at https://www.dhl.com or through this link:\r"
      "https://track.dhl-usa.com/TrackByNbr.asp?ShipmentNumber=AB9\r",
      text);
  AnsiString packing;
  // Unlike the notice, the packing text is asked for without a row, so nothing of this box is
  // expected in it.
  courier->GetPackingInstruction(packing);
  EXPECT_EQ("Put all pages in DHL letter envelope and affix printed DHL label", packing);
}

}  // namespace
}  // namespace qx::test
