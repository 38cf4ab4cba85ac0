/*
 * Checks which result tabs TAchResultModel shows for an ACH task and which reports it hands on for
 * preview. A fake task carries four optional streams in a fixed order: ACH file, regular report,
 * detailed report, file text. The model is built from that task and a preview callback, and the
 * tests compare the visible captions and the recorded previews as joined strings.
 */
#include "gui/models/ach/ach_result_frames.h"

#include <gtest/gtest.h>

#include "support/gui/models/frame_test_tasks.h"

namespace qx {
namespace {

std::string VisibleAchTabs(const TAchResultModel& model) {
  std::string out;
  for (const TAchResultModel::Tab& tab : model.Tabs())
    if (tab.visible) out += std::string(tab.caption) + ";";
  return out;
}

TEST(AchResultFrames, TabsFromTheFourStreams) {
  using test::FrameBytesStream;
  using test::FrameReportResultsStream;
  struct Case {
    const char* name;
    test::FrameAchStreams streams;
    const char* tabs;
    const char* previews;
  } cases[] = {
      {"only the file text",
       {nullptr, nullptr, nullptr, FrameBytesStream("101 ACH\r\n")},
       "Save File;",
       ""},
      {"all four",
       {FrameReportResultsStream(1), FrameReportResultsStream(2), FrameReportResultsStream(3),
        FrameBytesStream("x")},
       "Ach File;Ach Report;Detailed Report;Save File;",
       "ACHFilePreviewContainer:1;ACHRegularReportPreviewContainer:2;"
       "ACHDetailedReportPreviewContainer:3;"},
      {"zero results hide their tab",
       {FrameReportResultsStream(0), FrameReportResultsStream(1), nullptr, nullptr},
       "Ach Report;",
       "ACHRegularReportPreviewContainer:1;"},
      {"empty streams count as absent",
       {FrameBytesStream(""), nullptr, FrameReportResultsStream(1), FrameBytesStream("")},
       "Detailed Report;",
       "ACHDetailedReportPreviewContainer:1;"},
  };
  for (const Case& c : cases) {
    auto task = zb::Construct<test::TFrameSbAchTask>();
    task->streams = c.streams;
    std::string previews;
    // The count in each preview tells the streams apart: with counts 1, 2 and 3 a report sent to
    // the wrong container changes the string.
    TAchResultModel model(task, [&](TrwReportResults& r, const AnsiString& container) {
      previews += container + ":" + std::to_string(r.Count()) + ";";
    });
    EXPECT_EQ(VisibleAchTabs(model), c.tabs) << c.name;
    EXPECT_EQ(previews, c.previews) << c.name;
    // Index 3 is the Save File tab. The file to save exists exactly when that tab shows, so an
    // empty byte stream yields neither.
    EXPECT_EQ(bool(model.SaveFile()), model.Tabs()[3].visible) << c.name;
    EXPECT_FALSE(model.ExceptionsActive()) << c.name;
  }
}

TEST(AchResultFrames, ExceptionsPageWinsAndDesignTabsByType) {
  auto task = zb::Construct<test::TFramePrenoteAchTask>();
  task->streams = {test::FrameReportResultsStream(1), test::FrameReportResultsStream(1), nullptr,
                   nullptr};
  task->AddException("bank account missing");
  // The preview callback is empty, yet both report tabs must still appear.
  TAchResultModel model(task, {});
  EXPECT_EQ(VisibleAchTabs(model), "Ach File;Ach Report;");
  // One exception makes the exceptions page active without hiding the report tabs.
  EXPECT_TRUE(model.ExceptionsActive());

  EXPECT_EQ(AchDesignActiveTab("Task Process SB ACH"), "Detailed Report");
  EXPECT_EQ(AchDesignActiveTab("Task Process Prenote ACH"), "Ach File");
  EXPECT_EQ(AchDesignActiveTab("Task Process Manual ACH"), "Ach File");
}

}  // namespace
}  // namespace qx
