/*
 * Shows one task at a time inside a bare QFrame: ShowTask frees the old frame, then makes the one
 * whose class name fits the task's type and mode.
 */
#include "gui/views/task_viewer.h"

#include <QtWidgets/QVBoxLayout>

#include "classlib/component/published.h"
#include "widgets/qt_text.h"

namespace qx {

ZB_PUBLISHED(TTaskViewer, zb::TZBPlainControl);

void TTaskViewer::CreateWidget(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(zb::ToQString(Name()));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  Attach(frame);
}

void TTaskViewer::FreeFrame() {
  // Moving empties frame_ before Free runs, so code reached from Free finds no frame shown.
  if (Ref<TTaskFrame> frame = std::move(frame_)) frame->Free();
}

void TTaskViewer::ShowTask(const Ref<IqxTask>& task, int32_t mode) {
  FreeFrame();
  task_ = nullptr;
  if (!task) return;
  AnsiString className = TaskFrameClassName(task->GetTaskType(), mode);
  if (TTaskViewMode(mode) == TTaskViewMode::Result)
    frame_ = TTaskResultFrame::Create(className, this, task, Frame());
  else if (TTaskViewMode(mode) == TTaskViewMode::Params)
    frame_ = TTaskParamFrame::Create(className, this, task, Frame());
  task_ = task;
}

void TTaskViewer::BeforeDestruction() noexcept {
  // The frame goes before the base class starts its own teardown.
  FreeFrame();
  task_ = nullptr;
  zb::TZBPlainControl::BeforeDestruction();
}

}  // namespace qx
