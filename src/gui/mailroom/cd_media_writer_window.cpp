/*
 * Shows the CD writer form's model in a modal window and passes the user's actions back to it. A
 * button click, a timer tick or the queued end of a write runs through RunStep, which calls the
 * model and then Sync. Sync copies the model's state to the widgets, starts or stops the polling,
 * and ends the dialog once the model has a modal result. The form is held by reference and must
 * live as long as the window.
 */
#include "gui/mailroom/cd_media_writer_window.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <algorithm>

#include "classlib/base/exception.h"
#include "classlib/runtime/dialog_service.h"
#include "data/utils/message_dialog.h"
#include "mailroom/cd/cd_media_writer.h"
#include "widgets/qt_text.h"

namespace qx {

TCdMediaWriterDialog::TCdMediaWriterDialog(TCdMediaWriterForm& form, QWidget* parent)
    : QDialog(parent), form_(form) {
  setObjectName("CdMediaWriterForm");
  setWindowTitle(zb::ToQString(TCdMediaWriterForm::kCaption));
  setFixedSize(TCdMediaWriterForm::kClientWidth, TCdMediaWriterForm::kClientHeight);

  auto* chooseLabel = new QLabel(zb::ToQString(TCdMediaWriterForm::kChooseDeviceCaption), this);
  chooseLabel->setGeometry(8, 8, 263, 16);
  drives_ = new QComboBox(this);
  drives_->setObjectName("cbChooseDrive");
  drives_->setGeometry(8, 26, 263, 21);
  for (const AnsiString& d : form_.Drives()) drives_->addItem(zb::ToQString(d));
  message_ = new QLabel(this);
  message_->setObjectName("lMessage");
  message_->setGeometry(8, 54, 263, 16);
  autoBurn_ = new QCheckBox(zb::ToQString(TCdMediaWriterForm::kAutoBurnCaption), this);
  autoBurn_->setObjectName("cbAutoBurn");
  // The check box is as wide as its caption needs; the buttons and the window make room.
  const int autoWidth = std::max(100, autoBurn_->sizeHint().width());
  // Extra width beyond the planned 100 pixels. A caption needing 130 gives a shift of 30: Write
  // moves from 114 to 144, Cancel from 196 to 226, and the window grows by 30. A caption needing
  // 90 changes nothing.
  const int shift = std::max(0, autoWidth - 100);
  autoBurn_->setGeometry(8, 88, autoWidth, 21);
  setFixedSize(TCdMediaWriterForm::kClientWidth + shift, TCdMediaWriterForm::kClientHeight);
  write_ = new QPushButton(zb::ToQString(TCdMediaWriterForm::kWriteCaption), this);
  write_->setObjectName("bGo");
  write_->setGeometry(114 + shift, 86, 75, 25);
  write_->setDefault(true);
  cancel_ = new QPushButton(zb::ToQString(TCdMediaWriterForm::kCancelCaption), this);
  cancel_->setObjectName("bCancel");
  cancel_->setGeometry(196 + shift, 86, 75, 25);

  timer_.setInterval(TCdMediaWriterForm::kTimerIntervalMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  // The activated signal comes only from a user's choice, so setCurrentIndex in Sync does not call
  // back into the model.
  QObject::connect(drives_, &QComboBox::activated, this,
                   [this](int index) { form_.SetDriveIndex(index); });
  QObject::connect(autoBurn_, &QCheckBox::toggled, this,
                   [this](bool on) { form_.SetAutoBurn(on); });
  QObject::connect(write_, &QPushButton::clicked, this,
                   [this] { RunStep([this] { form_.WriteClick(); }); });
  QObject::connect(cancel_, &QPushButton::clicked, this,
                   [this] { RunStep([this] { form_.CancelClick(); }); });

  // The write's completion arrives on the burner's thread; it runs here, later. A call
  // queued for a dialog that is gone is dropped with it.
  QPointer<TCdMediaWriterDialog> self(this);
  form_.SetPoster([self](std::function<void()> call) {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, call = std::move(call)] {
          if (self) self->RunStep(call);
        },
        Qt::QueuedConnection);
  });
  Sync();
}

// The form can outlive the window, so the poster that was made for this window is taken out of it.
TCdMediaWriterDialog::~TCdMediaWriterDialog() { form_.SetPoster(nullptr); }

template <class Step>
void TCdMediaWriterDialog::RunStep(Step step) {
  // EAbort is caught first and so never reaches the error box. For other errors the window is
  // synced before the box opens, so it shows the model's real state behind the message, and once
  // more afterwards.
  try {
    step();
  } catch (const zb::EAbort&) {
    // Silent.
  } catch (const std::exception& e) {
    Sync();
    QxShowError(e.what());
  }
  Sync();
}

void TCdMediaWriterDialog::Poll() {
  RunStep([this] { form_.TimerTick(); });
}

void TCdMediaWriterDialog::Sync() {
  message_->setText(zb::ToQString(form_.Message()));
  write_->setEnabled(form_.WriteEnabled());
  cancel_->setEnabled(form_.CancelEnabled());
  drives_->setEnabled(form_.DriveListEnabled() && !form_.Writing());
  if (drives_->currentIndex() != form_.DriveIndex()) drives_->setCurrentIndex(form_.DriveIndex());
  // Unlike the combo's activated, toggled also fires on setChecked, so the box is touched only
  // when it differs from the model.
  if (autoBurn_->isChecked() != form_.AutoBurn()) autoBurn_->setChecked(form_.AutoBurn());
  // Polling waits for the first show, so the constructor's Sync starts nothing. A running timer is
  // left alone because start() would begin the interval again and frequent syncs would keep
  // delaying the next poll.
  if (shown_ && form_.TimerEnabled() && !timer_.isActive()) timer_.start();
  if (!form_.TimerEnabled() && timer_.isActive()) timer_.stop();
  if (form_.ModalResult() != zb::mrNone) {
    timer_.stop();
    done(form_.ModalResult());
  }
}

void TCdMediaWriterDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A window can get several show events, but the model's Show must run once. The flag is set
  // before the step so that the Sync at its end may already start the timer.
  if (shown_) return;
  shown_ = true;
  RunStep([this] { form_.Show(); });
}

void TCdMediaWriterDialog::closeEvent(QCloseEvent* e) {
  if (!form_.CanClose()) {
    e->ignore();
    return;
  }
  // For a visible dialog Qt's handler calls reject(), so the close button ends in the same cancel
  // path as Escape.
  QDialog::closeEvent(e);
}

void TCdMediaWriterDialog::reject() {
  if (!form_.CanClose()) return;
  // The model hears of the cancel first. The dialog then closes with mrCancel directly, without
  // going through Sync and the model's modal result.
  form_.CancelClick();
  timer_.stop();
  QDialog::done(zb::mrCancel);
}

void InstallCdMediaWriterWindow() {
  SetCdMediaWriterWindow([](TCdMediaWriterForm& form) {
    // The dialog lives for this one call, while the form stays with the caller. Leaving the
    // function destroys the window and clears the form's poster.
    TCdMediaWriterDialog dialog(form);
    zb::DialogService()->BeginModal();
    const int result = dialog.exec();
    zb::DialogService()->EndModal();
    return int32_t(result);
  });
}

void UninstallCdMediaWriterWindow() { SetCdMediaWriterWindow(nullptr); }

}  // namespace qx
