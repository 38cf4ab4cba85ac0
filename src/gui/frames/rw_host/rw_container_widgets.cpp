/*
 * Hosts report-writer containers in a Qt widget and runs the modal input form as a dialog around
 * such a widget. A hosted container gets the widget as its host window and is told of the size at
 * once and after each resize. Wheel events sent by code take a detour through the event queue
 * before they are handled. The containers are held by plain pointers and are not owned, so they
 * must outlive the widget's use of them.
 */
#include "gui/frames/rw_host/rw_container_widgets.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "gui/models/frames/result_preview.h"
#include "widgets/qt_text.h"

namespace qx {

TrwContainerWidget::TrwContainerWidget(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
}

void TrwContainerWidget::HostInputForm(TrwInputFormContainer& container) {
  // The host is set before Resized, so the container's first FrameResize already runs with this
  // widget in place.
  inputForm_ = &container;
  container.SetHost(this);
  Resized();
}

void TrwContainerWidget::HostPreview(TrwPreviewContainer& container) {
  preview_ = &container;
  container.SetHost(this);
  ShowNoPreviewEngineNotice(this);
  Resized();
}

void ShowNoPreviewEngineNotice(QWidget* container) {
  // The label's name marks a container that already has its notice, so a second call adds nothing.
  if (container->findChild<QLabel*>("lNoPreview", Qt::FindDirectChildrenOnly)) return;
  auto* notice = new QLabel(QString::fromLatin1(kNoPreviewEngineText), container);
  notice->setObjectName("lNoPreview");
  notice->setAlignment(Qt::AlignCenter);
  notice->setWordWrap(true);
  QLayout* layout = container->layout();
  if (!layout) {
    layout = new QVBoxLayout(container);
    layout->setContentsMargins(8, 8, 8, 8);
  }
  layout->addWidget(notice);
}

TrwRect TrwContainerWidget::ClientRect() { return TrwRect{0, 0, width(), height()}; }

void TrwContainerWidget::Resized() {
  if (inputForm_) inputForm_->FrameResize();
  if (preview_) preview_->FrameResize();
}

void TrwContainerWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Resized();
}

bool TrwContainerWidget::event(QEvent* e) {
  // The posted copy is not spontaneous either, so only the pointer comparison tells it apart.
  // Without that test each copy would be posted again without end.
  if (e->type() == QEvent::Wheel && e != reposted_ && !e->spontaneous()) {
    // A wheel event sent from outside the event loop is answered at once (handled) and
    // delivered again through the frame's own queue.
    auto* wheel = static_cast<QWheelEvent*>(e);
    auto* copy = wheel->clone();
    reposted_ = copy;
    QCoreApplication::postEvent(this, copy);
    e->accept();
    return true;
  }
  // Qt deletes a posted event after delivery, so the pointer is dropped now. A later event at the
  // same address would otherwise pass for the copy. The event itself goes on to wheelEvent below.
  if (e->type() == QEvent::Wheel && e == reposted_) reposted_ = nullptr;
  if (e->type() == QEvent::Type(kRwFocusRequestEvent)) {
    QWidget* form = window();
    // Focus is left alone when this widget is itself the window, or when the window is its own
    // focus widget.
    if (form && form != this && form->focusWidget() != form) setFocus(Qt::OtherFocusReason);
    return true;
  }
  return QWidget::event(e);
}

void TrwContainerWidget::wheelEvent(QWheelEvent* e) {
  ++wheelHandled_;
  e->accept();
}

namespace {

int32_t RunRwModalInputFormDialog(TrwModalInputForm& form) {
  QDialog dialog;
  dialog.setWindowTitle(zb::ToQString(TrwModalInputForm::kCaption));
  dialog.resize(form.ClientWidth(), form.ClientHeight());
  auto* container = new TrwContainerWidget(&dialog);
  container->setGeometry(0, 0, form.ClientWidth(),
                         form.ClientHeight() - TrwModalInputForm::kButtonPanelHeight);
  container->HostInputForm(form.InputFormContainer());
  auto* ok = new QPushButton(zb::ToQString("OK"), &dialog);
  auto* cancel = new QPushButton(zb::ToQString("Cancel"), &dialog);
  const int buttonsTop = form.ClientHeight() - TrwModalInputForm::kButtonPanelHeight + 6;
  ok->setGeometry(form.ClientWidth() - 170, buttonsTop, 75, 25);
  cancel->setGeometry(form.ClientWidth() - 85, buttonsTop, 75, 25);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog,
                   [&] { dialog.done(TrwModalInputForm::kModalOK); });
  QObject::connect(cancel, &QPushButton::clicked, &dialog,
                   [&] { dialog.done(TrwModalInputForm::kModalCancel); });
  int result = dialog.exec();
  // Closing the dialog with Esc or its title bar gives neither button's code. Everything except OK
  // counts as Cancel, so CloseQuery sees just two outcomes.
  if (result != TrwModalInputForm::kModalOK) result = TrwModalInputForm::kModalCancel;
  form.CloseQuery(result);
  // The form outlives this dialog, while the container widget is destroyed with it on return.
  // Clearing the host keeps the form from holding a dangling pointer.
  form.InputFormContainer().SetHost(nullptr);
  return result;
}

}  // namespace

void InstallRwModalInputFormRunner() {
  TrwModalInputForm::SetModalRunner(&RunRwModalInputFormDialog);
}

void UninstallRwModalInputFormRunner() { TrwModalInputForm::SetModalRunner(nullptr); }

}  // namespace qx
