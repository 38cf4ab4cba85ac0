/*
 * Turns the calls for message, question and error boxes into one dialog request and hands it to
 * the dialog service. The public functions differ only in what they pass to ShowQxMessageDialog,
 * so a new dialog property needs to be filled in there alone. QxShowError is the one that also
 * consults a per-user setting.
 */
#include "data/utils/message_dialog.h"

#include "classlib/runtime/settings.h"
#include "framework/core/mainboard.h"

namespace qx {

namespace {

int32_t ShowQxMessageDialog(const zb::AnsiString& text, zb::TMsgDlgType dialogType,
                            zb::TMsgDlgButtons buttons, const zb::TMsgDlgBtn* defaultButton,
                            int32_t helpContext, bool screenShot = false) {
  zb::TzbMessageDialog dialog;
  dialog.Text = text;
  dialog.Kind = dialogType;
  dialog.Buttons = buttons;
  // Null means that the caller named no default button; HasDefault then keeps its initial value
  // and the dialog service chooses.
  if (defaultButton) {
    dialog.DefaultButton = *defaultButton;
    dialog.HasDefault = true;
  }
  dialog.HelpContext = helpContext;
  dialog.ScreenShot = screenShot;
  return zb::DialogService()->MessageDialog(dialog);
}

// The per-user choice "Settings\SendErrorScreen" (false when missing), read at each call.
// The mainboard is made at start-up; before it exists the choice is off.
bool SendErrorScreenChosen() {
  try {
    // The existence test must come first, since && then skips the settings call while there is no
    // mainboard.
    return MainboardExists() && MainboardAppSettings()->GetBoolean("Settings\\SendErrorScreen");
  } catch (const std::exception&) {
    // A setting that cannot be read must not keep the error box itself from being shown.
    return false;
  }
}

}  // namespace

int32_t QxMessageDlg(const zb::AnsiString& text, zb::TMsgDlgType dialogType,
                     zb::TMsgDlgButtons buttons, zb::TMsgDlgBtn defaultButton,
                     int32_t helpContext) {
  // The pointer is read only during the call, so the address of the by-value parameter is enough.
  return ShowQxMessageDialog(text, dialogType, buttons, &defaultButton, helpContext);
}

int32_t QxMessageDlg(const zb::AnsiString& text, zb::TMsgDlgType dialogType,
                     zb::TMsgDlgButtons buttons, int32_t helpContext) {
  return ShowQxMessageDialog(text, dialogType, buttons, nullptr, helpContext);
}

void QxShowError(const zb::AnsiString& text, int32_t helpContext) {
  const zb::TMsgDlgBtn ok = zb::TMsgDlgBtn::mbOK;
  ShowQxMessageDialog(text, zb::TMsgDlgType::mtError, zb::MsgButtons({ok}), &ok, helpContext,
                      SendErrorScreenChosen());
}

void QxShowMessage(const zb::AnsiString& text) {
  ShowQxMessageDialog(text, zb::TMsgDlgType::mtCustom, zb::MsgButtons({zb::TMsgDlgBtn::mbOK}),
                      nullptr, 0);
}

}  // namespace qx
