#pragma once
// The window of the CD writer dialog: "CD Writer Dialog", 279 x 119, the drive list, the
// status text, "Write" (the default button), "Cancel" and "Start automatically", over the
// dialog's model (mailroom/cd). A timer polls the drive every 2000 ms while the model asks
// for it; the write's completion comes back to this thread through a queued call. What a
// step raises is shown as an error box and the dialog stays open. Main thread only.

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>

#include "mailroom/cd/cd_media_writer_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace qx {

class TCdMediaWriterDialog : public QDialog {
 public:
  explicit TCdMediaWriterDialog(TCdMediaWriterForm& form, QWidget* parent = nullptr);
  ~TCdMediaWriterDialog() override;

  TCdMediaWriterForm& Form() const { return form_; }
  QComboBox* DriveList() const { return drives_; }
  QLabel* MessageLabel() const { return message_; }
  QPushButton* WriteButton() const { return write_; }
  QPushButton* CancelButton() const { return cancel_; }
  QCheckBox* AutoBurnCheck() const { return autoBurn_; }
  QTimer& PollTimer() { return timer_; }

  // One poll, as the timer does it.
  void Poll();
  // Shows the model's state; closes the dialog once the model has a modal result.
  void Sync();
  // Escape and the window's close button: Cancel, never while a write runs.
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // Runs a step of the model; what it raises is shown, and the window follows the model.
  template <class Step>
  void RunStep(Step step);

  TCdMediaWriterForm& form_;
  QComboBox* drives_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* write_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QCheckBox* autoBurn_ = nullptr;
  QTimer timer_;
  bool shown_ = false;
};

// Makes ShowCdMediaWriter show this window (the client's start-up calls it).
void InstallCdMediaWriterWindow();
void UninstallCdMediaWriterWindow();

}  // namespace qx
