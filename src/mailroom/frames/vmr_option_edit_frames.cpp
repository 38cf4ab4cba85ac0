/*
 * Describes option screens as lists of controls and carries what the user types into the option
 * dataset. Create binds a frame to the dataset, the master source and the service, then Setup
 * builds the controls, each subclass adding to its parent's. A typed value waits in the frame's
 * pending map, while the dataset, and through it the master, goes into edit at once; UpdateRecord
 * moves the waiting values into the record and PostOptions also posts it. Clicks go to
 * ButtonClick, which passes unknown names up the class chain until the base raises.
 */
#include "mailroom/frames/vmr_option_edit_frames.h"

#include "classlib/base/ansi_text.h"
#include "classlib/component/published.h"
#include "classlib/util/text_utils.h"
#include "data/exec_ds_wrapper.h"
#include "data/utils/message_dialog.h"
#include "data/utils/value_helpers.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "mailroom/model/vmr_class_registry.h"

namespace qx {

ZB_PUBLISHED(TVmrOptionEditFrame, zb::TComponent)
ZB_PUBLISHED(TVmrRealDeliveryEditFrame, TVmrOptionEditFrame)
ZB_PUBLISHED(TServicePickupFrame, TVmrRealDeliveryEditFrame)
ZB_PUBLISHED(TVmrAddressedEditFrame, TVmrRealDeliveryEditFrame)
ZB_PUBLISHED(TVmrDHLAddressedEditFrame, TVmrAddressedEditFrame)
ZB_PUBLISHED(TVmrGroupedPaperMediaEditFrame, TVmrOptionEditFrame)
ZB_PUBLISHED(TVmrEMediaClParamFrame, TVmrOptionEditFrame)
ZB_PUBLISHED(TVmrEmail2EditFrame, TVmrOptionEditFrame)
ZB_PUBLISHED(TVmrEmailEditFrame, TVmrOptionEditFrame)
ZB_PUBLISHED(TVmrFtp2EditFrame, TVmrOptionEditFrame)
ZB_PUBLISHED(TVmrFtpEditFrame, TVmrOptionEditFrame)
ZB_PUBLISHED(TAccountedSbParamFrame, TVmrOptionEditFrame)
ZB_PUBLISHED(TDhlServiceOptionFrame, TAccountedSbParamFrame)

namespace {

constexpr const char kVmrRequiredFieldsText[] =
    "Not all required fields have been assigned a value.\r\n"
    "Please fill in all required fields before proceeding.";
constexpr const char kVmrAsciiNameCheckCaption[] = "Use Output ASCII File Name for ASCII results";

// The base of the other field controls: they start from this one and change the kind and its
// extras.
TVmrFrameControl FrameEdit(const char* caption, const char* field, bool masked = false) {
  TVmrFrameControl c;
  c.Caption = caption;
  c.FieldName = field;
  c.Masked = masked;
  return c;
}

TVmrFrameControl FrameMemo(const char* caption, const char* field) {
  TVmrFrameControl c = FrameEdit(caption, field);
  c.Kind = TVmrControlKind::Memo;
  return c;
}

// Items hold the checked value first and the unchecked one second.
TVmrFrameControl FrameAsciiNameCheck() {
  TVmrFrameControl c = FrameEdit(kVmrAsciiNameCheckCaption, "SAVE_ASCII");
  c.Kind = TVmrControlKind::CheckBox;
  c.Items = {{"checked", "1"}, {"unchecked", "0"}};
  return c;
}

TVmrFrameControl FrameRadio(const char* caption, const char* field,
                            std::vector<TVmrRadioItem> items, int32_t columns) {
  TVmrFrameControl c = FrameEdit(caption, field);
  c.Kind = TVmrControlKind::RadioGroup;
  c.Items = std::move(items);
  c.Columns = columns;
  return c;
}

// The list shows one field and stores another: the state list uses STATE for both, the label
// report list shows Description and keeps the number.
TVmrFrameControl FrameLookup(const char* caption, const char* field, const char* shown,
                             const char* key) {
  TVmrFrameControl c = FrameEdit(caption, field);
  c.Kind = TVmrControlKind::LookupCombo;
  c.ListShownField = shown;
  c.ListKeyField = key;
  return c;
}

// The handler name goes into Name, which Click searches and ButtonClick tests. FieldName stays
// empty, so ControlOf passes over buttons.
TVmrFrameControl FrameButton(const char* caption, const char* handler) {
  TVmrFrameControl c;
  c.Kind = TVmrControlKind::Button;
  c.Caption = caption;
  c.Name = handler;
  return c;
}

const std::vector<TVmrRadioItem> kVmrYesNoItems = {{"Yes", "Y"}, {"No", "N"}};

}  // namespace

AnsiString TVmrFrameControl::ShownCaption() const {
  return Required() ? Caption.substr(1) : Caption;
}

Ref<TVmrOptionEditFrame> TVmrOptionEditFrame::Create(const zb::RttiClass& cls,
                                                     zb::TComponent* owner,
                                                     TqxDataSource* masterSource,
                                                     zb::TzbMemTable* optionDataSet,
                                                     TVmrOptionedType* service) {
  // Checked before anything is made, so a wrong class leaves no component behind in owner.
  if (!cls.InheritsFrom(TVmrOptionEditFrame::StaticClass()))
    throw zb::EInvalidCast("Invalid class typecast");
  Ref<zb::TComponent> made = cls.CreateComponent(owner);
  Ref<TVmrOptionEditFrame> frame(dynamic_cast<TVmrOptionEditFrame*>(made.get()));
  if (!frame) throw zb::EInvalidCast("Invalid class typecast");
  frame->dsMain_ = zb::TComponent::Create<TqxDataSource>(frame.get());
  frame->dsMain_->SetName("dsMain");
  // The handler holds a plain pointer to the frame, which is why the destructor takes it off
  // again. A state change raised while the dataset is being attached finds master_ still empty, so
  // attaching alone does not put the master into edit.
  frame->dsMain_->OnStateChange = [f = frame.get()](TqxDataSource&) { f->DsMainStateChange(); };
  frame->dsMain_->SetDataSet(optionDataSet);
  frame->master_ = Ref<TqxDataSource>(masterSource);
  frame->service_ = Ref<TVmrOptionedType>(service);
  // Runs last, so that a subclass's Setup can already use the dataset, the master and the service.
  frame->Setup();
  return frame;
}

TVmrOptionEditFrame::~TVmrOptionEditFrame() {
  // The data source may be held elsewhere and outlive the frame; without this its next state
  // change would call into a destroyed object. dsMain_ is empty when Create did not get as far as
  // making it.
  if (dsMain_) dsMain_->OnStateChange = nullptr;
}

void TVmrOptionEditFrame::Setup() {}

// The end of the chain: a subclass handles its own names and passes the rest to its parent, so a
// name nobody knows arrives here.
void TVmrOptionEditFrame::ButtonClick(const AnsiString& buttonName) {
  throw zb::EComponentError("The frame has no button " + buttonName);
}

zb::TzbMemTable& TVmrOptionEditFrame::Options() const {
  zb::TzbMemTable* options = dsMain_->DataSet();
  zb::CheckCondition(options != nullptr, "The frame has no option dataset");
  return *options;
}

// Names match in any case. Callers go on with the control's own spelling as the pending key, so
// "email" and "EMAIL" share one entry. The pointer leads into controls_ and does not survive
// adding or inserting a control.
const TVmrFrameControl* TVmrOptionEditFrame::ControlOf(std::string_view fieldName) const {
  for (const TVmrFrameControl& c : controls_)
    if (!c.FieldName.empty() && zb::SameText(c.FieldName, fieldName)) return &c;
  return nullptr;
}

// Carries an edit upwards: when the options go into edit or insert, a browsing master goes into
// edit as well. A master already in edit or insert is left alone, and the options' return to
// browse does not change it.
void TVmrOptionEditFrame::DsMainStateChange() {
  const zb::TDataSetState state =
      dsMain_->DataSet() ? dsMain_->DataSet()->State() : zb::TDataSetState::dsInactive;
  if (state != zb::TDataSetState::dsEdit && state != zb::TDataSetState::dsInsert) return;
  if (master_ && master_->DataSet() && master_->DataSet()->State() == zb::TDataSetState::dsBrowse)
    master_->DataSet()->Edit();
}

// For example, EditControl("email", "x") on browsing options calls Edit, whose state change puts
// the master into edit, and then keeps "x" under "EMAIL". The field itself still has its old value
// until UpdateRecord.
void TVmrOptionEditFrame::EditControl(const AnsiString& fieldName, const AnsiString& value) {
  const TVmrFrameControl* control = ControlOf(fieldName);
  zb::CheckCondition(control != nullptr, "The frame has no control of " + fieldName);
  zb::TzbMemTable& options = Options();
  // Only from browse: an edit or insert already under way goes on with the changes made so far.
  if (options.State() == zb::TDataSetState::dsBrowse) options.Edit();
  pending_[control->FieldName] = value;
}

AnsiString TVmrOptionEditFrame::ControlValue(const AnsiString& fieldName) const {
  const TVmrFrameControl* control = ControlOf(fieldName);
  zb::CheckCondition(control != nullptr, "The frame has no control of " + fieldName);
  // A pending empty text counts too: a control the user has just blanked shows blank, not the
  // value still in the field.
  if (auto it = pending_.find(control->FieldName); it != pending_.end()) return it->second;
  zb::TzbMemTable* options = dsMain_->DataSet();
  if (!options || !options->Active()) return {};
  return ColumnTextOrEmpty(*options, control->FieldName);
}

void TVmrOptionEditFrame::UpdateRecord() {
  zb::TzbMemTable& options = Options();
  // Outside edit and insert nothing is written, and the pending values go on waiting.
  if (options.State() != zb::TDataSetState::dsEdit &&
      options.State() != zb::TDataSetState::dsInsert)
    return;
  std::map<AnsiString, AnsiString> pending;
  // Taken out before the first write, so the controls show the record's fields from here on. When
  // a field refuses its text, the values not yet reached are dropped with it.
  pending.swap(pending_);
  for (const auto& [name, value] : pending) {
    zb::TzbField* field = options.FieldByName(name);
    // A blanked control clears the field instead of setting an empty text, which a number field
    // could not convert.
    if (value.empty())
      field->Clear();
    else
      field->SetAsString(value);
  }
}

// UpdateRecord comes first, or the post would save the record without the waiting values. The
// state is tested again because UpdateRecord returns silently when the options are not being
// edited; then nothing is posted.
void TVmrOptionEditFrame::PostOptions() {
  UpdateRecord();
  zb::TzbMemTable& options = Options();
  if (options.State() == zb::TDataSetState::dsEdit ||
      options.State() == zb::TDataSetState::dsInsert)
    options.Post();
}

void TVmrOptionEditFrame::Click(const AnsiString& buttonName) {
  for (const TVmrFrameControl& c : controls_)
    if (c.Kind == TVmrControlKind::Button && zb::SameText(c.Name, buttonName)) {
      // Passes the control's own spelling, not the caller's: the search ignores case, but the
      // ButtonClick overrides compare exactly.
      ButtonClick(c.Name);
      return;
    }
  throw zb::EComponentError("The frame has no button " + buttonName);
}

// Accepts everything; a subclass that wants a check overrides it.
void TVmrOptionEditFrame::ValidateOptions(int32_t /*action*/, bool& /*handled*/) {}

// Works on what the controls show: a server typed but not yet written satisfies the check, and one
// just blanked fails it although the record still has the old value. Blanks alone count as empty.
// The first empty required field raises.
void TVmrOptionEditFrame::CheckRequiredFieldsOnSave(int32_t action, bool handled) {
  if (handled || action != kSaveAction) return;
  for (const TVmrFrameControl& c : controls_)
    if (c.Required() && zb::Trim(ControlValue(c.FieldName)).empty())
      throw zb::Exception(kVmrRequiredFieldsText);
}

void TVmrRealDeliveryEditFrame::Setup() {
  TVmrOptionEditFrame::Setup();
  AddControl(FrameEdit("Email ASCII to", "EMAIL"));
  AddControl(FrameAsciiNameCheck());
}

void TServicePickupFrame::Setup() {
  TVmrRealDeliveryEditFrame::Setup();
  auto& controls = MutableControls();
  // Put in front, so the courier memo stands above the inherited e-mail and ASCII controls.
  controls.insert(
      controls.begin(),
      FrameMemo("Courier Info (i.e. name, ID, car license plate #, ...)", "COURIER_INFO"));
}

void TVmrAddressedEditFrame::Setup() {
  // The State list comes from the system's states.
  EnsureDataSetOpen(*DM_SYSTEM_MISC()->GetSY_STATES());
  TVmrRealDeliveryEditFrame::Setup();
  auto& controls = MutableControls();
  TVmrFrameControl zip = FrameEdit("Zip", "ZIP");
  zip.PictureMask = "*5{#}[-*4#]";  // five digits, optionally a dash and four digits
  // The order here is the order of the controls. The block goes in front of the inherited ones, so
  // "Email ASCII to" and the check box follow the address button.
  const TVmrFrameControl address[] = {FrameEdit("Name/Attn", "NAME"),
                                      FrameEdit("Address1", "ADDRESS1"),
                                      FrameEdit("Address2", "ADDRESS2"),
                                      FrameEdit("City", "CITY"),
                                      FrameLookup("State", "STATE", "STATE", "STATE"),
                                      zip,
                                      FrameMemo("Note", "NOTE"),
                                      FrameButton("Get Client Address", "bGetClAddressClick")};
  controls.insert(controls.begin(), std::begin(address), std::end(address));
}

// Walks the shared states table itself, so its cursor ends behind the last row. The table is
// opened again if it was closed since Setup.
std::vector<AnsiString> TVmrAddressedEditFrame::StateList() const {
  std::vector<AnsiString> states;
  TddTable& table = *DM_SYSTEM_MISC()->GetSY_STATES();
  EnsureDataSetOpen(table);
  for (table.First(); !table.Eof(); table.Next())
    states.push_back(table.FieldByName("STATE")->AsString());
  return states;
}

void TVmrAddressedEditFrame::ButtonClick(const AnsiString& buttonName) {
  if (buttonName == "bGetClAddressClick") {
    GetClientAddress();
    return;
  }
  TVmrRealDeliveryEditFrame::ButtonClick(buttonName);
}

// Reads the CL row of the client that is open now, so the right client must be open before the
// click. The options go into edit, and through them a browsing master, but nothing is posted; NOTE
// keeps its value.
void TVmrAddressedEditFrame::GetClientAddress() {
  TddTable& cl = *DM_CLIENT()->GetCL();
  EnsureDataSetOpen(cl);
  zb::TzbMemTable& options = Options();
  if (options.State() == zb::TDataSetState::dsBrowse) options.Edit();
  // Every value is copied, empty ones too.
  const std::pair<const char*, const char*> copies[] = {
      {"NAME", "NAME"},   {"ADDRESS1", "ADDRESS1"}, {"ADDRESS2", "ADDRESS2"},    {"CITY", "CITY"},
      {"STATE", "STATE"}, {"ZIP_CODE", "ZIP"},      {"E_MAIL_ADDRESS1", "EMAIL"}};
  for (const auto& [from, to] : copies) {
    options.FieldByName(to)->SetValue(cl.FieldByName(from)->Value());
    // The field was written directly, so an older typed value has to go: ControlValue would show
    // it instead of the copied one, and the next UpdateRecord would write it over the copy.
    DropPending(to);
  }
}

// Changes the inherited list instead of building its own: the note is found by its field and gets
// a new caption, and the phone goes to the very end, after the e-mail and ASCII controls.
void TVmrDHLAddressedEditFrame::Setup() {
  TVmrAddressedEditFrame::Setup();
  auto& controls = MutableControls();
  for (TVmrFrameControl& c : controls)
    if (c.FieldName == "NOTE") c.Caption = "Note/AttnTo";
  controls.push_back(FrameEdit("Phone", "PHONE"));
}

void TVmrGroupedPaperMediaEditFrame::Setup() {
  TVmrOptionEditFrame::Setup();
  AddControl(FrameRadio("Stuff Checks", "STUFF_CHECKS", kVmrYesNoItems, 2));
  AddControl(FrameRadio("Stuff W2s", "STUFF_W2", kVmrYesNoItems, 2));
  AddControl(FrameRadio("Stuff 1099s", "STUFF_1099", kVmrYesNoItems, 2));
  // Masked changes only what is shown; ControlValue still returns the plain text.
  AddControl(FrameEdit("ASCII View Password:", "VIEW_PASSWORD", true));
  AddControl(FrameEdit("ASCII Print Password:", "PRINT_PASSWORD", true));
}

void TVmrEMediaClParamFrame::Setup() {
  TVmrOptionEditFrame::Setup();
  AddControl(FrameEdit("View Password:", "VIEW_PASSWORD", true));
  AddControl(FrameEdit("Print Password:", "PRINT_PASSWORD", true));
}

void TVmrEmail2EditFrame::Setup() {
  TVmrOptionEditFrame::Setup();
  AddControl(FrameEdit("Email Address:", "EMAIL_ADDRESS"));
  AddControl(FrameAsciiNameCheck());
}

void TVmrEmailEditFrame::Setup() {
  TVmrOptionEditFrame::Setup();
  // The "~" makes the field required, but it takes effect only because ValidateOptions below runs
  // the check.
  AddControl(FrameEdit("~SMTP server:", "SMTP_SERVER"));
  AddControl(FrameEdit("~FROM address:", "FROM_ADDRESS"));
  AddControl(FrameEdit("User name:", "USER_NAME"));
  AddControl(FrameEdit("Password:", "PASSWORD", true));
}

// The parent goes first and may set handled, which switches the required-field check off. A raise
// here keeps the hosting screen from saving.
void TVmrEmailEditFrame::ValidateOptions(int32_t action, bool& handled) {
  TVmrOptionEditFrame::ValidateOptions(action, handled);
  CheckRequiredFieldsOnSave(action, handled);
}

void TVmrFtp2EditFrame::Setup() {
  TVmrOptionEditFrame::Setup();
  AddControl(FrameEdit("FTP server directory:", "PATH"));
}

void TVmrFtpEditFrame::Setup() {
  TVmrOptionEditFrame::Setup();
  AddControl(FrameEdit("FTP server:", "FTP_SERVER"));
  AddControl(FrameEdit("User name:", "USER_NAME"));
  AddControl(FrameEdit("Password:", "PASSWORD", true));
  // Just these two carry "~", so a save may leave the FTP server, user name and password blank.
  AddControl(FrameEdit("~SMTP server:", "SMTP_SERVER"));
  AddControl(FrameEdit("~FROM address:", "FROM_ADDRESS"));
}

void TVmrFtpEditFrame::ValidateOptions(int32_t action, bool& handled) {
  TVmrOptionEditFrame::ValidateOptions(action, handled);
  CheckRequiredFieldsOnSave(action, handled);
}

void TAccountedSbParamFrame::Setup() {
  TVmrOptionEditFrame::Setup();
  AddControl(FrameEdit("Account No.", "ACC_NUMBER"));
}

void TDhlServiceOptionFrame::Setup() {
  TAccountedSbParamFrame::Setup();
  AddControl(FrameEdit("API Login", "API_LOGIN"));
  AddControl(FrameEdit("API Password", "API_PASSWORD", true));
  AddControl(FrameEdit("API Shipping Key", "API_KEY", true));
  AddControl(FrameLookup("Report for DHL label:", "DHL_LABEL_REPORT_NBR", "Description", "NBR"));
  AddControl(FrameRadio("API is live and billable", "API_LIVE",
                        {{"Yes", "Y"}, {"Testing", "T"}, {"No", "N"}}, 3));
  AddControl(FrameRadio("Save API Files", "DHL_SAVE_API_FILES", kVmrYesNoItems, 1));
  AddControl(FrameButton("Test API access and credentials", "qxButton1Click"));
  AddControl(FrameButton("Send a test package", "qxButton2Click"));
  AddControl(FrameButton("Generate certification XML packets", "qxButton3Click"));
  // Queried anew for each frame made and owned by it. LabelReports dereferences this list, so it
  // may be called only after Setup has finished.
  labelReports_ = LoadLabelReports(this, "1", "S");
}

// The tests are reached through a second interface of the service. A frame made without a service,
// or with one that lacks the interface, raises here when a test button is clicked.
IVmrCourierApiTests& TDhlServiceOptionFrame::Tests() const {
  auto* tests = dynamic_cast<IVmrCourierApiTests*>(Service());
  zb::CheckCondition(tests != nullptr, "The frame's service has no API tests");
  return *tests;
}

// The two test buttons write the typed values into the record but leave it unposted, so the user
// can still cancel; the certification button posts it first. Each message follows its call, so a
// test that raises shows none and the error goes to the caller of Click.
void TDhlServiceOptionFrame::ButtonClick(const AnsiString& buttonName) {
  if (buttonName == "qxButton1Click") {
    UpdateRecord();
    Tests().TestCredentials();
    QxShowMessage("Credentials are verified");
  } else if (buttonName == "qxButton2Click") {
    UpdateRecord();
    const AnsiString airbill = Tests().SendTestPackage();
    QxShowMessage("Package is sent. Tacking # is " + airbill);
  } else if (buttonName == "qxButton3Click") {
    PostOptions();
    QxShowMessage(Tests().GenerateCertificationPackets());
  } else {
    TAccountedSbParamFrame::ButtonClick(buttonName);
  }
}

// Builds the returned list in memory and copies the query's rows into it, since the query has no
// Level column. Each row gets the same level, so with "S" every report carries "S". No matching
// report gives an open, empty list.
Ref<TqxClientDataSet> LoadLabelReports(zb::TComponent* owner, const AnsiString& mediaType,
                                       const AnsiString& level) {
  Ref<TqxClientDataSet> list = zb::TComponent::Create<TqxClientDataSet>(owner);
  list->FieldDefs().Add("Level", zb::TFieldType::ftString, 1);
  list->FieldDefs().Add("Nbr", zb::TFieldType::ftInteger);
  list->FieldDefs().Add("Description", zb::TFieldType::ftString, 64);
  list->CreateDataSet();

  Ref<TqxClientDataSet> reports = zb::Construct<TqxClientDataSet>();
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelectCurrentWithCondition");
  wrapper->SetMacro("TABLENAME", "Sy_Report_Writer_Reports");
  wrapper->SetMacro("COLUMNS", "Sy_Report_Writer_Reports_Nbr,Report_Description,Media_Type");
  wrapper->SetMacro("CONDITION", "Media_Type =:MT");
  // The media type is bound to the :MT named in the condition, not written into the condition
  // text.
  wrapper->SetParam("MT", zb::Variant(mediaType));
  RemoteServerDataModule::GetCustomSystemData(*reports, Ref<IExecDSWrapper>(wrapper));
  for (reports->First(); !reports->Eof(); reports->Next()) {
    list->Append();
    list->FieldByName("Level")->SetAsString(level);
    list->FieldByName("Nbr")->SetValue(
        reports->FieldByName("Sy_Report_Writer_Reports_Nbr")->Value());
    list->FieldByName("Description")->SetValue(reports->FieldByName("Report_Description")->Value());
    list->Post();
  }
  reports->Close();
  return list;
}

// Must run before a frame class is looked up by name, and a new frame meant for such a lookup has
// to be added here. Create takes the class itself, so a class not listed can still be made that
// way.
void RegisterVmrOptionEditFrames() {
  const zb::RttiClass* const frames[] = {
      &TVmrRealDeliveryEditFrame::StaticClass(), &TVmrGroupedPaperMediaEditFrame::StaticClass(),
      &TVmrAddressedEditFrame::StaticClass(),    &TVmrEmail2EditFrame::StaticClass(),
      &TVmrEmailEditFrame::StaticClass(),        &TVmrFtpEditFrame::StaticClass(),
      &TVmrFtp2EditFrame::StaticClass(),         &TVmrDHLAddressedEditFrame::StaticClass()};
  for (const zb::RttiClass* cls : frames) RegisterVmrClass(*cls);
}

}  // namespace qx
