// The courier and postal methods: addressees, pickup-sheet parameters, notices and the
// tracking prompt through the scripted dialog service.
#include "mailroom/delivery/vmr_postal_methods.h"

#include <gtest/gtest.h>

#include <map>

#include "classlib/runtime/dialog_service.h"
#include "mailroom/model/vmr_class_registry.h"
#include "mailroom/model/vmr_media.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// Builds courier and postal delivery methods from mail-box rows and checks the texts they produce:
// addressee, pickup sheet, packing instruction, shipment notice and prompts. A method takes its
// owner options from the box's PD rows when it is created, and later reads or writes the current
// row of the shared SB_MAIL_BOX table. A test therefore makes the box and its options first, then
// the method, and puts the table on the box's row before calling it. Dialogs go to a scripted
// service that gives prepared answers and records what was shown. Initialising this constant
// installs the framework environment before the tests run.
const bool kVmrPostalEnv = InstallFrameworkEnvironment();

using zb::Variant;

class VmrPostalMethods : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    // The registry's own list holds services and media types but none of these methods, so they
    // are added before a factory has to find them by name.
    RegisterVmrPostalMethods();
    world->ServiceBureau();
    world->Client();
    grouped = DefineMedia("TVmrGroupedPaperMediaType");
    // Every definition first: the definition tables are read once.
    const std::pair<const char*, const char*> kinds[] = {
        {"TVmrUspsPriorityMethod", "TVmrUspsService"},
        {"TVmrUspsFirstClassMethod", "TVmrUspsService"},
        {"TVmrUspsExpressMethod", "TVmrUspsService"},
        {"TVmrDirectMailMethod", "TVmrUspsService"},
        {"TVmrCourier2DeliveryMethod", "TVmrCourier2Service1"},
        {"TVmrFedexPrepaid", "TVmrFedexService"},
        {"TVmrUpsPrepaid", "TVmrUpsService"},
        {"TVmrCourierPickupMethod", "TVmrCourierPickupService"}};
    // Keeps each definition number under its class name, so a test can ask for a method by class
    // alone.
    for (const auto& [cls, service] : kinds) methods[cls] = DefineMethod(cls, service);
  }
  // A box of the method with its "PD" owner options; the shared SB_MAIL_BOX on its row.
  Ref<TVmrRealDelivery> MethodFor(const AnsiString& cls,
                                  std::vector<std::pair<const char*, const char*>> options,
                                  int32_t& box) {
    box = Box(methods.at(cls), grouped);
    // The option rows have to be stored before CreateBoxMethod runs, because the method loads them
    // while it is being built. All of them belong to record 1, so NAME becomes PD1#NAME.
    for (const auto& [name, value] : options)
      Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(box)}}, AnsiString("PD1#") + name,
             Variant::Null(), Variant(AnsiString(value)));
    Ref<TVmrDeliveryMethod> made = CreateBoxMethod(OpenOnRow("SB_MAIL_BOX", box));
    // The factory returns the general delivery type, while the calls tested here belong to
    // TVmrRealDelivery. Throwing on a mismatch stops the test with a reason instead of a null
    // pointer later on.
    auto* real = dynamic_cast<TVmrRealDelivery*>(made.get());
    if (!real) throw zb::Exception("not a real delivery");
    return Ref<TVmrRealDelivery>(real);
  }
  int32_t grouped = 0;
  std::map<AnsiString, int32_t> methods;
};

TEST_F(VmrPostalMethods, AddresseesAndPickupSheetParameters) {
  struct Case {
    const char* what;
    const char* cls;
    std::vector<std::pair<const char*, const char*>> options;
    // Name, two address lines and the city line are joined by "; ", and the city line is city,
    // comma, state, space, zip. Empty parts keep their separators, so a box without options gives
    // "; ; ; , ".
    const char* addressee;
    // Addr3 is city, one space, state, two spaces, zip. With all three empty only the three spaces
    // remain.
    std::vector<std::string> params;  // Addr0..Addr3, Note or Description
  } cases[] = {
      {"all options empty", "TVmrUspsPriorityMethod", {}, "; ; ; , ", {"", "", "", "   ", ""}},
      {"an address",
       "TVmrUspsFirstClassMethod",
       {{"NAME", "Acme"},
        {"ADDRESS1", "1 Main St"},
        {"CITY", "Springfield"},
        {"STATE", "IL"},
        {"ZIP", "62701"},
        {"NOTE", "Back door"}},
       "Acme; 1 Main St; ; Springfield,IL 62701",
       {"Acme", "1 Main St", "", "Springfield IL  62701", "Back door"}},
      {"direct mail", "TVmrDirectMailMethod", {}, "Direct Mail", {"*** To be mailed directly ***"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t box = 0;
    Ref<TVmrRealDelivery> method = MethodFor(c.cls, c.options, box);
    if (AnsiString(c.cls) == "TVmrDirectMailMethod") {
      // Direct mail takes separated paper only.
      ASSERT_EQ(method->GetMediaTypeClasses().size(), 1u);
      EXPECT_EQ(method->GetMediaTypeClasses()[0], &TVmrSeparatedPaperMediaType::StaticClass());
    }
    // WriteAddressee changes the current row of the shared table, so the table is placed on this
    // box first and the result is read from the same row.
    TddTable& row = OpenOnRow("SB_MAIL_BOX", box);
    method->WriteAddressee();
    EXPECT_EQ(row.FieldByName("ADDRESSEE")->AsString(), c.addressee);

    TVmrPrintJob job;
    job.Barcode = "B1";
    job.PartNumber = 1;
    job.PartCount = 1;
    job.UplinkSbMailBoxNbr = Variant(5);
    // Direct mail must put its own fixed text into the sheet's Description; the job's "Parent"
    // must not appear there.
    job.Description = "Parent";
    Ref<TrwRepParams> entry = method->BuildPickupSheetParams(job);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->NBR, 761);
    std::vector<std::string> got;
    const char* names[] = {"Addr0", "Addr1", "Addr2", "Addr3", "Note"};
    // A single expected value marks direct mail, whose sheet is checked through Description; the
    // other methods fill the four address lines and the note.
    if (c.params.size() == 1) {
      got.push_back(entry->Params().FindParam("Description")->Value().AsString());
    } else {
      for (const char* n : names) got.push_back(entry->Params().FindParam(n)->Value().AsString());
    }
    EXPECT_EQ(got, c.params);
  }
}

TEST_F(VmrPostalMethods, PackingInstructionsAndNotices) {
  struct Case {
    const char* cls;
    const char* packing;
  } cases[] = {
      {"TVmrCourier2DeliveryMethod", "Put all pages in courier envelope"},
      {"TVmrFedexPrepaid",
       "Put all pages in FEDEX letter envelope and affix prepaid/preprinted FEDEX label"},
      {"TVmrUpsPrepaid",
       "Put all pages in UPS letter envelope and use prepaid/preprinted UPS letter label"},
      {"TVmrUspsExpressMethod",
       "Put all pages in USPS letter envelope, put adhesive address label on it and use Express "
       "postage"},
      {"TVmrDirectMailMethod", "Mail out every page separately via USPS First Class"},
  };
  const AnsiString base = "Your package has left our building and is on its way to you!";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    int32_t box = 0;
    Ref<TVmrRealDelivery> method = MethodFor(c.cls, {}, box);
    AnsiString text;
    method->GetPackingInstruction(text);
    EXPECT_EQ(text, c.packing);
    TddTable& row = OpenOnRow("SB_MAIL_BOX", box);
    // The string still holds the packing instruction at this point. The notice has to replace it,
    // not add to it, for the comparison with the base text to hold.
    method->GetShipmentNoticeText(row, text);
    EXPECT_EQ(text, base) << "no tracking number: the base notice alone";
  }
  int32_t box = 0;
  Ref<TVmrRealDelivery> fedex = MethodFor("TVmrFedexPrepaid", {}, box);
  // The tracking number is changed on the server, so the row is opened again below to bring the
  // new value into the table the notice reads.
  server.Update(0, "SB_MAIL_BOX", box, {{"TRACKING_INFO", Variant(AnsiString("7946"))}});
  AnsiString text;
  fedex->GetShipmentNoticeText(OpenOnRow("SB_MAIL_BOX", box), text);
  // With a tracking number the notice gains two more lines, one with the number and one with the
  // carrier's site; "\r" separates them.
  EXPECT_EQ(text, base +
                      "\rThe tracking number for this shipment 7946\rYou can track your "
                      "shipment at https://www.fedex.com/");
}

TEST_F(VmrPostalMethods, TrackingPromptWritesOnlyAConfirmedNumber) {
  struct Case {
    const char* what;
    int32_t answer;
    const char* typed;
    const char* stored;  // TRACKING_INFO after; "" for null
  } cases[] = {
      {"confirmed", zb::mrOk, "1Z999", "1Z999"},
      {"cancelled", zb::mrCancel, "1Z999", ""},
      {"confirmed empty", zb::mrOk, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t box = 0;
    Ref<TVmrRealDelivery> ups = MethodFor("TVmrUpsPrepaid", {}, box);
    // Each case gets a scripted service of its own, so neither answers nor recorded dialogs carry
    // over. The answer has to be queued before the prompt is called.
    zb::test::ScopedScriptedDialogs dialogs;
    dialogs->Answer(c.answer, c.typed);
    TddTable& row = OpenOnRow("SB_MAIL_BOX", box);
    AnsiString text = "kept";
    ups->GetTrackingPrompt(row, text);
    // This method leaves the caller's text as it was; what the user scans goes into the row and
    // not into the parameter.
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(dialogs->shown,
              (std::vector<std::string>{"query: Scan tracking information from new UPS "
                                        "prepaid/preprinted label"}));
    zb::TzbField* f = row.FieldByName("TRACKING_INFO");
    // Null and an empty string both count as nothing stored, which is the expected outcome for a
    // cancelled prompt and for an empty confirmed one.
    EXPECT_EQ(f->IsNull() ? AnsiString() : f->AsString(), c.stored);
  }
}

TEST_F(VmrPostalMethods, CourierPickupIsConfirmedAgainstTheCourierText) {
  struct Case {
    const char* courier;
    int32_t answer;
    bool confirmed;
  } cases[] = {
      {"Dan, plate QX-12", zb::mrYes, true},
      {"Dan, plate QX-12", zb::mrNo, false},
      {"", zb::mrNone, false},  // closed; an empty text still asks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    int32_t box = 0;
    std::vector<std::pair<const char*, const char*>> options;
    // For an empty courier text no option row is written at all, so that case also covers a
    // missing COURIER_INFO, which reads as an empty string.
    if (*c.courier) options.emplace_back("COURIER_INFO", c.courier);
    Ref<TVmrRealDelivery> pickup = MethodFor("TVmrCourierPickupMethod", options, box);
    TddTable& row = OpenOnRow("SB_MAIL_BOX", box);
    // Written into the row being edited, as the sorter does before it fills in "N/A".
    row.Edit();
    pickup->WriteAddressee();
    EXPECT_EQ(row.FieldByName("ADDRESSEE")->AsString(), c.courier);
    // Cancel takes the addressee out of the row again, so the courier text in the question below
    // cannot come from what was just written there.
    row.Cancel();

    zb::test::ScopedScriptedDialogs dialogs;
    dialogs->Answer(c.answer);
    EXPECT_EQ(pickup->ConfirmShipping(row), c.confirmed);
    // The courier text stands between two blank-line breaks. When it is empty the breaks meet,
    // giving four "\r" in a row, and the question is still asked.
    EXPECT_EQ(dialogs->shown, (std::vector<std::string>{"question: Check this information:\r\r" +
                                                        std::string(c.courier) +
                                                        "\r\rIs everything as should be?"}));
    TVmrPrintJob job;
    job.Description = "Box for Dan";
    Ref<TrwRepParams> entry = pickup->BuildPickupSheetParams(job);
    EXPECT_EQ(entry->NBR, 761);
    std::vector<std::string> lines;
    for (const char* n : {"Addr0", "Addr1", "Addr2", "Addr3"})
      lines.push_back(entry->Params().FindParam(n)->Value().AsString());
    // A pickup has no postal address: the second line is a fixed heading, the third the job's
    // description, and the outer two stay empty.
    EXPECT_EQ(lines, (std::vector<std::string>{"", "FOR PICKUP", "Box for Dan", ""}));
    AnsiString text;
    pickup->GetPackingInstruction(text);
    EXPECT_EQ(text, "Put all pages in a pickup envelope and put adhesive barcode label on it");
  }
}

// Checks the dialog functions by themselves, without a database. Only an explicit yes confirms; a
// dialog closed without an answer counts the same as no.
TEST(VmrDialogs, ConfirmationAndInputQueryGoThroughTheService) {
  struct Case {
    int32_t answer;
    bool confirmed;
  } cases[] = {{zb::mrYes, true}, {zb::mrNo, false}, {zb::mrNone, false}};
  for (const Case& c : cases) {
    zb::test::ScopedScriptedDialogs dialogs;
    dialogs->Answer(c.answer);
    EXPECT_EQ(zb::ZBConfirmation("Ship it?"), c.confirmed) << c.answer;
    EXPECT_EQ(dialogs->shown, std::vector<std::string>{"question: Ship it?"});
  }
  zb::test::ScopedScriptedDialogs dialogs;
  dialogs->Answer(zb::mrOk, "typed");
  AnsiString value = "start";
  EXPECT_TRUE(zb::ZBInputQuery("Caption", "Prompt", value));
  // On OK the typed text replaces the starting value, which the function receives by reference.
  EXPECT_EQ(value, "typed");
}

}  // namespace
}  // namespace qx::test
