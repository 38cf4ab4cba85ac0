/*
 * Holds the counters and recorders behind the GUI fakes. Tasks and wait windows count themselves
 * in their constructors and destructors, so a test can check that everything was released.
 */
#include "support/gui/models/gui_fakes.h"

#include "classlib/runtime/qx_exceptions.h"

namespace qx::test {

namespace {

int& FakeGuiTasksAlive() {
  static int alive = 0;
  return alive;
}

class RecordingWaitWindow : public IWaitWindow {
 public:
  explicit RecordingWaitWindow(WaitWindowLog& log) : log_(log) {
    ++log_.made;
    ++log_.live;
  }
  ~RecordingWaitWindow() override { --log_.live; }
  void Show(const TWaitWindowState& state) override { log_.shown.push_back(state); }

 private:
  // Held by reference, so the log must outlive every window made from it.
  WaitWindowLog& log_;
};

}  // namespace

TFakeGuiTask::TFakeGuiTask() { ++FakeGuiTasksAlive(); }
TFakeGuiTask::~TFakeGuiTask() { --FakeGuiTasksAlive(); }
int TFakeGuiTask::Alive() { return FakeGuiTasksAlive(); }

void TRecordingGuiTaskQueue::ModifyTaskProperty(const AnsiString& id, const AnsiString& propName,
                                                const zb::Variant& newValue) {
  // Raised before the push, so a failed change leaves no entry in modified.
  if (failModify) throw zb::Exception("The task queue is not reachable");
  modified.push_back(id + "|" + propName + "|" + newValue.AsString());
}

void TRecordingGuiTaskQueue::Unused() { throw zb::Exception("Not used by the frames"); }

TWaitWindowFactory WaitWindowLog::Factory() {
  // The factory captures this log's address; the log must stay in place while the factory is in
  // use.
  return [this] { return std::unique_ptr<IWaitWindow>(new RecordingWaitWindow(*this)); };
}

}  // namespace qx::test
