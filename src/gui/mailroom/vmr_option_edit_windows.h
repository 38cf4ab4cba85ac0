#pragma once
// The windows of the mail room's option edit frames: a frame of 320 x 240 (taller when its
// controls need it) showing the controls of one option frame model top to bottom, built of
// the product's controls. What the user types goes to the model (which puts the option
// record, and so its owner, into edit at once); a button runs the model's handler and shows
// what it raises; password and key fields are masked. The hosting set-up screens make the
// window by the frame's class name. Main thread only.

#include <QtWidgets/QFrame>
#include <map>

#include "mailroom/frames/vmr_option_edit_frames.h"

namespace qx {

class TVmrOptionEditWindow : public QFrame {
 public:
  // The window of the model; the window owns the model's components through `owner_`.
  TVmrOptionEditWindow(Ref<zb::TComponent> owner, Ref<TVmrOptionEditFrame> model, QWidget* parent);
  ~TVmrOptionEditWindow() override;

  TVmrOptionEditFrame& Model() const { return *model_; }
  // The control of the field (or of the button's handler name), or nullptr.
  zb::TComponent* ControlOf(const AnsiString& fieldOrHandler) const;
  // Shows the values again (after a button wrote into the options).
  void Refresh();

 private:
  void Build();
  void ShowValue(const TVmrFrameControl& control);

  Ref<zb::TComponent> owner_;
  Ref<TVmrOptionEditFrame> model_;
  std::map<AnsiString, Ref<zb::TComponent>> controls_;
  // The keys of each lookup list, in list order.
  std::map<AnsiString, std::vector<AnsiString>> lookupKeys_;
  bool refreshing_ = false;
};

// The frame class of that name (case ignored): the VMR class registry first, then the frame
// classes that only their option classes name; nullptr when none.
const zb::RttiClass* FindVmrOptionEditFrameClass(const AnsiString& className);

// The window of the frame class named, for the option dataset, its owner's data source and
// the service. An unknown name raises EClassNotFound "Class <name> not found".
TVmrOptionEditWindow* CreateVmrOptionEditWindow(const AnsiString& className, QWidget* parent,
                                                TqxDataSource* masterSource,
                                                zb::TzbMemTable* optionDataSet,
                                                TVmrOptionedType* service);

}  // namespace qx
