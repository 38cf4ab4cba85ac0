// The task frames offscreen: pages and texts as the task gives them, the parameter frame's
// label, notes sent to the queue, the Warnings page printed to PDF (read back with
// Ghostscript), mail and clipboard, and the text-file frame.

#include "gui/frames/task_frames.h"

#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTabWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "classlib/component/published.h"
#include "classlib/object/string_list.h"
#include "classlib/runtime/settings.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "classlib/ui/send_mail.h"
#include "framework/machine/machine_info.h"
#include "gui/frames/asc_file_viewer.h"
#include "support/classlib/fake_xdg_email.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/framework/framework_fixture.h"
#include "support/gui/models/gui_fakes.h"
#include "support/reportwriter/private_cupsd.h"
#include "support/run_program.h"
#include "support/widgets/qt_test_app.h"

namespace qx {

namespace test {

// A parameter frame with one control of its own.
class TFramesTestParamFrame : public TTaskParamFrame {
  ZB_RTTI(TFramesTestParamFrame, TTaskParamFrame)
 public:
  TFramesTestParamFrame() = default;  // for Construct only

 protected:
  // Copies the task's caption into the edit, so a test can tell from the edit's text that Setup
  // ran with the task already attached. The parameter frame test sets the caption to "kept" and
  // reads it back through FindComponent("edAmount"), so the name here must match the one used
  // there.
  void Setup() override {
    auto edit = zb::TZBControl::Make<zb::TZBEdit>(this, "edAmount", Frame());
    edit->SetText(GetTask()->GetCaption());
  }
};
ZB_PUBLISHED(TFramesTestParamFrame, TTaskParamFrame);

// A parameter frame whose only control is a plain widget, no component of the frame.
class TFramesTestWidgetParamFrame : public TTaskParamFrame {
  ZB_RTTI(TFramesTestWidgetParamFrame, TTaskParamFrame)
 public:
  TFramesTestWidgetParamFrame() = default;  // for Construct only

 protected:
  // The editor goes straight into the frame's layout and is never handed to the component tree.
  // The frame's ComponentCount therefore doesn't include it, which is the case the last part of
  // the parameter frame test needs.
  void Setup() override { Frame()->layout()->addWidget(new QPlainTextEdit(Frame())); }
};
ZB_PUBLISHED(TFramesTestWidgetParamFrame, TTaskParamFrame);

}  // namespace test

namespace {

// Initialised at namespace scope, so the environment is installed before the first test of this
// file builds its fixture.
const bool kTaskFramesEnv = test::InstallFrameworkEnvironment();

using test::TFakeGuiTask;
using test::TRecordingGuiTaskQueue;
using P = TTaskResultPage;

// Holds one fake task, one recording queue and a bare parent window for each test. The tests first
// fill in the task's texts and then call ResultFrame(), because the frame takes its pages from the
// task when it is created.
class TaskFramesTest : public test::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    zb::test::TestApplication();
    // Registration makes both classes known by name. The test for foreign classes depends on it:
    // "TFramesTestParamFrame" has to be a registered name there, so that the refusal comes from
    // its type and not from a failed lookup.
    RegisterTaskFrameClasses({&test::TFramesTestParamFrame::StaticClass(),
                              &test::TFramesTestWidgetParamFrame::StaticClass()});
    owner->SetName("Viewer1");
    task->caption = "Payrolls of ACME";
    task->type = "Task Process Payrolls";
    task->status = "Finished with warnings";
    // Fixes the user, the clock and the queue that notes use. The date is counted in days, so
    // adding 0.5 means noon, and both the note text and the printed heading come out as "3/9/2026
    // 12:00:00 PM". The queue source captures this fixture, so it must not outlive it.
    SetDefaultTaskNoteSources({[] { return AnsiString("ann"); },
                               [] { return zb::EncodeDate(2026, 3, 9) + 0.5; },
                               [this] { return Ref<IqxTaskQueue>(queue); }});
  }
  void TearDown() override {
    // Replaces the sources that SetUp installed, since one of them points to this fixture and
    // would dangle once the test object is gone.
    SetDefaultTaskNoteSources({});
    UnRegisterTaskFrameClasses({&test::TFramesTestParamFrame::StaticClass(),
                                &test::TFramesTestWidgetParamFrame::StaticClass()});
    FrameworkFixture::TearDown();
  }
  Ref<TTaskResultFrame> ResultFrame() {
    // The class name is in lower case on purpose: creation by name has to find TTaskResultFrame
    // whatever the case of the letters.
    return TTaskResultFrame::Create("ttaskresultframe", owner.get(), task, &window);
  }

  // Must stay declared before the window. Members are initialised in declaration order, and Qt
  // aborts when a QWidget is built before a QApplication exists.
  QApplication& app = zb::test::TestApplication();
  QWidget window;
  Ref<zb::TComponent> owner = zb::Construct<zb::TComponent>();
  Ref<TFakeGuiTask> task = zb::Construct<TFakeGuiTask>();
  Ref<TRecordingGuiTaskQueue> queue = zb::Construct<TRecordingGuiTaskQueue>();
};

TEST_F(TaskFramesTest, ATaskWithoutTextsShowsOnlyTheActiveResultsPage) {
  Ref<TTaskResultFrame> frame = ResultFrame();
  QTabWidget* tabs = frame->PC()->Tabs();
  ASSERT_EQ(tabs->count(), 5);
  const char* captions[] = {"Results", "Exceptions", "Warnings", "Notes", "Log"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tabs->tabText(i).toStdString(), captions[i]);
    // Hidden pages keep their tab, so the count stays five and each caption keeps its index. Only
    // index 0, Results, is visible for a task without texts.
    EXPECT_EQ(tabs->isTabVisible(i), i == 0) << captions[i];
  }
  EXPECT_EQ(tabs->tabPosition(), QTabWidget::South);
  EXPECT_EQ(frame->ActivePage(), P::Results);
  EXPECT_EQ(frame->Owner(), owner.get());
  EXPECT_TRUE(frame->Memo(P::Log)->ReadOnly());
}

TEST_F(TaskFramesTest, ExceptionPartsShowOnTwoLinesOnTheActiveExceptionsPage) {
  // The two texts use different separators: "|" divides the parts of an exception, while "\r"
  // starts each log entry. The log's leading "\r" therefore gives an empty first line, and
  // "\rStarted\rEnded" becomes three lines.
  task->exceptions = "Check 12 failed|Bank account missing";
  task->log = "\rStarted\rEnded";
  Ref<TTaskResultFrame> frame = ResultFrame();
  EXPECT_EQ(frame->ActivePage(), P::Exceptions);
  EXPECT_EQ(frame->MemoLines(P::Exceptions),
            (std::vector<AnsiString>{"Check 12 failed", "Bank account missing"}));
  EXPECT_TRUE(frame->PageVisible(P::Log));
  EXPECT_EQ(frame->MemoLines(P::Log), (std::vector<AnsiString>{"", "Started", "Ended"}));
  // The cursor stands at the start of the text, so a long exception is shown from its top and not
  // from its end.
  EXPECT_EQ(frame->Memo(P::Exceptions)->Editor()->textCursor().position(), 0);
}

TEST_F(TaskFramesTest, AddNoteSendsTheNoteAndShowsTheNotesPage) {
  Ref<TTaskResultFrame> frame = ResultFrame();
  frame->AddNote("Reviewed");
  ASSERT_EQ(queue->modified.size(), 1u);
  // The queue receives the task's id, the field name and the text as one entry divided by "|". The
  // text begins with "\r", the same separator the stored notes use.
  EXPECT_EQ(queue->modified[0], "{TASK-1}|Notes|\rann 3/9/2026 12:00:00 PM : Reviewed");
  EXPECT_EQ(task->notes, "\rann 3/9/2026 12:00:00 PM : Reviewed");
  EXPECT_TRUE(frame->PageVisible(P::Notes));
  // The stored note keeps its leading "\r", but the memo was empty and shows the new note as its
  // only line, with no blank line above it.
  EXPECT_EQ(frame->MemoLines(P::Notes),
            std::vector<AnsiString>{"ann 3/9/2026 12:00:00 PM : Reviewed"});

  // From here on the queue rejects the change. The exception has to reach the caller, and neither
  // the task's notes nor the memo may keep "Lost", or the screen would show a note that was never
  // stored.
  queue->failModify = true;
  EXPECT_THROW(frame->AddNote("Lost"), zb::Exception);
  EXPECT_EQ(task->notes, "\rann 3/9/2026 12:00:00 PM : Reviewed");
  EXPECT_EQ(frame->MemoLines(P::Notes).size(), 1u);
}

TEST_F(TaskFramesTest, PrintingTheWarningsPageWritesTheHeadingAndTheLines) {
  zb::testfiles::TempFolder folder("qx-print");
  std::string pdf = folder.Path("warnings.pdf");
  task->warnings = "\rW-2 missing for Ann\rW-2 missing for Bob";
  Ref<TTaskResultFrame> frame = ResultFrame();
  // A static setting, shared by all result frames and not tied to this one. It is set back to the
  // empty string after the click so that later tests print normally.
  TTaskResultFrame::SetPrintToFile(pdf);
  // Buttons are found by component name and cast to their type. A renamed button or one of another
  // class gives null here.
  auto* print = dynamic_cast<zb::TZBBitBtn*>(frame->FindComponent("qxBitBtn4"));
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->Caption(), "Print");
  print->Click();
  TTaskResultFrame::SetPrintToFile("");
  // Ghostscript reads the text back, one line per printed line (words apart by tabs).
  std::string txt = folder.Path("warnings.txt");
  test::ChildSpec gs;
  gs.program = "gs";
  gs.searchPath = true;
  // Batch mode without pauses makes Ghostscript exit after the last page. Otherwise it would wait
  // for input and the run would not come to an end.
  gs.args = {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite", "-sOutputFile=" + txt,
             pdf};
  gs.error = test::ChildStream::kOutput;
  ASSERT_EQ(test::RunToEnd(gs), 0) << "gs could not read " << pdf;
  std::ifstream in(txt);
  std::vector<std::string> lines;
  // Evens out the layout that text extraction leaves behind: tabs become spaces, a trailing "\r"
  // is dropped and leading spaces are cut, so only the words are compared. A line of spaces alone
  // becomes an empty string.
  for (std::string line; std::getline(in, line);) {
    std::replace(line.begin(), line.end(), '\t', ' ');
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t b = line.find_first_not_of(' ');
    lines.push_back(b == std::string::npos ? "" : line.substr(b));
  }
  // Stops the test before lines[5] is read if fewer than six lines came back: four for the
  // heading, then the two warnings.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Task Process Payrolls");
  EXPECT_EQ(lines[1], "Payrolls of ACME");
  EXPECT_EQ(lines[2], "Finished with warnings");
  EXPECT_EQ(lines[3], "Printed on 3/9/2026 12:00:00 PM");
  // Ghostscript leaves out empty lines (the heading's and the page's first).
  EXPECT_EQ(lines[4], "W-2 missing for Ann");
  EXPECT_EQ(lines[5], "W-2 missing for Bob");
}

TEST_F(TaskFramesTest, PrintingWithoutAPrinterSaysSoAndPrintsNothing) {
  task->warnings = "\rW-2 missing for Ann";
  Ref<TTaskResultFrame> frame = ResultFrame();
  // With an empty printer list the click must end in an error message. The print dialog may not
  // open at all, which the exact content of "shown" proves.
  Printers().Set({});
  zb::test::ScopedScriptedDialogs dialogs;
  dynamic_cast<zb::TZBBitBtn*>(frame->FindComponent("qxBitBtn4"))->Click();
  EXPECT_EQ(dialogs->shown, std::vector<std::string>{"message: No printer is installed"});
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_EQ(dialogs->messages[0].Kind, zb::TMsgDlgType::mtError);
  EXPECT_TRUE(queue->modified.empty());  // no note
  EXPECT_EQ(frame->MemoLines(P::Notes).size(), 0u);

  // A printer the user cancels prints nothing and says nothing more.
  Printers().Set({"desk", "hall"});
  // No answer was scripted for this dialog, so it counts as cancelled.
  dynamic_cast<zb::TZBBitBtn*>(frame->FindComponent("qxBitBtn4"))->Click();
  ASSERT_EQ(dialogs->printDialogs.size(), 1u);
  EXPECT_EQ(dialogs->printDialogs[0].Printers, (std::vector<AnsiString>{"desk", "hall"}));
  EXPECT_EQ(dialogs->printDialogs[0].Printer, "desk");  // no default: the first
  // Still the one message from the first click, so cancelling added none.
  EXPECT_EQ(dialogs->messages.size(), 1u);
}

// The page goes to the chosen queue of a private CUPS scheduler as one PDF job named after
// the task; a printer the scheduler does not know gives its reason in the error box.
TEST_F(TaskFramesTest, PrintingSendsThePageToTheChosenPrinter) {
  std::string error;
  std::unique_ptr<test::PrivateCupsd> cupsd =
      test::PrivateCupsd::Start({"qx_desk", "qx_hall"}, error);
  ASSERT_TRUE(cupsd) << "the private CUPS scheduler did not start: " << error;
  SetPrinterProvider(nullptr);  // the system's printers: those of the private scheduler
  task->warnings = "\rW-2 missing for Ann";
  Ref<TTaskResultFrame> frame = ResultFrame();
  zb::test::ScopedScriptedDialogs dialogs;
  // The answer has to be queued before the click, because the print dialog opens and is answered
  // while Click() is still running.
  dialogs->Answer(zb::mrOk, "qx_hall");
  dynamic_cast<zb::TZBBitBtn*>(frame->FindComponent("qxBitBtn4"))->Click();
  EXPECT_TRUE(dialogs->messages.empty()) << dialogs->shown.back();
  ASSERT_EQ(dialogs->printDialogs.size(), 1u);
  EXPECT_EQ(dialogs->printDialogs[0].Printers, (std::vector<AnsiString>{"qx_desk", "qx_hall"}));
  const std::vector<test::PrivateCupsd::Job> jobs = cupsd->CompletedJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].queue, "qx_hall");
  EXPECT_EQ(jobs[0].name, "Payrolls of ACME");
  // A PDF file begins with the five characters "%PDF-", so this shows that the scheduler got a PDF
  // and not plain text.
  EXPECT_EQ(jobs[0].data.substr(0, 5), "%PDF-");

  // This name is not among the two queues the scheduler was started with, so sending the job fails
  // after the dialog was confirmed. The job count below stays at one, the job from "qx_hall".
  dialogs->Answer(zb::mrOk, "qx_gone");
  dynamic_cast<zb::TZBBitBtn*>(frame->FindComponent("qxBitBtn4"))->Click();
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_EQ(dialogs->messages[0].Kind, zb::TMsgDlgType::mtError);
  EXPECT_FALSE(dialogs->messages[0].Text.empty());
  EXPECT_EQ(cupsd->CompletedJobs(1).size(), 1u);
  EXPECT_TRUE(queue->modified.empty());
  // Releases the frame while the private scheduler is still running, and only then stops the
  // scheduler.
  frame = nullptr;
  cupsd.reset();
}

TEST_F(TaskFramesTest, MailAndClipboardTakeThePageText) {
  task->exceptions = "One|Two";
  task->notes = "\rSeen";
  Ref<TTaskResultFrame> frame = ResultFrame();
  zb::test::ScopedFakeXdgEmail mail;
  dynamic_cast<zb::TZBBitBtn*>(frame->FindComponent("btnEMail"))->Click();
  // The caption becomes the subject and the two exception parts become the body, joined by "\r\n".
  // The button thus mails the Exceptions page.
  EXPECT_EQ(mail.Arguments(), (std::vector<std::string>{"--utf8", "--subject", "Payrolls of ACME",
                                                        "--body", "One\r\nTwo"}));
  dynamic_cast<zb::TZBBitBtn*>(frame->FindComponent("bWarningsClipboard"))->Click();
  // In spite of its name, this button copies the Notes page. The stored "\rSeen" reads as an empty
  // line followed by "Seen", which is "\nSeen" on the clipboard.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "\nSeen");
  mail.SetExitCode(1);  // the mail program fails: the error box, and the frame as it was
  zb::test::ScopedScriptedDialogs dialogs;
  dynamic_cast<zb::TZBBitBtn*>(frame->FindComponent("qxBitBtn3"))->Click();
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_EQ(dialogs->messages[0].Kind, zb::TMsgDlgType::mtError);
  EXPECT_EQ(dialogs->messages[0].Text, zb::MapiErrorText(zb::kMapiFailure));
  // Called directly, the method throws and leaves the failure to its caller. The same failure
  // behind a button ends in an error box, as checked above.
  EXPECT_THROW(frame->SendThroughEmail(P::Warnings), zb::Exception);
  EXPECT_EQ(frame->MemoLines(P::Exceptions), (std::vector<AnsiString>{"One", "Two"}));
}

// Without the mail program "Send through Email" says which program is missing.
TEST_F(TaskFramesTest, SendThroughEmailWithoutTheMailProgramNamesIt) {
  task->exceptions = "One";
  Ref<TTaskResultFrame> frame = ResultFrame();
  zb::test::ScopedNoMailProgram noMail;
  zb::test::ScopedScriptedDialogs dialogs;
  dynamic_cast<zb::TZBBitBtn*>(frame->FindComponent("btnEMail"))->Click();
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_EQ(dialogs->messages[0].Kind, zb::TMsgDlgType::mtError);
  EXPECT_EQ(dialogs->messages[0].Text, zb::test::kMailProgramNotInstalled);
}

TEST_F(TaskFramesTest, ParameterFramesShowTheLabelOnlyWithoutControlsOfTheirOwn) {
  task->caption = "kept";
  Ref<TTaskParamFrame> plain =
      TTaskParamFrame::Create("TTASKPARAMFRAME", owner.get(), task, &window);
  EXPECT_TRUE(plain->NoParamsLabel()->Visible());
  EXPECT_EQ(plain->NoParamsLabel()->Caption(), "No parameters required");
  EXPECT_FALSE(plain->GetModified());
  // On a frame without parameters, ApplyParams only has to clear the modified flag. The task's
  // caption must come through unchanged.
  plain->SetModified(true);
  plain->ApplyParams();
  EXPECT_FALSE(plain->GetModified());
  EXPECT_EQ(task->caption, "kept");

  auto own = TTaskParamFrame::Create<test::TFramesTestParamFrame>(owner.get(), task, &window);
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->NoParamsLabel()->Visible());
  EXPECT_EQ(dynamic_cast<zb::TZBEdit*>(own->FindComponent("edAmount"))->Text(), "kept");

  // A control that is no component of the frame counts as well.
  auto widget =
      TTaskParamFrame::Create<test::TFramesTestWidgetParamFrame>(owner.get(), task, &window);
  ASSERT_TRUE(widget);
  // The editor is missing from this count, so the frame cannot decide on the label by its
  // components alone. It would otherwise show "No parameters required" next to a control.
  EXPECT_EQ(widget->ComponentCount(), 1);
  EXPECT_FALSE(widget->NoParamsLabel()->Visible());
}

TEST_F(TaskFramesTest, TheVirtualConstructorRefusesUnknownAndForeignClasses) {
  EXPECT_THROW(TTaskResultFrame::Create("TNoSuchFrame", owner.get(), task, &window),
               zb::EClassNotFound);
  // A parameter frame is no result frame.
  EXPECT_THROW(TTaskResultFrame::Create("TFramesTestParamFrame", owner.get(), task, &window),
               zb::EClassNotFound);
  // A refused creation leaves nothing behind: no half-built frame is attached to the owner.
  EXPECT_EQ(owner->ComponentCount(), 0);
}

TEST_F(TaskFramesTest, TheTextFileFrameShowsSavesAndRemembersItsFile) {
  zb::testfiles::TempFolder folder("qx-asc");
  Ref<zb::IzbSettings> settings = MainboardAppSettings();
  settings->SetString("\\FileName", folder.Path("last.txt"));

  // A null stream is allowed and gives an empty viewer. The file name last used still comes from
  // the settings and is offered in the save dialog.
  Ref<TAscFileViewer> empty = TAscFileViewer::CreateFromStream(owner.get(), nullptr, &window);
  EXPECT_EQ(empty->SaveDialogFileName(), folder.Path("last.txt"));
  EXPECT_EQ(empty->Memo()->Editor()->toPlainText().toStdString(), "");
  std::string emptyFile = folder.Path("empty.txt");
  empty->SaveToFile(emptyFile);
  std::ifstream emptyIn(emptyFile, std::ios::binary);
  // Checked before reading, because a file that was never created would also read as an empty
  // string.
  EXPECT_TRUE(emptyIn.good());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(emptyIn), {}), "");
  EXPECT_EQ(settings->GetString("\\FileName"), emptyFile);  // empty key name: "\FileName"

  Ref<zb::IQxDualStream> stream = zb::TQxDualStreamHolder::CreateInMemory();
  // Each line has five characters and "\r\n", so 7 + 7 = 14 bytes. The literal's closing zero is
  // not written.
  stream->WriteBuffer("ACH 1\r\nACH 2\r\n", 14);
  Ref<TAscFileViewer> viewer = TAscFileViewer::CreateFromStream(owner.get(), stream.get(), &window);
  // The last "\r\n" ends the second line and does not start an empty third one.
  EXPECT_EQ(viewer->Lines(), (std::vector<AnsiString>{"ACH 1", "ACH 2"}));
  // Moves the remembered file name to a key of its own, so from here on it is stored under
  // "Misc\Ach\FileName".
  viewer->SetRegistryKeyName("Misc\\Ach");
  zb::test::ScopedScriptedDialogs dialogs;
  dialogs->Answer(zb::mrOk, folder.Path("ach.txt"));
  viewer->SaveButton()->Click();
  std::ifstream achIn(folder.Path("ach.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(achIn), {}), "ACH 1\r\nACH 2\r\n");
  EXPECT_EQ(settings->GetString("Misc\\Ach\\FileName"), folder.Path("ach.txt"));
  ASSERT_EQ(dialogs->fileDialogs.size(), 1u);
  EXPECT_TRUE(dialogs->fileDialogs[0].OverwritePrompt);
  EXPECT_EQ(viewer->SaveDialogFileName(), folder.Path("ach.txt"));
  dialogs->Answer(zb::mrOk, folder.Path("no/such/folder/ach.txt"));  // cannot be written
  viewer->SaveButton()->Click();
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_EQ(dialogs->messages[0].Kind, zb::TMsgDlgType::mtError);
  // The failed save must not be remembered: the setting still names the last file that was really
  // written.
  EXPECT_EQ(settings->GetString("Misc\\Ach\\FileName"), folder.Path("ach.txt"));

  std::vector<std::pair<std::vector<AnsiString>, AnsiString>> saved;
  // With a handler set, saving is handed over to it with the lines and the name. The folder in the
  // path below does not exist, yet no error arises, since the viewer writes no file itself.
  viewer->SetOnSaveLines([&saved](const std::vector<AnsiString>& lines, const AnsiString& name) {
    saved.push_back({lines, name});
  });
  viewer->SaveToFile("/nonexistent/handled.txt");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].second, "/nonexistent/handled.txt");
  viewer->LoadFromLines(nullptr);  // nothing changes
  EXPECT_EQ(viewer->Lines().size(), 2u);
}

}  // namespace
}  // namespace qx
