#include "classlib/ui/message_dialog.h"

namespace zb {

TMessageDialogModel::TMessageDialogModel(const TMessageDialogInput& input,
                                         const IDialogMetrics& metrics)
    : metrics_(metrics) {
  messageText_ = input.text;
}
AnsiString TMessageDialogModel::ShownText() const { return messageText_; }
TDialogRect TMessageDialogModel::SendButton() const noexcept { return {}; }
TDialogRect TMessageDialogModel::Picture() const noexcept { return {}; }
int32_t TMessageDialogModel::EscapeButton() const noexcept { return -1; }
int32_t TMessageDialogModel::DefaultButton() const noexcept { return -1; }
int32_t TMessageDialogModel::EscapeResult() const noexcept { return mrCancel; }
int32_t TMessageDialogModel::FormWidth() const noexcept { return clientWidth_; }
int32_t TMessageDialogModel::FormHeight() const noexcept { return clientHeight_; }
TDialogRect TMessageDialogModel::InputLine() const noexcept { return {}; }
void TMessageDialogModel::ToggleDetails() { showDetails_ = !showDetails_; }
void TMessageDialogModel::AddButtons(TMsgDlgButtons) {}
void TMessageDialogModel::Layout() {}
void TMessageDialogModel::PlaceButtons() {}
void TMessageDialogModel::CentreButtonRow() {}
int32_t TMessageDialogModel::CountLines(const AnsiString&, int32_t, bool) const { return 0; }

int32_t ZBMessageDlg(const AnsiString&, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn, int32_t, bool) {
  return mrNone;
}
void ZBShowMessage(const AnsiString&, int32_t) {}
void ZBShowError(const AnsiString&, int32_t, bool) {}

}  // namespace zb
