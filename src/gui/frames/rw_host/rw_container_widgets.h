#pragma once
// The Qt host of the report writer's container frames: a widget that is the host window of
// an input-form or preview container (the containers' sizing rules are the report-writer
// layer's), passes its resize on, re-posts wheel events that code sent to it from outside
// the event loop, and answers the focus request by becoming its window's focused control.
// The engine and preview run as processes of their own and nothing is embedded, so the
// window handle stays 0 and the frames stay empty. Also the Qt runner of the modal "Report
// Parameters" form. Main thread only.

#include <QtWidgets/QWidget>

#include "reportwriter/rw_container_forms.h"

namespace qx {

// The focus request a container's window answers (posted by whatever hands focus back to it).
inline constexpr int kRwFocusRequestEvent = 1000 + 581;

class TrwContainerWidget : public QWidget, public IrwHostWindow {
 public:
  explicit TrwContainerWidget(QWidget* parent = nullptr);
  // The input-form container (it keeps this widget as its host).
  void HostInputForm(TrwInputFormContainer& container);
  void HostPreview(TrwPreviewContainer& container);

  TrwRect ClientRect() override;
  int32_t WindowHandle() override { return 0; }

  // Wheel events the frame itself handled (tests and the GUI's scrolling).
  int WheelEventsHandled() const { return wheelHandled_; }

 protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void Resized();

  TrwInputFormContainer* inputForm_ = nullptr;
  TrwPreviewContainer* preview_ = nullptr;
  const QEvent* reposted_ = nullptr;
  int wheelHandled_ = 0;
};

// Puts the notice that no report-writer engine can preview here (kNoPreviewEngineText) in
// the middle of a preview container, as the label "lNoPreview".
void ShowNoPreviewEngineNotice(QWidget* container);

// Installs the runner that shows TrwModalInputForm as a Qt dialog: the container above a
// panel with OK and Cancel, closing through the form's CloseQuery. UninstallRwModalInputFormRunner
// puts none back.
void InstallRwModalInputFormRunner();
void UninstallRwModalInputFormRunner();

}  // namespace qx
