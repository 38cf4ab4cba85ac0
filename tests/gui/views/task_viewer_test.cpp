// The task viewer offscreen: the frame class by the task's type name in any case, the base
// frames for other types, an empty viewer after ShowTask(none) and after a failing frame,
// and the frame and task let go when the viewer goes.

#include "gui/views/task_viewer.h"

#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

#include "classlib/component/class_registry.h"
#include "classlib/component/published.h"
#include "support/gui/models/gui_fakes.h"
#include "support/widgets/qt_test_app.h"

namespace qx {

namespace test {

// Stand-ins under the names the viewer's tables give, made in place of whatever frames of
// those names are registered while a test runs.
class TrfReportPreview : public TTaskResultFrame {
  // The registered name is the bare class name without its namespace, so it equals the name the
  // viewer looks for.
  ZB_RTTI(TrfReportPreview, TTaskResultFrame)
 public:
  TrfReportPreview() = default;  // for Construct only
};
ZB_PUBLISHED(TrfReportPreview, TTaskResultFrame);

class TpfReportParams : public TTaskParamFrame {
  ZB_RTTI(TpfReportParams, TTaskParamFrame)
 public:
  TpfReportParams() = default;  // for Construct only

 protected:
  void Setup() override {
    // Throws before a control is made. The caption "refuse" lets a test bring about a failure in
    // the middle of building a frame.
    if (GetTask()->GetCaption() == "refuse") throw zb::Exception("No report chosen");
    zb::TZBControl::Make<zb::TZBEdit>(this, "edReport", Frame());
  }
};
ZB_PUBLISHED(TpfReportParams, TTaskParamFrame);

}  // namespace test

namespace {

using test::TFakeGuiTask;

// Puts the stand-ins in place of registered frames of the same names, and back after.
class ScopedViewerStandInFrames {
 public:
  ScopedViewerStandInFrames() {
    for (const zb::RttiClass* standIn :
         {&test::TrfReportPreview::StaticClass(), &test::TpfReportParams::StaticClass()}) {
      const zb::RttiClass* old = zb::GetClass(standIn->Name());
      if (old) zb::UnRegisterClass(*old);
      // Null is stored as well when the name was free; the destructor skips it.
      replaced_.push_back(old);
    }
    RegisterTaskFrameClasses(
        {&test::TrfReportPreview::StaticClass(), &test::TpfReportParams::StaticClass()});
  }
  ~ScopedViewerStandInFrames() {
    UnRegisterTaskFrameClasses(
        {&test::TrfReportPreview::StaticClass(), &test::TpfReportParams::StaticClass()});
    for (const zb::RttiClass* old : replaced_)
      if (old) zb::RegisterClass(*old);
  }

 private:
  std::vector<const zb::RttiClass*> replaced_;
};

class TaskViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zb::test::TestApplication();
    new QVBoxLayout(&window);
    viewer = zb::TZBPlainControl::Make<TTaskViewer>(nullptr, "TaskViewer1", &window);
  }
  // Returns the only reference, so a task passed straight to ShowTask lives as long as the viewer
  // keeps it.
  Ref<TFakeGuiTask> Task(const char* type) {
    auto task = zb::Construct<TFakeGuiTask>();
    task->type = type;
    return task;
  }

  QApplication& app = zb::test::TestApplication();
  QWidget window;
  ScopedViewerStandInFrames standIns;
  Ref<TTaskViewer> viewer;
};

// One viewer serves all rows, so each call also replaces the frame before it. A component count
// that stays at 1 shows that the old frame was freed.
TEST_F(TaskViewerTest, TheFrameClassFollowsTheTypeNameInAnyCase) {
  struct Case {
    const char* type;
    int32_t mode;
    const char* frameClass;  // "" for none
  };
  const Case cases[] = {
      {"Task Run Report", 0, "TrfReportPreview"},  {"task run report", 0, "TrfReportPreview"},
      {"TASK RUN REPORT", 1, "TpfReportParams"},   {"Task Nobody Knows", 0, "TTaskResultFrame"},
      {"Task Nobody Knows", 1, "TTaskParamFrame"}, {"Task Run Report", 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " mode " + std::to_string(c.mode));
    Ref<TFakeGuiTask> task = Task(c.type);
    viewer->ShowTask(task, c.mode);
    // This also holds for mode 5, where no frame is shown: the task is kept all the same. The cast
    // compares the same interface pointer on both sides.
    EXPECT_EQ(viewer->GetTask().get(), static_cast<IqxTask*>(task.get()));
    TTaskFrame* frame = viewer->ShownFrame();
    EXPECT_EQ(frame ? frame->ClassName() : AnsiString(), c.frameClass);
    EXPECT_EQ(viewer->ComponentCount(), frame ? 1 : 0);
    if (frame) {
      EXPECT_EQ(frame->Frame()->parentWidget(), viewer->Frame());
    }
  }
}

TEST_F(TaskViewerTest, AnUnlistedTypeShowsNoParametersRequired) {
  viewer->ShowTask(Task("Task Nobody Knows"), 1);
  auto* frame = dynamic_cast<TTaskParamFrame*>(viewer->ShownFrame());
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->NoParamsLabel()->Visible());
  viewer->ShowTask(Task("Task Run Report"), 1);
  // Fetched again because the second ShowTask replaced the frame, which leaves the old pointer
  // dangling.
  frame = dynamic_cast<TTaskParamFrame*>(viewer->ShownFrame());
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->NoParamsLabel()->Visible());
}

TEST_F(TaskViewerTest, ShowTaskWithoutATaskFreesTheFrameAndReleasesTheTask) {
  // Counted against the number alive at the start, so tasks left elsewhere do not disturb the
  // result.
  int before = TFakeGuiTask::Alive();
  viewer->ShowTask(Task("Task Run Report"), 0);
  // QPointer turns null when the widget is deleted. It is read without running the event loop, so
  // the deletion has to happen inside ShowTask.
  QPointer<QFrame> widget = viewer->ShownFrame()->Frame();
  EXPECT_EQ(TFakeGuiTask::Alive(), before + 1);
  viewer->ShowTask(nullptr, 0);
  EXPECT_EQ(viewer->GetTask(), nullptr);
  EXPECT_EQ(viewer->ShownFrame(), nullptr);
  EXPECT_TRUE(widget.isNull());
  EXPECT_EQ(viewer->ComponentCount(), 0);
  EXPECT_EQ(TFakeGuiTask::Alive(), before);
}

TEST_F(TaskViewerTest, AFailingFrameLeavesAnEmptyViewer) {
  // Shows a working frame first, so the failure has to clear away the old frame as well as the
  // half-built one.
  viewer->ShowTask(Task("Task Nobody Knows"), 0);
  Ref<TFakeGuiTask> task = Task("Task Run Report");
  task->caption = "refuse";
  int widgets =
      viewer->Frame()->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly).size();
  EXPECT_EQ(widgets, 1);
  EXPECT_THROW(viewer->ShowTask(task, 1), zb::Exception);
  EXPECT_EQ(viewer->GetTask(), nullptr);
  EXPECT_EQ(viewer->ShownFrame(), nullptr);
  EXPECT_EQ(viewer->ComponentCount(), 0);
  EXPECT_TRUE(
      viewer->Frame()->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
}

TEST_F(TaskViewerTest, TheViewerLetsGoOfFrameAndTaskWhenItGoes) {
  int before = TFakeGuiTask::Alive();
  viewer->ShowTask(Task("Task Run Report"), 0);
  QPointer<QFrame> widget = viewer->ShownFrame()->Frame();
  // Drops the fixture's reference, which is the last one. The task was never stored in the test,
  // so the count returns to its start only if the viewer lets go of it.
  viewer = nullptr;
  EXPECT_TRUE(widget.isNull());
  EXPECT_EQ(TFakeGuiTask::Alive(), before);
}

}  // namespace
}  // namespace qx
