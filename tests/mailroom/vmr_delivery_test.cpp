// Delivery methods: a box delivered under the run's flags, the run's counters, the reply
// address, the pickup sheet and the method's service.
#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/bench_classes.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// Exercises a delivery method from the box row to its results. A test makes boxes with chosen
// contents, opens a box's row, builds the method and the medium from that row, sets the run's
// flags and calls DeliverBox. DeliverBox stamps the row, hands the package to the method and
// collects the employees' sets; FinishDelivery then sends those sets and stores the counters. The
// bench method records what it was given, so the tests read its lists as well as the tables.
const bool kVmrDeliveryEnv = InstallFrameworkEnvironment();

using zb::Variant;

// Dates count in days, so adding 0.5 makes this noon of 6 May 2024.
const double kDeliveryNow = zb::EncodeDate(2024, 5, 6) + 0.5;
// The time source runs on from its reading of the server clock: a stamp lies at or shortly
// after the time set.
const double kDeliveryClockSlack = 60.0 / 86400;

class VmrDelivery : public MailroomOnFakeDB {
 protected:
  // The base set-up comes first because it provides the server and the world used here. The bench
  // class is registered before a method row names it, since methods are made from the class name
  // in their row.
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    RegisterVmrClass(TVmrBenchMethod::StaticClass());
    server.SetNow(kDeliveryNow);
    world->ServiceBureau();
    world->Client();
    const int32_t company = world->Company();
    employee = world
                   ->PersonWithEmployees({company}, "1234",
                                         {{"WEB_PASSWORD", Variant(AnsiString("pw"))},
                                          {"E_MAIL_ADDRESS", Variant(AnsiString("e@x.test"))}})
                   .employees[0];
    method = DefineMethod("TVmrBenchMethod", "TVmrUspsService");
    media = DefineMedia("TVmrSeparatedPaperMediaType");
  }

  // A mixed box holds report A, which belongs to no employee, and report B, which belongs to the
  // fixture's employee. An employee-only box holds just B, so nothing is left for the package.
  enum class Contents { kNone, kMixed, kEmployeeOnly };
  // The plain content is added before the employee's. In the first mixed box of a test they are
  // therefore contents 1 and 2, and the failing-delivery test relies on that.
  int32_t MakeBox(Contents contents, PayrollWorld::Values values = {}) {
    const int32_t box = Box(method, media, values);
    if (contents == Contents::kMixed) {
      Content plain;
      plain.repDescr = "A";
      AddContent(box, plain);
    }
    if (contents != Contents::kNone) {
      Content mine;
      mine.repDescr = "B";
      mine.eeNbr = employee;
      AddContent(box, mine);
    }
    return box;
  }

  // Makes a new method at each call, so lists and flags do not carry over between cases. It throws
  // when the row leads to another class, so callers can use the result without a null check.
  Ref<TVmrBenchMethod> MethodOf(TqxClientDataSet& boxRow) {
    Ref<TVmrDeliveryMethod> made = CreateBoxMethod(boxRow);
    auto* bench = dynamic_cast<TVmrBenchMethod*>(made.get());
    if (!bench) throw zb::Exception("not the bench method");
    // The pointer from the cast is valid here because \"made\" holds the object until the returned
    // reference has been built.
    return Ref<TVmrBenchMethod>(bench);
  }

  // "TAG=value" of the box's counter rows, by tag.
  std::vector<AnsiString> Counters(int32_t box) {
    // A table created for this call reads the rows from the server, so the result shows what was
    // stored rather than what the method holds in memory.
    Ref<TddTable> rows = TSB_MAIL_BOX_OPTION::ClassType().Create(nullptr);
    rows->SetClientID(-1);
    RemoteServerDataModule::OpenDataSet(
        *rows, "SB_MAIL_BOX_NBR=" + std::to_string(box) + " and OPTION_TAG like 'VMR_%'");
    // Sorting by tag puts VMR_DIRECT before VMR_PACKAGED, the order in which the expected lists
    // are written.
    rows->SetIndexFieldNames("OPTION_TAG");
    std::vector<AnsiString> out;
    for (rows->First(); !rows->Eof(); rows->Next())
      out.push_back(rows->FieldByName("OPTION_TAG")->AsString() + "=" +
                    rows->FieldByName("OPTION_INTEGER_VALUE")->AsString());
    return out;
  }

  int32_t employee = 0;
  int32_t method = 0;
  int32_t media = 0;
};

// Returns 0 for an empty time, so a missing stamp can be compared as a number like a real one.
double TimeOf(TqxClientDataSet& box, const char* field) {
  zb::TzbField* f = box.FieldByName(field);
  return f->IsNull() ? 0 : f->AsDateTime();
}

TEST_F(VmrDelivery, DeliverBoxUnderEachFlagCombination) {
  struct Case {
    // Going by the table, 2 stamps the box and delivers the package, 8 delivers without stamping,
    // and 4 keeps the employee's set for direct e-mail. The employee's report B stays out of the
    // package even without 4. A stamped box with no package left to deliver counts as shipped at
    // once.
    uint8_t flags;
    Contents contents;
    bool printed;                       // PRINTED_TIME stamped with the server's time
    bool shipped;                       // SCANNED_TIME and SHIPPED_TIME = PRINTED_TIME
    std::vector<AnsiString> delivered;  // report names handed to DeliverMedium; empty: none
    bool directKept;                    // the employee's set waits for direct e-mail
  } cases[] = {
      {2, Contents::kMixed, true, false, {"A"}, false},
      {4, Contents::kMixed, false, false, {}, true},
      {8, Contents::kMixed, false, false, {"A"}, false},
      {2 | 4, Contents::kMixed, true, false, {"A"}, true},
      {8 | 4, Contents::kMixed, false, false, {"A"}, true},
      {2, Contents::kNone, true, true, {}, false},
      {8, Contents::kNone, false, false, {}, false},
      {2, Contents::kEmployeeOnly, true, true, {}, false},
      {2 | 4, Contents::kEmployeeOnly, true, true, {}, true},
  };
  // Each case gets its own box, so the stamps of one case cannot be seen by the next.
  std::vector<int32_t> boxes;
  for (const Case& c : cases) boxes.push_back(MakeBox(c.contents));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("flags " + std::to_string(c.flags) + ", case " + std::to_string(i));
    TddTable& boxRow = OpenOnRow("SB_MAIL_BOX", boxes[i]);
    Ref<TVmrBenchMethod> bench = MethodOf(boxRow);
    Ref<TVmrMediaType> medium = CreateBoxMedia(boxRow);
    bench->DeliveryFlags = c.flags;
    bench->ResetDelivery();
    bench->DeliverBox(*medium, boxRow);
    // DeliverBox edits the row and must have ended that edit before it returns.
    EXPECT_EQ(boxRow.State(), zb::TDataSetState::dsBrowse);
    const double printed = TimeOf(boxRow, "PRINTED_TIME");
    // The slack is 60 seconds as a part of a day, about 0.0007, so a row without a stamp, read as
    // 0, cannot pass for a printed one.
    EXPECT_NEAR(printed, c.printed ? kDeliveryNow : 0, kDeliveryClockSlack);
    // The comparison is exact: the scan and ship times must be the same value as the print time,
    // not a second reading of the clock.
    EXPECT_EQ(TimeOf(boxRow, "SCANNED_TIME"), c.shipped ? printed : 0);
    EXPECT_EQ(TimeOf(boxRow, "SHIPPED_TIME"), c.shipped ? printed : 0);
    if (c.delivered.empty()) {
      // With nothing for the package, DeliverMedium must not be called at all; a call with an
      // empty set would fail here.
      EXPECT_TRUE(bench->delivered.empty());
    } else {
      ASSERT_EQ(bench->delivered.size(), 1u);
      EXPECT_EQ(bench->delivered[0].box, boxes[i]);
      EXPECT_EQ(bench->delivered[0].reportNames, c.delivered);
    }
    // The size is asserted, not just expected, because the set at index 0 is read next.
    ASSERT_EQ(bench->DirectEmailResults.size(), c.directKept ? 1u : 0u);
    if (c.directKept) {
      TrwReportResults& set = *bench->DirectEmailResults[0];
      ASSERT_EQ(set.Count(), 1);
      EXPECT_EQ(set.GetItem(0)->ReportName, "B");
      EXPECT_EQ(set.GetItem(0)->VmrTag, std::to_string(employee) + ";1234;pw;e@x.test");
    }
  }
}

TEST_F(VmrDelivery, AFailingDeliveryCancelsTheBoxEditAndKeepsThePasswordOut) {
  const int32_t box = MakeBox(Contents::kMixed);
  // The employee's content (the second) has lost its stored file.
  server.Update(0, "SB_MAIL_BOX_CONTENT", 2, {{"FILE_NAME", Variant(AnsiString("missing.rwa"))}});
  TddTable& boxRow = OpenOnRow("SB_MAIL_BOX", box);
  Ref<TVmrBenchMethod> bench = MethodOf(boxRow);
  Ref<TVmrMediaType> medium = CreateBoxMedia(boxRow);
  // Both bits are set so that both contents take part, A for the package and B for direct e-mail.
  bench->DeliveryFlags = 2 | 4;
  // The message itself is checked, so the exception is caught by hand, and the line after the call
  // reports a run that did not throw.
  try {
    bench->DeliverBox(*medium, boxRow);
    ADD_FAILURE() << "no exception";
  } catch (const zb::Exception& e) {
    EXPECT_NE(e.Message().find("missing.rwa"), AnsiString::npos) << e.Message();
    // The employee's tag holds the password between two semicolons. Searching for \";pw;\" finds a
    // leaked tag without tripping over the same two letters in other text.
    EXPECT_EQ(e.Message().find(";pw;"), AnsiString::npos) << e.Message();
  }
  EXPECT_EQ(boxRow.State(), zb::TDataSetState::dsBrowse);
  EXPECT_EQ(TimeOf(boxRow, "PRINTED_TIME"), 0) << "the stamp went with the cancelled edit";
  // Report A could still be read, yet it is not delivered either: one unreadable content stops the
  // whole box.
  EXPECT_TRUE(bench->delivered.empty());
  EXPECT_TRUE(bench->DirectEmailResults.empty());
}

TEST_F(VmrDelivery, FinishDeliveryStoresTheCountersAndStartForgetsThem) {
  struct Case {
    uint8_t flags;
    bool sendFails;
    // With flag 2 only the package counter is stored, as 0. Adding 4 stores a direct counter of 1,
    // for the one employee set of a mixed box. When sending fails no counter is stored.
    std::vector<AnsiString> counters;
  } cases[] = {
      {2, false, {"VMR_PACKAGED_EMAILED_COUNTER=0"}},
      {2 | 4, false, {"VMR_DIRECT_EMAILED_COUNTER=1", "VMR_PACKAGED_EMAILED_COUNTER=0"}},
      {2 | 4, true, {}},
  };
  std::vector<int32_t> boxes;
  for (size_t i = 0; i < std::size(cases); ++i) boxes.push_back(MakeBox(Contents::kMixed));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    std::vector<AnsiString> sent;
    // The sender is set again for each case because it captures that case's data and its list of
    // sent tags by reference.
    TVmrDeliveryMethod::SetDirectEmailSender(
        [&](TVmrDeliveryMethod&, TrwReportResults& set, const AnsiString&, const AnsiString&) {
          if (c.sendFails) throw zb::Exception("mail server down");
          for (int32_t r = 0; r < set.Count(); ++r) sent.push_back(set.GetItem(r)->VmrTag);
        });
    TddTable& boxRow = OpenOnRow("SB_MAIL_BOX", boxes[i]);
    Ref<TVmrBenchMethod> bench = MethodOf(boxRow);
    Ref<TVmrMediaType> medium = CreateBoxMedia(boxRow);
    bench->DeliveryFlags = c.flags;
    bench->DeliverBox(*medium, boxRow);
    if (c.sendFails) {
      // The sender's error must reach the caller of FinishDelivery and not be swallowed after the
      // sets are freed.
      EXPECT_THROW(bench->FinishDelivery(boxRow), zb::Exception);
    } else {
      bench->FinishDelivery(boxRow);
    }
    EXPECT_TRUE(bench->DirectEmailResults.empty()) << "the sets are freed on every path";
    EXPECT_EQ(sent.size(), (c.flags & 4) && !c.sendFails ? 1u : 0u);
    EXPECT_EQ(Counters(boxes[i]), c.counters);

    // Delivering the box again starts from nothing.
    bench->StartBoxProcessing(*medium, boxRow);
    // In the failing case there were no counters to remove, but DeliverBox had stamped the row, so
    // the time check below matters in all three cases.
    EXPECT_TRUE(Counters(boxes[i]).empty());
    EXPECT_EQ(TimeOf(boxRow, "PRINTED_TIME"), 0);
  }
}

TEST_F(VmrDelivery, ConfidentialNotesAreTheBureausLinesUnlessAllBlank) {
  struct Case {
    const char* notes;
    // Both kinds of line end split the text, and an empty line between two others is kept. Text
    // made up of blanks and line ends gives no lines at all.
    std::vector<AnsiString> lines;
  } cases[] = {{"First line\r\nSecond line", {"First line", "Second line"}},
               {"One\n\nThree", {"One", "", "Three"}},
               {"  \r\n \t", {}},
               {"", {}}};
  const int32_t box = MakeBox(Contents::kNone);
  for (const Case& c : cases) {
    server.Update(0, "SB", 1, {{"VMR_CONFIDENCIAL_NOTES", Variant(AnsiString(c.notes))}});
    // The row was changed on the server, behind the open table. Closing the table makes the next
    // method read the new notes instead of those of the case before.
    DM_SERVICE_BUREAU()->GetSB()->Close();
    EXPECT_EQ(MethodOf(OpenOnRow("SB_MAIL_BOX", box))->ConfidentialNotes, c.lines) << c.notes;
  }
}

TEST_F(VmrDelivery, ReplyAddressComesFromTheGroupOrTheDefault) {
  struct Case {
    // A missing option and one holding only blanks both lead to the default; a real address is
    // used with the blanks around it removed.
    const char* option;  // nullptr: no option row
    const char* expected;
  } cases[] = {
      {nullptr, "from@x.test"}, {"   ", "from@x.test"}, {" reply@x.test ", "reply@x.test"}};
  std::vector<int32_t> boxes;
  for (const Case& c : cases) {
    // The option belongs to the group, so each case needs a group of its own, and the box is tied
    // to it by number.
    const int32_t group =
        world->Insert(1, "CL_MAIL_BOX_GROUP", {{"DESCRIPTION", Variant(AnsiString("Group"))}});
    if (c.option)
      Option("CL_MAIL_BOX_GROUP_OPTION", {{"CL_MAIL_BOX_GROUP_NBR", Variant(group)}},
             "VMR_REPLY_EMAIL_ADDRESS", Variant::Null(), Variant(AnsiString(c.option)));
    boxes.push_back(MakeBox(Contents::kNone, {{"CL_MAIL_BOX_GROUP_NBR", Variant(group)}}));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    Ref<TVmrBenchMethod> bench = MethodOf(OpenOnRow("SB_MAIL_BOX", boxes[i]));
    EXPECT_EQ(bench->GetReplyAddress("from@x.test"), cases[i].expected) << i;
  }
}

TEST_F(VmrDelivery, PickupSheetOfPartThreeOfTwelve) {
  TddTable& boxRow = OpenOnRow("SB_MAIL_BOX", MakeBox(Contents::kNone));
  Ref<TVmrBenchMethod> bench = MethodOf(boxRow);
  // Part and count are chosen with one and two digits to show the padding in the bar code.
  TVmrPrintJob job;
  job.SbMailBoxNbr = 5;
  job.Barcode = "BX1";
  job.PartNumber = 3;
  job.PartCount = 12;
  job.ClNbr = Variant(1);
  job.Description = "Top box";
  Ref<TrwRepParams> entry = bench->BuildPickupSheetParams(job);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->NBR, 0);
  EXPECT_EQ(entry->Level, "S");
  // The bar code is the box's barcode followed by part and count in two digits each: \"BX1\",
  // \"03\" and \"12\" give \"BX10312\".
  EXPECT_EQ(entry->Params().FindParam("BarCode")->Value().AsString(), "BX10312");
  // Building the parameters also writes to the job: the same code becomes the description of its
  // result set.
  EXPECT_EQ(job.Results->Descr, "BX10312");
  EXPECT_EQ(entry->Params().FindParam("Description"), nullptr) << "no parent box";
  EXPECT_TRUE(entry->Params().FindParam("UplinkSbMailBoxNbr")->Value().IsNull());
  // With a parent box set, the same job now gets a Description parameter, which was absent before.
  job.UplinkSbMailBoxNbr = Variant(4);
  EXPECT_EQ(
      bench->BuildPickupSheetParams(job)->Params().FindParam("Description")->Value().AsString(),
      "Top box");

  // Run by the local engine: no result, a result, a result with an error.
  EXPECT_FALSE(bench->RunPickupSheetReport(job));
  // The scripted answer is filed under number 0 and level \"S\", the same pair the sheet's entry
  // carries.
  rwEngine->Script(0, "S", {{"Pickup", "sheet", ""}});
  Ref<TrwReportResult> sheet = bench->RunPickupSheetReport(job);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->ReportName, "Pickup");
  // The sheet has been taken out of the collection it was produced in, so the caller holds it on
  // its own.
  EXPECT_EQ(sheet->Collection(), nullptr);
  EXPECT_EQ(MailroomStreamBytes(sheet->Data), "sheet");
  // Two runs have been made so far, one without a result and one with; building the parameters
  // alone opens no group.
  ASSERT_EQ(rwEngine->Groups.size(), 2u);
  EXPECT_EQ(rwEngine->Groups[1][0].params[2].first, "BarCode");
  rwEngine->Script(0, "S", {{"Pickup", "", "no printer form"}});
  try {
    bench->RunPickupSheetReport(job);
    ADD_FAILURE() << "no exception";
  } catch (const EMissingReport& e) {
    EXPECT_EQ(e.Message(), "Pickup sheet report failed with error: no printer form");
    EXPECT_EQ(e.HelpContext(), 1000008);
  }
  // The group of the run that ended in an exception must be closed as well.
  EXPECT_EQ(rwEngine->OpenGroups, 0);
  // A failure while adding the entry still ends the group.
  rwEngine->FailNextAdd("add failed");
  EXPECT_THROW(bench->RunPickupSheetReport(job), zb::Exception);
  EXPECT_EQ(rwEngine->OpenGroups, 0);
}

TEST_F(VmrDelivery, TheMethodsServiceIsBuiltFromItsSystemRow) {
  // The set-up already made the first service, so this one has number 2, the number its option row
  // refers to.
  const int32_t fedex = DefineMethod("TVmrBenchMethod", "TVmrFedexService");
  Option("SB_DELIVERY_SERVICE_OPT", {{"SB_DELIVERY_SERVICE_NBR", Variant(2)}}, "1#ACC_NUMBER",
         Variant::Null(), Variant(AnsiString("ACC-9")));
  // MakeBox would use the fixture's own method, so the box is made directly with the new one.
  TddTable& boxRow = OpenOnRow("SB_MAIL_BOX", Box(fedex, media));
  Ref<TVmrBenchMethod> bench = MethodOf(boxRow);
  Ref<TVmrDeliveryService> service = bench->GetDeliveryService(boxRow);
  ASSERT_TRUE(service);
  EXPECT_EQ(service->GetRttiClass().Name(), "TVmrFedexService");
  // The option is stored under \"1#ACC_NUMBER\" but asked for as \"ACC_NUMBER\".
  EXPECT_EQ(VmrOptionString(service->BureauOptions(), "ACC_NUMBER"), "ACC-9");
  std::vector<AnsiString> offered;
  for (const zb::RttiClass* cls : service->GetDeliveryMethodClasses())
    offered.push_back(cls->Name());
  EXPECT_EQ(offered, std::vector<AnsiString>{"TVmrFedexPrepaid"});

  // The same method object is asked again with the row of another box: the service follows the row
  // passed in, not the one the method was made from.
  Ref<TVmrDeliveryService> usps =
      bench->GetDeliveryService(OpenOnRow("SB_MAIL_BOX", MakeBox(Contents::kNone)));
  offered.clear();
  for (const zb::RttiClass* cls : usps->GetDeliveryMethodClasses()) offered.push_back(cls->Name());
  EXPECT_EQ(offered, (std::vector<AnsiString>{"TVmrUspsExpressMethod", "TVmrUspsPriorityMethod",
                                              "TVmrUspsFirstClassMethod", "TVmrDirectMailMethod"}));
}

}  // namespace
}  // namespace qx::test
