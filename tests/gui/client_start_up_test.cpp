// The client's start-up registrations: every task type of the viewer's tables finds its own
// frame class, and the mail room's registry knows the option frames, once each.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "classlib/component/class_registry.h"
#include "gui/app/qt_quintara_gui.h"
#include "gui/frames/task_frames.h"
#include "gui/models/views/task_viewer_tables.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/widgets/qt_test_app.h"

namespace qx {
namespace {

TEST(ClientStartUp, EveryTaskTypeOfTheViewerTablesFindsItsFrame) {
  zb::test::TestApplication();
  InstallQtQuintaraGUI();
  struct Mode {
    std::span<const TTaskFrameRow> rows;
    TTaskViewMode mode;
    const zb::RttiClass& base;
  };
  const Mode modes[] = {{ResultFrameRows(), TTaskViewMode::Result, TTaskResultFrame::StaticClass()},
                        {ParamFrameRows(), TTaskViewMode::Params, TTaskParamFrame::StaticClass()}};
  for (const Mode& m : modes) {
    ASSERT_FALSE(m.rows.empty());
    for (const TTaskFrameRow& row : m.rows) {
      SCOPED_TRACE(std::string(row.taskType) + " -> " + row.frameClass);
      AnsiString name = TaskFrameClassName(row.taskType, int32_t(m.mode));
      EXPECT_EQ(name, row.frameClass);
      const zb::RttiClass* cls = zb::GetClass(name);
      ASSERT_NE(cls, nullptr);
      EXPECT_TRUE(cls->InheritsFrom(m.base));
    }
  }
  // A type without a row gets the base frame of its mode, which is registered too.
  EXPECT_NE(zb::GetClass(TaskFrameClassName("Task Nobody Knows", 0)), nullptr);
  EXPECT_NE(zb::GetClass(TaskFrameClassName("Task Nobody Knows", 1)), nullptr);
}

TEST(ClientStartUp, MailRoomRegistryKnowsTheOptionFramesOnce) {
  zb::test::TestApplication();
  ClearVmrClasses();
  InstallQtQuintaraGUI();
  const size_t count = RegisteredVmrClasses().size();
  InstallQtQuintaraGUI();
  EXPECT_EQ(RegisteredVmrClasses().size(), count);
  const std::vector<const zb::RttiClass*> registered = RegisteredVmrClasses();
  for (const char* name : {"TVmrRealDeliveryEditFrame", "TVmrGroupedPaperMediaEditFrame",
                           "TVmrAddressedEditFrame", "TVmrEmail2EditFrame", "TVmrEmailEditFrame",
                           "TVmrFtpEditFrame", "TVmrFtp2EditFrame", "TVmrDHLAddressedEditFrame",
                           // the model, the couriers, electronic delivery and the postal methods
                           "TVmrSeparatedPaperMediaType", "TVmrDhlGround",
                           "TVmrEmailDeliveryMethod", "TVmrDirectMailMethod"}) {
    SCOPED_TRACE(name);
    const zb::RttiClass* cls = FindVmrClass(name);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(std::count(registered.begin(), registered.end(), cls), 1);
  }
  ClearVmrClasses();
}

}  // namespace
}  // namespace qx
