#pragma once
// The message dialog on Qt: shows what the class library's dialog model computes (buttons,
// caption, text with folded details, layout) and feeds clicks and keys back to it. The
// text is always shown as plain text. The error report button mails the message, its
// details and (when asked) a JPEG screenshot through the user's mail program.
//
// The Qt dialog service installs these dialogs as the program's one dialog service and the
// message dialog as the error-dialog hook.
//
// Threads: main (user-interface) thread only.

#include <QtWidgets/QDialog>
#include <memory>
#include <vector>

#include "classlib/ui/message_dialog.h"
#include "widgets/zb_controls.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace zb {

class TShowMessage : public QDialog {
 public:
  explicit TShowMessage(const TMessageDialogInput& input, QWidget* parent = nullptr);
  ~TShowMessage() override;

  const TMessageDialogModel& Model() const { return *model_; }
  QPlainTextEdit* TextArea() const { return text_; }
  QLineEdit* InputLine() const { return input_; }
  // The input line's control (input mode only, else null).
  TZBEdit* InputEdit() const { return inputEdit_.get(); }
  QToolButton* SendButton() const { return send_; }
  QLabel* Picture() const { return picture_; }
  // The button of Model().Buttons()[index].
  QPushButton* Button(size_t index) const { return buttons_.at(index); }

  // The "Show Details" button's action.
  void ToggleDetails();
  // The error report: screenshot (when asked), details file, mail.
  void SendReport();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  void ApplyModel();
  void ShowHelp();

  std::unique_ptr<IDialogMetrics> metrics_;
  std::unique_ptr<TMessageDialogModel> model_;
  QLabel* picture_ = nullptr;
  QToolButton* send_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QLineEdit* input_ = nullptr;
  Ref<TZBEdit> inputEdit_;
  std::vector<QPushButton*> buttons_;
};

// The message dialog shown modally; the modal result of the button pressed.
int32_t ShowMessageDialog(const AnsiString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                          int32_t defaultButton, int32_t helpContext, bool screenShot);
// The input query with OK and Cancel: true on OK with `value` holding the text entered;
// Cancel leaves `value` as it was. A password query shows one '*' per character.
bool InputQueryDialog(const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                      bool password);
// A whole-screen capture as JPEG bytes of quality 50 ("" when the screen cannot be read).
std::string CaptureScreenAsJpeg();

// The dialog service on Qt, and its installation with the error-dialog hook (null: the
// headless service and the default hook again).
Ref<IzbDialogService> NewQtDialogService();
void InstallQtDialogs(bool install);

}  // namespace zb
