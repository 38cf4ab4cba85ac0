#pragma once
// The product's message dialog over the class library's dialog service.

#include "classlib/runtime/dialog_service.h"

namespace qx {

// Shows `text` with the dialog type, the buttons and the default button; returns the
// modal result of the button pressed (mrYes 6, mrNo 7, mrCancel 2, mrOk 1, ...).
int32_t QxMessageDlg(const zb::AnsiString& text, zb::TMsgDlgType dialogType,
                     zb::TMsgDlgButtons buttons, zb::TMsgDlgBtn defaultButton,
                     int32_t helpContext = 0);
// The same with the first button of the set as the default.
int32_t QxMessageDlg(const zb::AnsiString& text, zb::TMsgDlgType dialogType,
                     zb::TMsgDlgButtons buttons, int32_t helpContext = 0);
// The product's error box: the text as an error with the OK button and the help context;
// it offers the screenshot when the per-user setting "Settings\SendErrorScreen" is on.
void QxShowError(const zb::AnsiString& text, int32_t helpContext = 0);
// A plain message box: the text with an OK button and no icon.
void QxShowMessage(const zb::AnsiString& text);

}  // namespace qx
