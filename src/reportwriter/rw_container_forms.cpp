/*
 * Passes the size of a host window on to the input form or preview held in it, and runs the modal
 * parameters form. A container sizes its content both when it is set and when the frame resizes;
 * without a host the size is zero. ShowModal hands the form to the one installed runner, and
 * CloseQuery passes the modal result to closeInputForm.
 */
#include "reportwriter/rw_container_forms.h"

#include <mutex>

namespace qx {

namespace {

std::mutex& ModalRunnerMutex() {
  static std::mutex mutex;
  return mutex;
}

TrwModalInputForm::TModalRunner& ModalRunnerSlot() {
  static TrwModalInputForm::TModalRunner runner;
  return runner;
}

}  // namespace

void TrwInputFormContainer::SetInputForm(const Ref<IrwReportInputForm>& form) {
  inputForm_ = form;
  FrameResize();
}

void TrwInputFormContainer::FrameResize() {
  if (!inputForm_) return;
  const TrwRect r = host_ ? host_->ClientRect() : TrwRect{};
  TrwFormBounds bounds;
  bounds.Width = r.Right - r.Left;
  bounds.Height = r.Bottom - r.Top;
  inputForm_->SetFormBounds(bounds);
}

void TrwPreviewContainer::SetPreview(const Ref<IqxRWPreview>& preview) {
  preview_ = preview;
  FrameResize();
}

void TrwPreviewContainer::FrameResize() {
  if (preview_) preview_->SetBounds(host_ ? host_->ClientRect() : TrwRect{});
}

TrwModalInputForm::TrwModalInputForm() { container_.SetParentForm(this); }

void TrwModalInputForm::SetClientSize(int32_t width, int32_t height) {
  clientWidth_ = width;
  clientHeight_ = height;
}

int32_t TrwModalInputForm::ShowModal() {
  TModalRunner runner;
  {
    // The runner is copied so that it runs without the mutex held; it may then install another
    // runner or show a further form without a deadlock.
    std::lock_guard<std::mutex> guard(ModalRunnerMutex());
    runner = ModalRunnerSlot();
  }
  if (runner) return runner(*this);
  CloseQuery(kModalCancel);
  return kModalCancel;
}

bool TrwModalInputForm::CloseQuery(int32_t modalResult) {
  if (closeInputForm) closeInputForm(modalResult, Params);
  return true;
}

void TrwModalInputForm::SetModalRunner(TModalRunner runner) {
  std::lock_guard<std::mutex> guard(ModalRunnerMutex());
  ModalRunnerSlot() = std::move(runner);
}

void SizeToInputForm(TrwModalInputForm& form, const TrwRect& rect) {
  // A rectangle 400 wide and 200 high gives a client area of 400 by 237.
  form.SetClientSize(rect.Right - rect.Left,
                     rect.Bottom - rect.Top + TrwModalInputForm::kButtonPanelHeight);
}

}  // namespace qx
