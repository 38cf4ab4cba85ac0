#include "data/utils/message_dialog.h"

namespace qx {

int32_t QxMessageDlg(const zb::AnsiString& text, zb::TMsgDlgType dialogType,
                     zb::TMsgDlgButtons buttons, zb::TMsgDlgBtn defaultButton,
                     int32_t helpContext) {
  zb::TzbMessageDialog dialog;
  dialog.Text = text;
  dialog.Kind = dialogType;
  dialog.Buttons = buttons;
  dialog.DefaultButton = defaultButton;
  dialog.HasDefault = true;
  dialog.HelpContext = helpContext;
  return zb::DialogService()->MessageDialog(dialog);
}

int32_t QxMessageDlg(const zb::AnsiString& text, zb::TMsgDlgType dialogType,
                     zb::TMsgDlgButtons buttons, int32_t helpContext) {
  zb::TzbMessageDialog dialog;
  dialog.Text = text;
  dialog.Kind = dialogType;
  dialog.Buttons = buttons;
  dialog.HelpContext = helpContext;
  return zb::DialogService()->MessageDialog(dialog);
}

}  // namespace qx
