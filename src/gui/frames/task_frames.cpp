/*
 * Creates task frames by class name and supplies what parameter and result frames share.
 * CreateByName makes the component, then its widget, and runs Construct, Setup and AfterSetup in
 * that order; Construct builds the model and the common controls, so a derived Setup can rely on
 * both. A result frame shows the model's texts in read-only memos on tabbed pages, and the page
 * buttons mail, print or copy what a memo currently shows. The print-to-file name is shared by all
 * result frames.
 */
#include "gui/frames/task_frames.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

#include "classlib/base/defer.h"
#include "classlib/component/class_registry.h"
#include "classlib/component/published.h"
#include "classlib/runtime/dialog_service.h"
#include "classlib/stream/file_streams.h"
#include "classlib/ui/send_mail.h"
#include "classlib/util/basic_utils.h"
#include "data/utils/message_dialog.h"
#include "framework/core/context.h"
#include "framework/machine/machine_info.h"
#include "widgets/qt_text.h"

namespace qx {

ZB_PUBLISHED(TTaskFrame, zb::TZBPlainControl);
ZB_PUBLISHED(TTaskParamFrame, TTaskFrame);
ZB_PUBLISHED(TTaskResultFrame, TTaskFrame);

namespace {

AnsiString& TaskFramePrintFile() {
  // One value serves the whole process. While it is empty, printing goes to a printer; a name set
  // through SetPrintToFile sends the PDF to that file without a dialog.
  static AnsiString file;
  return file;
}

// The memo text of lines separated by CR (the task's form) as the editor shows it.
QString TaskTextForEditor(const AnsiString& text) {
  std::vector<AnsiString> lines = TextLines(text);
  QStringList list;
  for (const AnsiString& line : lines) list << zb::ToQString(line);
  return list.join('\n');
}

// The button names of each text page with buttons: e-mail, print, clipboard.
struct TaskPageButtonNames {
  TTaskResultPage page;
  const char* email;
  const char* print;
  const char* clipboard;
};
// Pages without an entry here get no button row; these are the results and log pages.
constexpr TaskPageButtonNames kTaskPageButtonNames[] = {
    {TTaskResultPage::Exceptions, "btnEMail", "qxBitBtn1", "qxBitBtn2"},
    {TTaskResultPage::Warnings, "qxBitBtn3", "qxBitBtn4", "qxBitBtn5"},
    {TTaskResultPage::Notes, "bWarningsEmail", "bWarningsPrint", "bWarningsClipboard"},
};

// Both name tables are indexed by the page's number, so their order must follow TTaskResultPage.
// The results page comes first and has an empty memo name because no memo is made for it.
constexpr const char* kTaskPageMemoNames[kTaskResultPageCount] = {
    "", "memoExceptions", "memoWarnings", "memoNotes", "memoLog"};
constexpr const char* kTaskPageSheetNames[kTaskResultPageCount] = {
    "tsResults", "tsExceptions", "tsWarnings", "tsNotes", "tsLog"};

}  // namespace

// ---- TTaskFrame

void TTaskFrame::CreateWidget(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(zb::ToQString(ClassName()));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  if (parent && parent->layout()) parent->layout()->addWidget(frame);
  Attach(frame);
}

void TTaskFrame::Free() {
  // The extra reference keeps the frame alive while its owner lets go of it. Without it,
  // RemoveComponent could drop the last reference in the middle of this call.
  Ref<TTaskFrame> keep(this);
  delete Widget();
  if (zb::TComponent* owner = Owner()) owner->RemoveComponent(*this);
}

void TTaskFrame::BeforeDestruction() noexcept {
  delete Widget();
  zb::TZBPlainControl::BeforeDestruction();
}

Ref<TTaskFrame> TTaskFrame::CreateByName(const zb::RttiClass& base, const AnsiString& className,
                                         zb::TComponent* owner, Ref<IqxTask> task,
                                         QWidget* parent) {
  const zb::RttiClass& cls = zb::FindClass(className);
  // The registry holds other component classes too, so a name counts only if its class descends
  // from the requested base. Asking for a result frame with a parameter frame's name therefore
  // throws.
  if (!cls.InheritsFrom(base) || !cls.IsComponentClass())
    throw zb::EClassNotFound("Class " + className + " not found");
  // The component starts without an owner and is inserted only after all steps have succeeded, so
  // a frame that fails in Setup never shows up among the owner's components.
  Ref<zb::TComponent> component = cls.CreateComponent(nullptr);
  Ref<TTaskFrame> frame(dynamic_cast<TTaskFrame*>(component.get()));
  zb::ZbAssert(bool(frame));
  try {
    frame->CreateWidget(parent);
    frame->Construct(std::move(task));
    frame->Setup();
    frame->AfterSetup();
  } catch (...) {
    // By now the widget may sit in the parent's layout, where a half-built frame would stay
    // visible. It is deleted before the exception goes on, and the local references release the
    // component.
    delete frame->Widget();
    throw;
  }
  if (owner) owner->InsertComponent(*frame);
  return frame;
}

// ---- TTaskParamFrame

Ref<TTaskParamFrame> TTaskParamFrame::Create(const AnsiString& className, zb::TComponent* owner,
                                             Ref<IqxTask> task, QWidget* parent) {
  Ref<TTaskFrame> frame =
      CreateByName(TTaskParamFrame::StaticClass(), className, owner, std::move(task), parent);
  // The static cast holds because CreateByName has already checked the class against this base.
  return Ref<TTaskParamFrame>(static_cast<TTaskParamFrame*>(frame.get()));
}

std::unique_ptr<TTaskParamFrameModel> TTaskParamFrame::CreateModel(Ref<IqxTask> task) {
  return std::make_unique<TTaskParamFrameModel>(std::move(task));
}

void TTaskParamFrame::Construct(Ref<IqxTask> task) {
  // CreateModel is virtual, so a derived frame can supply its own model type here, before its
  // Setup runs.
  model_ = CreateModel(std::move(task));
  model_->SetModified(false);
  lNoParams_ = zb::TZBControl::Make<TqxLabel>(this, "lNoParams", Frame());
  lNoParams_->SetCaption("No parameters required");
  lNoParams_->Label()->setAlignment(Qt::AlignCenter);
  Frame()->layout()->addWidget(lNoParams_->Widget());
}

void TTaskParamFrame::AfterSetup() {
  // Only the label itself on the frame: the type has no parameters. Every control on the
  // frame counts, whether or not it is one of the frame's components.
  const QList<QWidget*> controls = Frame()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // The label is itself a direct child, so a count of one means Setup added nothing. A frame whose
  // Setup adds one panel has two children and hides the label, even if that panel is empty.
  lNoParams_->SetVisible(controls.size() == 1 && controls.front() == lNoParams_->Widget());
}

// The task is null until Construct has made the model. The three methods below have no such check
// and need a constructed frame.
Ref<IqxTask> TTaskParamFrame::GetTask() const { return model_ ? model_->Task() : nullptr; }
void TTaskParamFrame::SetModified(bool value) { model_->SetModified(value); }
bool TTaskParamFrame::GetModified() const { return model_->GetModified(); }
void TTaskParamFrame::ApplyParams() { model_->ApplyParams(); }

// ---- TTaskResultFrame

Ref<TTaskResultFrame> TTaskResultFrame::Create(const AnsiString& className, zb::TComponent* owner,
                                               Ref<IqxTask> task, QWidget* parent) {
  Ref<TTaskFrame> frame =
      CreateByName(TTaskResultFrame::StaticClass(), className, owner, std::move(task), parent);
  return Ref<TTaskResultFrame>(static_cast<TTaskResultFrame*>(frame.get()));
}

std::unique_ptr<TTaskResultFrameModel> TTaskResultFrame::CreateModel(Ref<IqxTask> task) {
  return std::make_unique<TTaskResultFrameModel>(std::move(task));
}

void TTaskResultFrame::Construct(Ref<IqxTask> task) {
  model_ = CreateModel(std::move(task));
  // The texts can be shown only after the pages and memos exist, and both steps need the model
  // made above.
  BuildPages();
  ShowTexts();
}

Ref<IqxTask> TTaskResultFrame::GetTask() const { return model_ ? model_->Task() : nullptr; }

void TTaskResultFrame::BuildPages() {
  pc_ = zb::TZBControl::Make<zb::TZBPageControl>(this, "PC", Frame());
  pc_->Tabs()->setTabPosition(QTabWidget::South);
  Frame()->layout()->addWidget(pc_->Widget());
  for (int i = 0; i < kTaskResultPageCount; ++i) {
    auto page = TTaskResultPage(i);
    pages_[i] = pc_->AddPage(TaskResultPageCaption(page));
    pages_[i]->setObjectName(kTaskPageSheetNames[i]);
    auto* layout = new QVBoxLayout(pages_[i]);
    layout->setContentsMargins(0, 0, 0, 0);
    // The results page keeps its empty layout for a derived frame to fill. Its memos_ entry stays
    // null, which Memo passes on and callers have to check.
    if (page == TTaskResultPage::Results) continue;
    memos_[i] = zb::TZBControl::Make<TqxMemo>(this, kTaskPageMemoNames[i], pages_[i]);
    memos_[i]->SetReadOnly(true);
    memos_[i]->Editor()->setLineWrapMode(QPlainTextEdit::NoWrap);
    memos_[i]->Editor()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memos_[i]->Editor()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(memos_[i]->Widget());
  }
  // The button rows are added after the memos, so they sit below them in each page's vertical
  // layout.
  for (const TaskPageButtonNames& names : kTaskPageButtonNames) {
    QWidget* page = pages_[size_t(names.page)];
    // The panel's name is built from the sheet name, for example "pnltsExceptionsButtons".
    Ref<zb::TZBPanel> panel = zb::TZBControl::Make<zb::TZBPanel>(
        this, AnsiString("pnl") + kTaskPageSheetNames[size_t(names.page)] + "Buttons", page);
    static_cast<QFrame*>(panel->Widget())->setFrameShape(QFrame::NoFrame);
    auto* row = new QHBoxLayout(panel->Widget());
    row->setContentsMargins(4, 4, 4, 4);
    struct {
      const char* name;
      const char* caption;
      void (TTaskResultFrame::*act)(TTaskResultPage);
    } buttons[] = {{names.email, "Send through Email", &TTaskResultFrame::SendThroughEmail},
                   {names.print, "Print", &TTaskResultFrame::PrintPage},
                   {names.clipboard, "Copy To Clipboard", &TTaskResultFrame::CopyToClipboard}};
    for (const auto& b : buttons) {
      Ref<TqxBitBtn> button = zb::TZBControl::Make<TqxBitBtn>(this, b.name, panel->Widget());
      button->SetCaption(b.caption);
      // The page and the action are copied because the click comes long after this loop, when the
      // local buttons array is gone. RunPageButton wraps the action so that its failures are
      // shown.
      TTaskResultPage target = names.page;
      auto act = b.act;
      button->SetOnClick([this, act, target] { RunPageButton(target, act); });
      row->addWidget(button->Widget());
    }
    row->addStretch();
    page->layout()->addWidget(panel->Widget());
  }
}

void TTaskResultFrame::ShowTexts() {
  const TTaskResultTexts& texts = model_->Texts();
  // The loop starts at 1 because page 0, the results page, has no memo.
  for (int i = 1; i < kTaskResultPageCount; ++i) {
    QPlainTextEdit* editor = memos_[i]->Editor();
    editor->setUpdatesEnabled(false);
    editor->setPlainText(TaskTextForEditor(texts.text[i]));
    editor->setUpdatesEnabled(true);
    QTextCursor cursor = editor->textCursor();
    // The cursor goes to the start so that a long text opens at its first line.
    cursor.setPosition(0);
    editor->setTextCursor(cursor);
    editor->ensureCursorVisible();
  }
  // Hiding the current tab makes Qt move to another one, so the active page is set after all
  // visibilities.
  for (int i = 0; i < kTaskResultPageCount; ++i) pc_->Tabs()->setTabVisible(i, texts.visible[i]);
  pc_->SetActivePage(int32_t(texts.active));
}

void TTaskResultFrame::LoadTaskTexts() {
  model_->LoadTaskTexts();
  ShowTexts();
}

void TTaskResultFrame::AddNote(const AnsiString& message) {
  // The editor receives the line as returned by the model, so both hold the same text. Only this
  // line is appended, which leaves the other memos as they are. The notes tab becomes visible but
  // is not brought to the front.
  AnsiString line = model_->AddNote(message);
  memos_[size_t(TTaskResultPage::Notes)]->Editor()->appendPlainText(zb::ToQString(line));
  pc_->Tabs()->setTabVisible(int(TTaskResultPage::Notes), true);
}

bool TTaskResultFrame::PageVisible(TTaskResultPage page) const {
  return pc_->Tabs()->isTabVisible(int(page));
}

TTaskResultPage TTaskResultFrame::ActivePage() const { return TTaskResultPage(pc_->ActivePage()); }

TqxMemo* TTaskResultFrame::Memo(TTaskResultPage page) const { return memos_[size_t(page)].get(); }

std::vector<AnsiString> TTaskResultFrame::MemoLines(TTaskResultPage page) const {
  std::vector<AnsiString> lines;
  TqxMemo* memo = Memo(page);
  if (!memo) return lines;
  QString text = memo->Editor()->toPlainText();
  // Splitting an empty string gives one empty line, so an empty memo is answered separately with
  // no lines. Blank lines inside a text are kept: "a\n\nb" gives three entries.
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split('\n')) lines.push_back(zb::FromQString(line));
  return lines;
}

void TTaskResultFrame::SetPrintToFile(const AnsiString& pdfFileName) {
  TaskFramePrintFile() = pdfFileName;
}

void TTaskResultFrame::PrintLines(const std::vector<AnsiString>& lines) {
  // The printer first: none installed, or the user's choice cancelled, prints nothing.
  const bool toFile = !TaskFramePrintFile().empty();
  std::shared_ptr<PrinterProvider> printers = Printers();
  zb::TzbPrintDialog choice;
  if (!toFile) {
    choice.Title = "Print";
    choice.Printers = printers->PrinterNames();
    if (choice.Printers.empty()) throw zb::Exception("No printer is installed");
    choice.Printer = printers->DefaultPrinter();
    // The default printer may be missing from the list. With printers A and B and a default of C,
    // the dialog opens with A chosen.
    if (std::find(choice.Printers.begin(), choice.Printers.end(), choice.Printer) ==
        choice.Printers.end())
      choice.Printer = choice.Printers.front();
    if (!zb::DialogService()->PrintDialog(choice)) return;
  }
  // The document stands in for the hidden rich edit; it goes when printing ends.
  QTextDocument document;
  StartWait("Preparing for printing...", 0);
  {
    // The wait is ended when the block is left, also if building the text throws.
    zb::Defer endWait([] { EndWait(); });
    QStringList text;
    for (const AnsiString& line : model_->PrintedLines(lines)) text << zb::ToQString(line);
    document.setPlainText(text.join('\n'));
  }
  const AnsiString title = GetTask()->GetCaption();
  QByteArray pdf;
  {
    // The inner block ends the writer and the buffer before the bytes are checked and used, so the
    // PDF is complete by then.
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(zb::ToQString(title));
    writer.setResolution(300);
    document.print(&writer);
  }
  if (pdf.isEmpty()) throw zb::Exception("The document could not be made for printing");
  if (toFile) {
    zb::TQxFileStream file(TaskFramePrintFile(), zb::TFileMode::Create());
    file.WriteBuffer(pdf.constData(), size_t(pdf.size()));
    return;
  }
  // The job leaves as a private temporary file, removed once the printer system has it.
  zb::TQxUniqueFileStream file(zb::AppTempFolder() + "print.pdf", true, true);
  file.WriteBuffer(pdf.constData(), size_t(pdf.size()));
  // The printer system gets only the file's name, so the bytes must have left this stream's buffer
  // before PrintFile is called.
  file.FlushToDisk();
  printers->PrintFile(choice.Printer, file.FileName(), title);
}

void TTaskResultFrame::QueryResultFlag(int32_t arg, bool& flag) {
  model_->QueryResultFlag(arg, flag);
}

void TTaskResultFrame::SendThroughEmail(TTaskResultPage page) {
  zb::SendMailByMAPI({}, {}, {}, {}, model_->MailSubject(),
                     TTaskResultFrameModel::MailBody(MemoLines(page)), true);
}

void TTaskResultFrame::RunPageButton(TTaskResultPage page,
                                     void (TTaskResultFrame::*act)(TTaskResultPage)) {
  // A failure is shown; the frame stays as it was.
  try {
    (this->*act)(page);
  } catch (const zb::Exception& e) {
    QxShowError(e.Message(), e.HelpContext());
  } catch (const std::exception& e) {
    QxShowError(e.what());
  }
}

// The lines come from the memo and not from the model's texts, so notes appended by AddNote are
// printed as well.
void TTaskResultFrame::PrintPage(TTaskResultPage page) { PrintLines(MemoLines(page)); }

void TTaskResultFrame::CopyToClipboard(TTaskResultPage page) {
  TqxMemo* memo = Memo(page);
  // The whole memo is copied, whatever is selected in it. A page without a memo puts an empty text
  // on the clipboard.
  QGuiApplication::clipboard()->setText(memo ? memo->Editor()->toPlainText() : QString());
}

// ---- registration

void RegisterTaskFrameBases() {
  zb::RegisterClasses({&TTaskParamFrame::StaticClass(), &TTaskResultFrame::StaticClass()});
}

void RegisterTaskFrameClasses(std::initializer_list<const zb::RttiClass*> classes) {
  // The bases are registered on each call, so callers need no fixed order between the two
  // functions.
  RegisterTaskFrameBases();
  for (const zb::RttiClass* cls : classes) {
    // A class that descends from neither base could never pass the check in CreateByName, so it is
    // stopped here, as is a null entry.
    zb::ZbAssert(cls && (cls->InheritsFrom(TTaskParamFrame::StaticClass()) ||
                         cls->InheritsFrom(TTaskResultFrame::StaticClass())));
    zb::RegisterClass(*cls);
  }
}

void UnRegisterTaskFrameClasses(std::initializer_list<const zb::RttiClass*> classes) {
  // Null entries are skipped here, unlike in registration, and the two base classes stay
  // registered unless they are listed.
  for (const zb::RttiClass* cls : classes)
    if (cls) zb::UnRegisterClass(*cls);
}

}  // namespace qx
