#pragma once
// The task viewer: an empty frame that shows one task through the frame of its type, the
// result frame (mode 0) or the parameter frame (mode 1), chosen by the tables of
// gui/models/views/task_viewer_tables.h and made by class name through the frames' virtual
// constructor (gui/frames/task_frames.h). The viewer owns the frame shown.
//
// Threads: main (user-interface) thread only.

#include <QtWidgets/QFrame>

#include "gui/frames/task_frames.h"
#include "gui/models/views/task_viewer_tables.h"

namespace qx {

class TTaskViewer : public zb::TZBPlainControl {
  ZB_RTTI(TTaskViewer, zb::TZBPlainControl)
 public:
  // The task shown, or none.
  Ref<IqxTask> GetTask() const { return task_; }
  // Frees the frame shown and releases the task; with a task, makes the frame of its type
  // for the mode (any other mode: none) and keeps the task. A failing frame constructor
  // raises to the caller and leaves the viewer empty.
  void ShowTask(const Ref<IqxTask>& task, int32_t mode);
  // The frame shown, or null.
  TTaskFrame* ShownFrame() const { return frame_.get(); }

  QFrame* Frame() const { return static_cast<QFrame*>(Widget()); }

  void BeforeDestruction() noexcept override;

  TTaskViewer() = default;  // for Construct only

 protected:
  void CreateWidget(QWidget* parent) override;

 private:
  void FreeFrame();
  Ref<TTaskFrame> frame_;
  Ref<IqxTask> task_;
};

}  // namespace qx
