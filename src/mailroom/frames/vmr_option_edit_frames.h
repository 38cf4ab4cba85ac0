#pragma once
// The option edit frames without their windows: per frame class its controls (caption,
// field, kind, mask, items) bound to the option dataset through dsMain, the rule that an
// option edit puts the owning record into edit, the required-field check before a save, and
// the frames' button actions. The client's window lays the controls out, sends what the
// user types through EditControl and the buttons through Click, and shows what a click
// raises. Used on the thread of the datasets.

#include <cstdint>
#include <map>
#include <vector>

#include "classlib/component/component.h"
#include "data/datasets/data_source.h"
#include "mailroom/courier/courier_api_tests.h"
#include "mailroom/model/vmr_optioned_type.h"

namespace qx {

enum class TVmrControlKind : uint8_t { Edit, Memo, CheckBox, RadioGroup, LookupCombo, Button };

struct TVmrRadioItem {
  AnsiString Caption, Value;
};

struct TVmrFrameControl {
  AnsiString Name;  // buttons: the name of their handler
  TVmrControlKind Kind = TVmrControlKind::Edit;
  AnsiString Caption;    // as designed; a leading "~" marks a required field
  AnsiString FieldName;  // "" for buttons
  bool Masked = false;   // shows "*" for each character
  AnsiString PictureMask;
  std::vector<TVmrRadioItem> Items;  // radio groups: items; check boxes: checked, unchecked
  int32_t Columns = 1;
  AnsiString ListShownField, ListKeyField;  // lookup lists

  // The caption shown: without the leading "~".
  AnsiString ShownCaption() const;
  bool Required() const { return !Caption.empty() && Caption[0] == '~'; }
};

class TVmrOptionEditFrame : public zb::TComponent {
  ZB_RTTI(TVmrOptionEditFrame, zb::TComponent)

 public:
  static constexpr int32_t kWidth = 320;
  static constexpr int32_t kHeight = 240;
  // The save action of the hosting screens.
  static constexpr int32_t kSaveAction = 12;

  // Makes the frame of the class (derived from this one) in owner: dsMain shows the option
  // dataset; the master data source and the service are kept.
  static Ref<TVmrOptionEditFrame> Create(const zb::RttiClass& cls, zb::TComponent* owner,
                                         TqxDataSource* masterSource,
                                         zb::TzbMemTable* optionDataSet, TVmrOptionedType* service);

  TqxDataSource& DsMain() const { return *dsMain_; }
  TqxDataSource* MasterSource() const { return master_.get(); }
  TVmrOptionedType* Service() const { return service_.get(); }
  const std::vector<TVmrFrameControl>& Controls() const { return controls_; }
  // The control bound to the field, or nullptr.
  const TVmrFrameControl* ControlOf(std::string_view fieldName) const;

  // The user changed a control's value: the option dataset goes into edit at once; the
  // value waits in the control until UpdateRecord or PostOptions.
  void EditControl(const AnsiString& fieldName, const AnsiString& value);
  // What the control of the field shows: its pending value, else the field's.
  AnsiString ControlValue(const AnsiString& fieldName) const;
  // Writes the pending values into the record without posting.
  void UpdateRecord();
  // Writes the pending values and posts the option record.
  void PostOptions();
  // Runs the handler of the button of that name.
  void Click(const AnsiString& buttonName);

  // Called by the hosting screen before the options are saved; raises to refuse.
  virtual void ValidateOptions(int32_t action, bool& handled);

  ~TVmrOptionEditFrame() override;

 protected:
  // Builds the controls; a subclass calls its parent's first.
  virtual void Setup();
  virtual void ButtonClick(const AnsiString& buttonName);
  void AddControl(TVmrFrameControl control) { controls_.push_back(std::move(control)); }
  std::vector<TVmrFrameControl>& MutableControls() { return controls_; }
  zb::TzbMemTable& Options() const;
  // On an unhandled save action: raises the required-field message when a "~" field is
  // blank (the values on the screen count).
  void CheckRequiredFieldsOnSave(int32_t action, bool handled);
  // The pending value of the field is dropped (its field was written).
  void DropPending(const AnsiString& fieldName) { pending_.erase(fieldName); }

 private:
  void DsMainStateChange();

  Ref<TqxDataSource> dsMain_;
  Ref<TqxDataSource> master_;
  Ref<TVmrOptionedType> service_;
  std::vector<TVmrFrameControl> controls_;
  std::map<AnsiString, AnsiString> pending_;
};

// Owner options of every real delivery: "Email ASCII to" and the ASCII file-name check box.
class TVmrRealDeliveryEditFrame : public TVmrOptionEditFrame {
  ZB_RTTI(TVmrRealDeliveryEditFrame, TVmrOptionEditFrame)
 protected:
  void Setup() override;
};

class TServicePickupFrame : public TVmrRealDeliveryEditFrame {
  ZB_RTTI(TServicePickupFrame, TVmrRealDeliveryEditFrame)
 protected:
  void Setup() override;
};

class TVmrAddressedEditFrame : public TVmrRealDeliveryEditFrame {
  ZB_RTTI(TVmrAddressedEditFrame, TVmrRealDeliveryEditFrame)
 public:
  // The states of the "State" list (SY_STATES, in table order).
  std::vector<AnsiString> StateList() const;

 protected:
  void Setup() override;
  void ButtonClick(const AnsiString& buttonName) override;

 private:
  // "Get Client Address": the open client's address and e-mail into the options.
  void GetClientAddress();
};

class TVmrDHLAddressedEditFrame : public TVmrAddressedEditFrame {
  ZB_RTTI(TVmrDHLAddressedEditFrame, TVmrAddressedEditFrame)
 protected:
  void Setup() override;
};

class TVmrGroupedPaperMediaEditFrame : public TVmrOptionEditFrame {
  ZB_RTTI(TVmrGroupedPaperMediaEditFrame, TVmrOptionEditFrame)
 protected:
  void Setup() override;
};

class TVmrEMediaClParamFrame : public TVmrOptionEditFrame {
  ZB_RTTI(TVmrEMediaClParamFrame, TVmrOptionEditFrame)
 protected:
  void Setup() override;
};

class TVmrEmail2EditFrame : public TVmrOptionEditFrame {
  ZB_RTTI(TVmrEmail2EditFrame, TVmrOptionEditFrame)
 protected:
  void Setup() override;
};

// Bureau options of the e-mail deliveries; SMTP server and sender are required on a save.
class TVmrEmailEditFrame : public TVmrOptionEditFrame {
  ZB_RTTI(TVmrEmailEditFrame, TVmrOptionEditFrame)
 public:
  void ValidateOptions(int32_t action, bool& handled) override;

 protected:
  void Setup() override;
};

class TVmrFtp2EditFrame : public TVmrOptionEditFrame {
  ZB_RTTI(TVmrFtp2EditFrame, TVmrOptionEditFrame)
 protected:
  void Setup() override;
};

class TVmrFtpEditFrame : public TVmrOptionEditFrame {
  ZB_RTTI(TVmrFtpEditFrame, TVmrOptionEditFrame)
 public:
  void ValidateOptions(int32_t action, bool& handled) override;

 protected:
  void Setup() override;
};

class TAccountedSbParamFrame : public TVmrOptionEditFrame {
  ZB_RTTI(TAccountedSbParamFrame, TVmrOptionEditFrame)
 protected:
  void Setup() override;
};

// Bureau options of the courier API service, with its label report list and its tests.
class TDhlServiceOptionFrame : public TAccountedSbParamFrame {
  ZB_RTTI(TDhlServiceOptionFrame, TAccountedSbParamFrame)
 public:
  // The label report list: fields Level, Nbr, Description.
  TqxClientDataSet& LabelReports() const { return *labelReports_; }

 protected:
  void Setup() override;
  void ButtonClick(const AnsiString& buttonName) override;

 private:
  IVmrCourierApiTests& Tests() const;

  Ref<TqxClientDataSet> labelReports_;
};

// The system's reports of the media type, as a client dataset owned by owner with the
// fields Level (string 1, the given level), Nbr (integer) and Description (string 64).
Ref<TqxClientDataSet> LoadLabelReports(zb::TComponent* owner, const AnsiString& mediaType,
                                       const AnsiString& level);

// Start-up: registers the frame classes that are looked up by name with the VMR class
// registry.
void RegisterVmrOptionEditFrames();

}  // namespace qx
