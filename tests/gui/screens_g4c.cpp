// Screenshots of the report task, rebuild and payroll result frames, the Payroll Expert
// dialog, an option frame of the mail room and the CD writer dialog.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>
#include <filesystem>

#include "gui/frames/payroll_results/payroll_expert_dialog.h"
#include "gui/frames/payroll_results/payroll_result_frames.h"
#include "gui/frames/reports/report_task_frames.h"
#include "gui/mailroom/cd_media_writer_window.h"
#include "gui/mailroom/vmr_option_edit_windows.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/gui/models/payroll_result_fakes.h"
#include "support/mailroom/cd_writer_test_env.h"
#include "support/mailroom/fake_disc_burner.h"
#include "support/widgets/qt_test_app.h"
#include "support/widgets/window_screenshot.h"

namespace qx::test {
namespace {

using zb::Variant;

// A top-level window that holds one frame.
std::unique_ptr<QWidget> G4cFrameWindow(const char* title, int w, int h) {
  auto window = std::make_unique<QWidget>();
  window->setWindowTitle(title);
  // The layout installs itself on the window given as its parent and belongs to it from then on,
  // so the pointer can be dropped. Callers reach it again through layout().
  new QVBoxLayout(window.get());
  window->resize(w, h);
  return window;
}

class ScreenshotG4c : public ReportFramesOnFakeDB {
 protected:
  void SetUp() override {
    zb::test::TestApplication();
    ReportFramesOnFakeDB::SetUp();
    RegisterReportTaskFrames();
    RegisterPayrollResultFrames();
    TReportFrameEngine engine;
    // Callbacks that do nothing: a frame may open a session or ask for a preview without any
    // report engine being started from here.
    engine.startSession = [] {};
    engine.endSession = [] {};
    engine.previewResults = [](TrwReportResults&, TrwPreviewContainer*) {};
    SetDefaultReportFrameEngine(engine);
    TPayrollResultEnvironment env;
    // Grants whatever right is asked for, so the pictures do not depend on a user's rights.
    env.hasFunctionRight = [](const AnsiString&) { return true; };
    env.previewResults = [](TrwReportResults&, TrwPreviewContainer*) {};
    SetDefaultPayrollResultEnvironment(env);
    owner = zb::TComponent::Create<zb::TComponent>(nullptr);
  }
  void TearDown() override {
    SetDefaultReportFrameEngine({});
    SetDefaultPayrollResultEnvironment({});
    UninstallPayrollExpertWindow();
    ReportFramesOnFakeDB::TearDown();
  }
  // Passed as the owner of each frame the tests create. It outlives TearDown, because gtest
  // destroys the fixture object only afterwards.
  Ref<zb::TComponent> owner;
};

TEST_F(ScreenshotG4c, ReportAndRebuildParameters) {
  // The report row goes in before the frame exists, so whatever the frame reads while it is being
  // built already finds it.
  server.Insert(
      0, "SY_REPORT_WRITER_REPORTS",
      {{"SY_REPORT_WRITER_REPORTS_NBR", Variant(125)},
       {"REPORT_DESCRIPTION", Variant("Payroll Register")},
       {"REPORT_TYPE", Variant("M")},
       {"MEDIA_TYPE", Variant("0")},
       {"REPORT_STATUS", Variant("A")},
       {"NOTES", Variant("Every check of the payroll with its earnings and deductions.")}});
  Ref<IqxRunReportTask> report = zb::Construct<TQxRunReportTaskProxy>();
  auto w1 = G4cFrameWindow("Run Report", 420, 260);
  // The frame class is picked by this string, which is why SetUp registers the frames first.
  Ref<TTaskParamFrame> f1 =
      TTaskParamFrame::Create("TpfReportParams", owner.get(), report, w1.get());
  zb::test::SaveWindowScreenshot(*w1, "report_params");
  // Freed while w1 still exists: the window goes at the end of the test, the owner only with the
  // fixture.
  f1->Free();

  Ref<IqxRebuildTempTablesTask> rebuild = zb::Construct<TQxRebuildTempTablesTaskProxy>();
  // The range is switched on and its ends (5 and 9) and the thread count (4) all differ, so values
  // shown in the wrong boxes would stand out in the picture.
  rebuild->SetUseRange(true);
  rebuild->SetFromClient(5);
  rebuild->SetToClient(9);
  rebuild->SetThreadsNbr(4);
  auto w2 = G4cFrameWindow("Rebuild Temp Tables", 420, 240);
  Ref<TTaskParamFrame> f2 =
      TTaskParamFrame::Create("TpfRebuildTempTables", owner.get(), rebuild, w2.get());
  zb::test::SaveWindowScreenshot(*w2, "rebuild_temp_tables");
  f2->Free();
}

TEST_F(ScreenshotG4c, ResultFrames) {
  Ref<TRunReportTaskWithResults> report = zb::Construct<TRunReportTaskWithResults>();
  report->results = ReportResultsStreamOf({{"Payroll Register", TReportType::rtReport}});
  // Set before the frame is created, so the task already carries both a result and a warning when
  // the frame receives it.
  report->AddWarning("The report found no rows for company 12");
  auto w1 = G4cFrameWindow("Report Preview", 560, 320);
  Ref<TTaskResultFrame> f1 =
      TTaskResultFrame::Create("TrfReportPreview", owner.get(), report, w1.get());
  zb::test::SaveWindowScreenshot(*w1, "report_preview");
  f1->Free();

  Ref<TProcessPayrollTaskWithResults> process = zb::Construct<TProcessPayrollTaskWithResults>();
  // One entry carries a message and the other none, so the frame is shown with both kinds at once.
  process->results = ReportResultsStreamOf(
      {{"Register", TReportType::rtReport, "no data"}, {"Checks", TReportType::rtCheck}});
  // The line break makes this two messages, one for each payroll.
  process->SetPRMessage("Payroll 12;3401 processed\r\nPayroll 12;3402 processed");
  auto w2 = G4cFrameWindow("Process Payrolls", 560, 320);
  Ref<TTaskResultFrame> f2 =
      TTaskResultFrame::Create("TrfProcessPR", owner.get(), process, w2.get());
  zb::test::SaveWindowScreenshot(*w2, "process_payrolls_exceptions");
  // Create returns the base frame type; the cast gives access to the page control and the results
  // page.
  auto* processFrame = dynamic_cast<TrfProcessPR*>(f2.get());
  // Selected by the page widget and not by an index, so the order of the tabs does not matter. The
  // first picture shows the page the frame opened on, this one the results.
  processFrame->PC()->Tabs()->setCurrentWidget(processFrame->ResultsPage());
  zb::test::SaveWindowScreenshot(*w2, "process_payrolls_results");
  // Runs while the results page is still the current one and before the frame is freed.
  zb::test::ExpectNoElidedHeaders(*w2);
  f2->Free();

  Ref<TReprintPayrollTaskWithResults> reprint = zb::Construct<TReprintPayrollTaskWithResults>();
  reprint->results = ReportResultsStreamOf({{"Checks", TReportType::rtCheck}});
  auto w3 = G4cFrameWindow("Reprint for Payroll", 560, 320);
  Ref<TTaskResultFrame> f3 =
      TTaskResultFrame::Create("TrfReprintPR", owner.get(), reprint, w3.get());
  zb::test::SaveWindowScreenshot(*w3, "reprint_payroll");
  f3->Free();

  // Unlike the tasks above, this one is given no report results, only a message.
  Ref<TQxPreprocessPayrollTaskProxy> pre = zb::Construct<TQxPreprocessPayrollTaskProxy>();
  pre->SetPRMessage("Payroll 12;3401 preprocessed: 240 checks");
  auto w4 = G4cFrameWindow("Preprocess Payrolls", 560, 320);
  Ref<TTaskResultFrame> f4 =
      TTaskResultFrame::Create("TrfPrPreprocessList", owner.get(), pre, w4.get());
  zb::test::SaveWindowScreenshot(*w4, "preprocess_payrolls");
  f4->Free();
}

TEST_F(ScreenshotG4c, PayrollExpertAndMailRoomWindows) {
  // One table serves both windows: REASON belongs to the expert's question, the other four fields
  // to the e-mail options. The fields must be defined before CreateDataSet, and the record is
  // posted before either window is given the table.
  Ref<TqxClientDataSet> table = zb::Construct<TqxClientDataSet>();
  table->DefaultAsOfDate = false;
  table->FieldDefs().Add("REASON", zb::TFieldType::ftMemo);
  table->FieldDefs().Add("SMTP_SERVER", zb::TFieldType::ftString, 80);
  for (const char* f : {"FROM_ADDRESS", "USER_NAME", "PASSWORD"})
    table->FieldDefs().Add(f, zb::TFieldType::ftString, 80);
  table->CreateDataSet();
  table->Append();
  table->FieldByName("SMTP_SERVER")->SetAsString("mail.example.test");
  table->FieldByName("USER_NAME")->SetAsString("payroll");
  table->FieldByName("PASSWORD")->SetAsString("secret");
  table->Post();

  TPayroll_Expert expert;
  expert.DataSource().SetDataSet(table.get());
  // Takes the place of the modal loop: it builds the dialog on the model, saves the picture and
  // answers OK at once, so AskValue returns without a user. It has to be set before AskValue is
  // called.
  TPayroll_Expert::SetModalRunner([](TPayroll_Expert& model) {
    TPayrollExpertDialog dialog(model);
    zb::test::SaveWindowScreenshot(dialog, "payroll_expert");
    return int32_t(zb::mrOk);
  });
  zb::Variant unused;
  expert.AskValue(TExpertValueKind::Memo, "Please, enter a reason for check reprint.", unused,
                  {zb::Variant("REASON")});
  // The runner is static and would otherwise stay in force for later tests.
  TPayroll_Expert::SetModalRunner(nullptr);

  // Starts from an empty class registry, so only the classes registered on the next line are in
  // it.
  ClearVmrClasses();
  RegisterVmrOptionEditFrames();
  auto w = G4cFrameWindow("E-mail options", 340, 260);
  TVmrOptionEditWindow* options =
      CreateVmrOptionEditWindow("TVmrEmailEditFrame", w.get(), nullptr, table.get(), nullptr);
  w->layout()->addWidget(options);
  zb::test::SaveWindowScreenshot(*w, "vmr_email_options");
  // Destroys the option window along with its parent, while the table it was given is still alive
  // and before the class registry is cleared.
  w.reset();
  ClearVmrClasses();

  auto burner = std::make_shared<zb::test::TFakeDiscBurner>();
  burner->Drives = {{"HL-DT-ST DVDRAM GH24NSD1", {true, true, true}}};
  burner->EjectKeepsDisc = true;
  // The name repeats the one listed in Drives above. The disc is in the drive before the dialog
  // opens, so the first poll can already find it.
  burner->DriveNamed("HL-DT-ST DVDRAM GH24NSD1").Loaded = true;
  // The process id keeps test processes that run at the same time from sharing one settings file.
  const std::string ini = (std::filesystem::temp_directory_path() /
                           ("qx-g4c-screens-" + std::to_string(getpid()) + ".ini"))
                              .string();
  TCdMediaWriterEnv env = QuietCdWriterEnv(burner, ini);
  {
    // The inner scope ends the dialog first and then the form it refers to, both before the
    // settings file is removed.
    TCdMediaWriterForm form("/tmp/box 7", env);
    TCdMediaWriterDialog dialog(form);
    dialog.show();
    // Polled by hand, so the picture does not have to wait for a timer.
    dialog.Poll();
    zb::test::SaveWindowScreenshot(dialog, "cd_writer_ready");
    dialog.reject();
  }
  // A file that was never written is no error here: remove then just returns false.
  std::filesystem::remove(ini);
}

}  // namespace
}  // namespace qx::test
