#pragma once
// Tasks for the frame models' tests: the product's task proxies with the values that only
// the server fills (results, report results, result streams) settable by the test.

#include "classlib/stream/dual_stream.h"
#include "framework/values/report_results.h"
#include "tasks/engine/ach_engine_tasks.h"
#include "tasks/types/quarter_end_tasks.h"
#include "tasks/types/sb_ach_task.h"
#include "tasks/types/tax_returns_tasks.h"

namespace qx::test {

class TFramePreprocessQuarterTask : public TQxPreprocessQuarterEndTaskProxy {
 public:
  Ref<IqxPreprocessQuarterEndTaskResult> results;
  Ref<zb::IQxDualStream> reports;
  Ref<IqxPreprocessQuarterEndTaskResult> GetResults() override { return results; }
  Ref<zb::IQxDualStream> GetReportResults() override { return reports; }
};

class TFrameTaxReturnsTask : public TqxProcessTaxReturnsTaskProxy {
 public:
  Ref<zb::IzbListOfValues> results;
  Ref<zb::IzbListOfValues> GetResults() override { return results; }
};

class TFrameQECTask : public TqxQECTaskProxy {
 public:
  Ref<zb::IQxDualStream> reports;
  Ref<zb::IQxDualStream> GetReportResults() override { return reports; }
};

// The four ACH result streams, settable.
struct FrameAchStreams {
  Ref<zb::IQxDualStream> file, report, detailed, save;
};

class TFrameSbAchTask : public TQxProcessSbACHTaskProxy {
 public:
  FrameAchStreams streams;
  Ref<zb::IQxDualStream> GetAchFile() override { return streams.file; }
  Ref<zb::IQxDualStream> GetAchRegularReport() override { return streams.report; }
  Ref<zb::IQxDualStream> GetAchDetailedReport() override { return streams.detailed; }
  Ref<zb::IQxDualStream> GetAchSave() override { return streams.save; }
};

class TFramePrenoteAchTask : public TQxProcessPrenoteACHTaskProxy {
 public:
  FrameAchStreams streams;
  Ref<zb::IQxDualStream> GetAchFile() override { return streams.file; }
  Ref<zb::IQxDualStream> GetAchRegularReport() override { return streams.report; }
  Ref<zb::IQxDualStream> GetAchDetailedReport() override { return streams.detailed; }
  Ref<zb::IQxDualStream> GetAchSave() override { return streams.save; }
};

// The stream form of a report-results collection holding `count` results named R1, R2, ...
Ref<zb::IQxDualStream> FrameReportResultsStream(int count);
// A memory stream holding the bytes.
Ref<zb::IQxDualStream> FrameBytesStream(const std::string& bytes);

}  // namespace qx::test
