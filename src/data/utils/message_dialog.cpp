#include "data/utils/message_dialog.h"

namespace qx {

namespace {

int32_t ShowQxMessageDialog(const zb::AnsiString& text, zb::TMsgDlgType dialogType,
                            zb::TMsgDlgButtons buttons, const zb::TMsgDlgBtn* defaultButton,
                            int32_t helpContext) {
  zb::TzbMessageDialog dialog;
  dialog.Text = text;
  dialog.Kind = dialogType;
  dialog.Buttons = buttons;
  if (defaultButton) {
    dialog.DefaultButton = *defaultButton;
    dialog.HasDefault = true;
  }
  dialog.HelpContext = helpContext;
  return zb::DialogService()->MessageDialog(dialog);
}

}  // namespace

int32_t QxMessageDlg(const zb::AnsiString& text, zb::TMsgDlgType dialogType,
                     zb::TMsgDlgButtons buttons, zb::TMsgDlgBtn defaultButton,
                     int32_t helpContext) {
  return ShowQxMessageDialog(text, dialogType, buttons, &defaultButton, helpContext);
}

int32_t QxMessageDlg(const zb::AnsiString& text, zb::TMsgDlgType dialogType,
                     zb::TMsgDlgButtons buttons, int32_t helpContext) {
  return ShowQxMessageDialog(text, dialogType, buttons, nullptr, helpContext);
}

void QxShowError(const zb::AnsiString& text, int32_t helpContext) {
  const zb::TMsgDlgBtn ok = zb::TMsgDlgBtn::mbOK;
  ShowQxMessageDialog(text, zb::TMsgDlgType::mtError, zb::MsgButtons({ok}), &ok, helpContext);
}

}  // namespace qx
