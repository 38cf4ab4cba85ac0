// The option edit frames: controls per frame class, the owner put into edit, the required
// SMTP fields on a save, the client's address copied, the label report list and the
// courier service's tests with the values on screen.

#include <gtest/gtest.h>

#include "classlib/runtime/dialog_service.h"
#include "data/access/thread_state.h"
#include "mailroom/frames/vmr_option_edit_frames.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx {

// A courier service that records what its tests see in its bureau options.
class TFramesCourierStandIn : public TVmrOptionedType, public IVmrCourierApiTests {
  // The type is passed to the frame as an ordinary optioned type, and it also implements the
  // interface with the three courier tests, so the frame's buttons can be checked without a
  // network.
  ZB_RTTI(TFramesCourierStandIn, TVmrOptionedType)

 public:
  // No storage is named, as the test supplies the option dataset directly.
  TVmrOptionStorage GetOptionStorage(int32_t) override { return {}; }
  void TestCredentials() override {
    // Recorded before the failure check, so a refused login leaves its entry in Seen as well.
    Seen.push_back("login " + options->FieldByName("API_LOGIN")->AsString());
    if (!Failure.empty()) throw zb::Exception(Failure);
  }
  AnsiString SendTestPackage() override {
    Seen.push_back("key " + options->FieldByName("API_KEY")->AsString());
    return "1234567890";
  }
  AnsiString GenerateCertificationPackets() override {
    // Looks at the dataset's state and not at a field: browse state here proves that the frame
    // posted the edit before it called the service.
    Seen.push_back(options->State() == zb::TDataSetState::dsBrowse ? "posted" : "not posted");
    return "Packets are in /tmp/cert";
  }
  // Not owned. The test must set it before a click, because the methods above use it without a
  // check.
  zb::TzbMemTable* options = nullptr;
  std::vector<std::string> Seen;
  // While this is empty the credential test succeeds; any text is thrown as the error.
  std::string Failure;
};
ZB_PUBLISHED(TFramesCourierStandIn, TVmrOptionedType)

namespace test {
namespace {

const bool kVmrFramesEnv = InstallFrameworkEnvironment();

using zb::Variant;
using Strings = std::vector<std::string>;

// The text fields used by the various frame classes in one list, so a single dataset can serve
// whichever frame a test creates. The two integer fields are added separately in SetUp.
const char* const kFrameOptionFields[] = {
    "EMAIL",        "COURIER_INFO",  "NAME",           "ADDRESS1",
    "ADDRESS2",     "CITY",          "STATE",          "ZIP",
    "NOTE",         "PHONE",         "STUFF_CHECKS",   "STUFF_W2",
    "STUFF_1099",   "VIEW_PASSWORD", "PRINT_PASSWORD", "EMAIL_ADDRESS",
    "SMTP_SERVER",  "FROM_ADDRESS",  "USER_NAME",      "PASSWORD",
    "PATH",         "FTP_SERVER",    "ACC_NUMBER",     "API_LOGIN",
    "API_PASSWORD", "API_KEY",       "API_LIVE",       "DHL_SAVE_API_FILES"};

// Holds one option record and one master record, from which each test creates the frames it needs.
// Frame connects a frame to both, so an edit in the frame can be watched in the state of either
// table.
class VmrOptionFrames : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    world->ServiceBureau();
    // ADDRESS2 is not given, so copying the client's address has an empty value to carry over.
    world->Client({{"NAME", Variant("Acme Payroll")},
                   {"ADDRESS1", Variant("1 Main St")},
                   {"CITY", Variant("Springfield")},
                   {"STATE", Variant("IL")},
                   {"ZIP_CODE", Variant("62701-1234")},
                   {"E_MAIL_ADDRESS1", Variant("pay@acme.test")}});
    // The copy button takes its values from the client opened here.
    OpenClient(1);
    owner = zb::TComponent::Create<zb::TComponent>(nullptr);
    options = zb::TComponent::Create<TqxClientDataSet>(owner.get());
    // Field definitions have to be complete before CreateDataSet builds the table from them.
    for (const char* f : kFrameOptionFields)
      options->FieldDefs().Add(f, zb::TFieldType::ftString, 80);
    options->FieldDefs().Add("SAVE_ASCII", zb::TFieldType::ftInteger);
    options->FieldDefs().Add("DHL_LABEL_REPORT_NBR", zb::TFieldType::ftInteger);
    options->CreateDataSet();
    options->Append();
    // Each field starts as "old " plus its own name, such as "old CITY", so an untouched value
    // can't be taken for an edited or copied one.
    for (const char* f : kFrameOptionFields)
      options->FieldByName(f)->SetAsString(std::string("old ") + f);
    options->Post();
    masterTable = zb::TComponent::Create<TqxClientDataSet>(owner.get());
    masterTable->FieldDefs().Add("DESCRIPTION", zb::TFieldType::ftString, 40);
    masterTable->CreateDataSet();
    // One posted, blank record leaves the master in browse state, from which a switch to edit can
    // be seen.
    masterTable->Append();
    masterTable->Post();
    master = zb::TComponent::Create<TqxDataSource>(owner.get());
    master->SetDataSet(masterTable.get());
  }
  // The service may be left null; that matters only for frames whose buttons call it.
  Ref<TVmrOptionEditFrame> Frame(const zb::RttiClass& cls, TVmrOptionedType* service = nullptr) {
    return TVmrOptionEditFrame::Create(cls, owner.get(), master.get(), options.get(), service);
  }
  void Report(int32_t nbr, const char* description, const char* mediaType) {
    world->Insert(0, "SY_REPORT_WRITER_REPORTS",
                  {{"SY_REPORT_WRITER_REPORTS_NBR", Variant(nbr)},
                   {"REPORT_DESCRIPTION", Variant(description)},
                   {"REPORT_TYPE", Variant("S")},
                   {"REPORT_STATUS", Variant("A")},
                   {"MEDIA_TYPE", Variant(mediaType)}});
  }

  // Members are destroyed in reverse order, so the owner, declared first, is released last, after
  // the references to the components it owns.
  Ref<zb::TComponent> owner;
  Ref<TqxClientDataSet> options, masterTable;
  Ref<TqxDataSource> master;
};

// One control as "kind caption -> FIELD", with " *" for masked, " !" for required and the
// mask or items after "|".
std::string DescribeFrameControl(const TVmrFrameControl& c) {
  // Indexed by the numeric value of the control kind, so the words must stand in the order of that
  // enumeration's members.
  static const char* const kinds[] = {"edit", "memo", "check", "radio", "lookup", "button"};
  std::string s = std::string(kinds[int(c.Kind)]) + " " + c.ShownCaption();
  // A button has no field, so the name of its click handler is shown instead.
  s += c.Kind == TVmrControlKind::Button ? " -> " + c.Name : " -> " + c.FieldName;
  if (c.Masked) s += " *";
  if (c.Required()) s += " !";
  if (!c.PictureMask.empty()) s += " |" + c.PictureMask;
  if (c.Kind == TVmrControlKind::RadioGroup || c.Kind == TVmrControlKind::CheckBox) {
    s += " |";
    for (const TVmrRadioItem& i : c.Items)
      s += (c.Kind == TVmrControlKind::CheckBox ? "" : i.Caption + "=") + i.Value + ",";
    if (c.Kind == TVmrControlKind::RadioGroup) s += std::to_string(c.Columns);
  }
  if (c.Kind == TVmrControlKind::LookupCombo) s += " |" + c.ListShownField + "/" + c.ListKeyField;
  return s;
}

TEST_F(VmrOptionFrames, ControlsOfEveryFrameClass) {
  // This check box appears on several frames; the first value is the checked one, 1, the second
  // the unchecked one, 0.
  const std::string check =
      "check Use Output ASCII File Name for ASCII results -> SAVE_ASCII |1,0,";
  const Strings address = {"edit Name/Attn -> NAME",
                           "edit Address1 -> ADDRESS1",
                           "edit Address2 -> ADDRESS2",
                           "edit City -> CITY",
                           "lookup State -> STATE |STATE/STATE",
                           "edit Zip -> ZIP |*5{#}[-*4#]"};
  // Joins the shared address controls with a frame's own ones into one flat list, which a nested
  // brace list would not do.
  auto join = [](std::initializer_list<Strings> parts) {
    Strings all;
    for (const Strings& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const zb::RttiClass* cls;
    Strings controls;
  } cases[] = {
      {&TVmrRealDeliveryEditFrame::StaticClass(), {"edit Email ASCII to -> EMAIL", check}},
      {&TServicePickupFrame::StaticClass(),
       {"memo Courier Info (i.e. name, ID, car license plate #, ...) -> COURIER_INFO",
        "edit Email ASCII to -> EMAIL", check}},
      {&TVmrAddressedEditFrame::StaticClass(),
       join({address,
             {"memo Note -> NOTE", "button Get Client Address -> bGetClAddressClick",
              "edit Email ASCII to -> EMAIL", check}})},
      {&TVmrDHLAddressedEditFrame::StaticClass(),
       join({address,
             {"memo Note/AttnTo -> NOTE", "button Get Client Address -> bGetClAddressClick",
              "edit Email ASCII to -> EMAIL", check, "edit Phone -> PHONE"}})},
      {&TVmrGroupedPaperMediaEditFrame::StaticClass(),
       {"radio Stuff Checks -> STUFF_CHECKS |Yes=Y,No=N,2",
        "radio Stuff W2s -> STUFF_W2 |Yes=Y,No=N,2",
        "radio Stuff 1099s -> STUFF_1099 |Yes=Y,No=N,2",
        "edit ASCII View Password: -> VIEW_PASSWORD *",
        "edit ASCII Print Password: -> PRINT_PASSWORD *"}},
      {&TVmrEMediaClParamFrame::StaticClass(),
       {"edit View Password: -> VIEW_PASSWORD *", "edit Print Password: -> PRINT_PASSWORD *"}},
      {&TVmrEmail2EditFrame::StaticClass(), {"edit Email Address: -> EMAIL_ADDRESS", check}},
      {&TVmrEmailEditFrame::StaticClass(),
       {"edit SMTP server: -> SMTP_SERVER !", "edit FROM address: -> FROM_ADDRESS !",
        "edit User name: -> USER_NAME", "edit Password: -> PASSWORD *"}},
      {&TVmrFtp2EditFrame::StaticClass(), {"edit FTP server directory: -> PATH"}},
      {&TVmrFtpEditFrame::StaticClass(),
       {"edit FTP server: -> FTP_SERVER", "edit User name: -> USER_NAME",
        "edit Password: -> PASSWORD *", "edit SMTP server: -> SMTP_SERVER !",
        "edit FROM address: -> FROM_ADDRESS !"}},
      {&TAccountedSbParamFrame::StaticClass(), {"edit Account No. -> ACC_NUMBER"}},
      {&TDhlServiceOptionFrame::StaticClass(),
       {"edit Account No. -> ACC_NUMBER", "edit API Login -> API_LOGIN",
        "edit API Password -> API_PASSWORD *", "edit API Shipping Key -> API_KEY *",
        "lookup Report for DHL label: -> DHL_LABEL_REPORT_NBR |Description/NBR",
        "radio API is live and billable -> API_LIVE |Yes=Y,Testing=T,No=N,3",
        "radio Save API Files -> DHL_SAVE_API_FILES |Yes=Y,No=N,1",
        "button Test API access and credentials -> qxButton1Click",
        "button Send a test package -> qxButton2Click",
        "button Generate certification XML packets -> qxButton3Click"}},
  };
  for (const Case& c : cases) {
    Ref<TVmrOptionEditFrame> frame = Frame(*c.cls);
    Strings shown;
    for (const TVmrFrameControl& control : frame->Controls())
      shown.push_back(DescribeFrameControl(control));
    // The lists are compared whole, so the order of the controls counts as well as their
    // properties.
    EXPECT_EQ(shown, c.controls) << c.cls->Name();
    EXPECT_EQ(frame->DsMain().Name(), "dsMain");
    EXPECT_EQ(frame->DsMain().DataSet(), options.get());
  }
  // Exactly these frame classes are found by name in the class registry.
  ClearVmrClasses();
  // The registry is emptied first, so what is listed next can come only from this call.
  RegisterVmrOptionEditFrames();
  Strings registered;
  for (const zb::RttiClass* cls : RegisteredVmrClasses()) registered.push_back(cls->Name());
  // Eight of the twelve classes in the table above, in the order of registration. The other four
  // are created directly by their class and are not found by name.
  EXPECT_EQ(registered,
            (Strings{"TVmrRealDeliveryEditFrame", "TVmrGroupedPaperMediaEditFrame",
                     "TVmrAddressedEditFrame", "TVmrEmail2EditFrame", "TVmrEmailEditFrame",
                     "TVmrFtpEditFrame", "TVmrFtp2EditFrame", "TVmrDHLAddressedEditFrame"}));
  // The lookup ignores case.
  EXPECT_EQ(FindVmrClass("tvmrftpeditframe"), &TVmrFtpEditFrame::StaticClass());
  EXPECT_EQ(FindVmrClass("TDhlServiceOptionFrame"), nullptr);
}

TEST_F(VmrOptionFrames, AnyOptionEditPutsTheMasterIntoEditBeforeThePost) {
  // One control of each sort: a check box, a radio group, a masked edit and a plain edit.
  const std::pair<const zb::RttiClass*, const char*> cases[] = {
      {&TVmrRealDeliveryEditFrame::StaticClass(), "SAVE_ASCII"},
      {&TVmrGroupedPaperMediaEditFrame::StaticClass(), "STUFF_W2"},
      {&TVmrEmailEditFrame::StaticClass(), "PASSWORD"},
      {&TVmrFtp2EditFrame::StaticClass(), "PATH"}};
  for (const auto& [cls, field] : cases) {
    // The previous case leaves the master in edit state. Without this post the check below would
    // pass on that leftover state.
    if (masterTable->State() != zb::TDataSetState::dsBrowse) masterTable->Post();
    Ref<TVmrOptionEditFrame> frame = Frame(*cls);
    // "1" suits the integer field SAVE_ASCII as well as the text fields.
    frame->EditControl(field, "1");
    EXPECT_EQ(masterTable->State(), zb::TDataSetState::dsEdit) << field;
    EXPECT_EQ(options->State(), zb::TDataSetState::dsEdit) << field;
    EXPECT_EQ(frame->ControlValue(field), "1");
    EXPECT_NE(options->FieldByName(field)->AsString(), "1");  // still on the screen only
    // Posting moves the value from the control into the field and returns the options to browse
    // state.
    frame->PostOptions();
    EXPECT_EQ(options->FieldByName(field)->AsString(), "1");
    EXPECT_EQ(options->State(), zb::TDataSetState::dsBrowse);
  }
  // Without a master only the options go into edit.
  Ref<TVmrOptionEditFrame> frame = TVmrOptionEditFrame::Create(
      TVmrFtp2EditFrame::StaticClass(), owner.get(), nullptr, options.get(), nullptr);
  // With no master there is nothing else to switch, and the edit must still work.
  frame->EditControl("PATH", "/in");
  EXPECT_EQ(options->State(), zb::TDataSetState::dsEdit);
}

TEST_F(VmrOptionFrames, SaveNeedsSmtpServerAndSenderOnly) {
  const std::string refusal =
      "Not all required fields have been assigned a value.\r\nPlease fill in all required fields "
      "before proceeding.";
  // Only action 12 that is not already handled leads to the check: the row with 11 and the row
  // with handled set pass although both fields are blank. Blanks and tabs alone count as no value.
  struct Case {
    const char *smtp, *from;
    int32_t action;
    bool handled;
    bool refused;
  } cases[] = {
      {"mail.test", "vmr@test", 12, false, false},
      {"", "vmr@test", 12, false, true},
      {"mail.test", "   ", 12, false, true},
      {" \t", "", 12, false, true},
      {"", "", 11, false, false},
      {"", "", 12, true, false},
  };
  for (const zb::RttiClass* cls :
       {&TVmrEmailEditFrame::StaticClass(), &TVmrFtpEditFrame::StaticClass()}) {
    for (const Case& c : cases) {
      Ref<TVmrOptionEditFrame> frame = Frame(*cls);
      frame->EditControl("SMTP_SERVER", c.smtp);  // on the screen, not yet posted
      frame->EditControl("FROM_ADDRESS", c.from);
      // User name and password are emptied in every case, so the first row also proves that they
      // are not required.
      frame->EditControl("USER_NAME", "");
      frame->EditControl("PASSWORD", "");
      bool handled = c.handled;
      std::string error;
      try {
        frame->ValidateOptions(c.action, handled);
      } catch (const zb::Exception& e) {
        error = e.Message();
      }
      EXPECT_EQ(error, c.refused ? refusal : "")
          << cls->Name() << " '" << c.smtp << "' '" << c.from << "'";
      // Drops the unposted edit, so the next case starts again from the "old" values in browse
      // state.
      options->Cancel();
    }
  }
  // The other frames check nothing.
  Ref<TVmrOptionEditFrame> frame = Frame(TVmrEmail2EditFrame::StaticClass());
  // Action 12 unhandled is the very combination that the two frames above refuse when fields are
  // blank.
  bool handled = false;
  EXPECT_NO_THROW(frame->ValidateOptions(12, handled));
}

TEST_F(VmrOptionFrames, GetClientAddressCopiesEveryValueEmptyOnesToo) {
  Ref<TVmrOptionEditFrame> frame = Frame(TVmrDHLAddressedEditFrame::StaticClass());
  // The typed name must give way to the client's, while the phone must survive, as the button
  // doesn't copy one.
  frame->EditControl("NAME", "typed name");
  frame->EditControl("PHONE", "555-0100");
  frame->Click("bGetClAddressClick");
  // The master is in edit state here, as it would be after typing into a control.
  EXPECT_EQ(masterTable->State(), zb::TDataSetState::dsEdit);
  const std::pair<const char*, const char*> expected[] = {
      {"NAME", "Acme Payroll"},   {"ADDRESS1", "1 Main St"}, {"ADDRESS2", ""},
      {"CITY", "Springfield"},    {"STATE", "IL"},           {"ZIP", "62701-1234"},
      {"EMAIL", "pay@acme.test"}, {"PHONE", "555-0100"}};
  for (const auto& [field, value] : expected) EXPECT_EQ(frame->ControlValue(field), value) << field;
  // Checked before the post: the field held "old ADDRESS2", so the button has already put null
  // into the record, and the client's missing second line clears the old one.
  EXPECT_TRUE(options->FieldByName("ADDRESS2")->IsNull());
  frame->PostOptions();
  EXPECT_EQ(options->FieldByName("NAME")->AsString(), "Acme Payroll");
  EXPECT_EQ(options->FieldByName("PHONE")->AsString(), "555-0100");
}

TEST_F(VmrOptionFrames, LabelReportListHoldsTheSystemReportsOfMediaTypeOne) {
  {
    // With no reports in the table the list is empty and creating the frame still succeeds. The
    // block ends this frame before the reports are added.
    Ref<TVmrOptionEditFrame> frame = Frame(TDhlServiceOptionFrame::StaticClass());
    EXPECT_EQ(static_cast<TDhlServiceOptionFrame&>(*frame).LabelReports().RecordCount(), 0);
  }
  // Only the media type differs in kind: 501 and 503 have "1" and are listed, 502 has "2" and is
  // left out.
  Report(501, "DHL label", "1");
  Report(502, "Invoice", "2");
  Report(503, "DHL label (wide)", "1");
  // A new frame is created after the inserts, so its list is read with the reports present.
  Ref<TVmrOptionEditFrame> frame = Frame(TDhlServiceOptionFrame::StaticClass());
  TqxClientDataSet& list = static_cast<TDhlServiceOptionFrame&>(*frame).LabelReports();
  // The list belongs to the frame, so it goes when the frame goes.
  EXPECT_EQ(list.Owner(), frame.get());
  Strings rows;
  for (list.First(); !list.Eof(); list.Next())
    rows.push_back(list.FieldByName("Level")->AsString() + " " +
                   list.FieldByName("Nbr")->AsString() + " " +
                   list.FieldByName("Description")->AsString());
  EXPECT_EQ(rows, (Strings{"S 501 DHL label", "S 503 DHL label (wide)"}));
}

TEST_F(VmrOptionFrames, ServiceTestsUseTheValuesOnScreen) {
  zb::test::ScopedScriptedDialogs dialogs;
  Ref<TFramesCourierStandIn> service = zb::Construct<TFramesCourierStandIn>();
  // Service and frame share one dataset, which is how an edit on screen becomes visible to the
  // service without a post.
  service->options = options.get();
  Ref<TVmrOptionEditFrame> frame = Frame(TDhlServiceOptionFrame::StaticClass(), service.get());
  frame->EditControl("API_LOGIN", "new-login");
  frame->EditControl("API_KEY", "new-key");
  frame->Click("qxButton1Click");
  EXPECT_EQ(options->State(), zb::TDataSetState::dsEdit);  // written, not posted
  frame->Click("qxButton2Click");
  frame->EditControl("API_LOGIN", "third");
  frame->Click("qxButton3Click");
  // The first two entries carry the typed values although nothing was posted at that point; the
  // third shows that the certification button posts first.
  EXPECT_EQ(service->Seen, (Strings{"login new-login", "key new-key", "posted"}));
  EXPECT_EQ(options->FieldByName("API_LOGIN")->AsString(), "third");
  EXPECT_EQ(dialogs->shown, (Strings{"message: Credentials are verified",
                                     "message: Package is sent. Tacking # is 1234567890",
                                     "message: Packets are in /tmp/cert"}));
  // A failing service shows as the error of the click, with no message.
  service->Failure = "Login refused";
  EXPECT_THROW(frame->Click("qxButton1Click"), zb::Exception);
  // The count stays at 3: the failed click adds neither a success message nor an error message of
  // its own.
  EXPECT_EQ(dialogs->shown.size(), 3u);
  // A service without the tests is a programming error.
  Ref<TVmrOptionEditFrame> bare = Frame(TDhlServiceOptionFrame::StaticClass());
  // This frame was created with a null service, and the click throws instead of doing nothing.
  EXPECT_THROW(bare->Click("qxButton1Click"), zb::Exception);
}

}  // namespace
}  // namespace test
}  // namespace qx
