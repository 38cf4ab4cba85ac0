/*
 * Holds the text side of a task's result frame. The constructor settles where the user name, the
 * time and the task queue come from, then ReadTaskTexts fills the pages and picks the active one.
 * AddNote later writes to the queue, the task and the cached page text, so the three change
 * together without another read. Printing and mail take the page lines from the caller.
 */
#include "gui/models/frames/task_frame_models.h"

#include "classlib/runtime/error_text.h"
#include "framework/accounts/user_account.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"

namespace qx {

namespace {

// Indexed by the numeric value of TTaskResultPage, so the order must match that enum.
constexpr const char* kTaskResultPageCaptions[kTaskResultPageCount] = {"Results", "Exceptions",
                                                                       "Warnings", "Notes", "Log"};

// Gives an empty name when there is no context or no account.
AnsiString CurrentContextUserName() {
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  return account ? account->GetUserName() : AnsiString();
}

TTaskNoteSources& DefaultTaskNoteSources() {
  static TTaskNoteSources sources;
  return sources;
}

}  // namespace

// Reaches only models built afterwards, because each one copies the sources it needs in its
// constructor.
void SetDefaultTaskNoteSources(TTaskNoteSources sources) {
  DefaultTaskNoteSources() = std::move(sources);
}

const char* TaskResultPageCaption(TTaskResultPage page) noexcept {
  return kTaskResultPageCaptions[size_t(page)];
}

// CR, LF and CR LF each end one line, so "a<CR><LF>b<LF>" gives "a" and "b": a final break adds no
// empty line, but two breaks in a row do.
std::vector<AnsiString> TextLines(const AnsiString& text) {
  std::vector<AnsiString> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == AnsiString::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

TTaskResultTexts ReadTaskTexts(IqxTask& task) {
  TTaskResultTexts texts;
  AnsiString exceptions = task.GetExceptions();
  // "|" separates exceptions in the task's text; as CR, each one starts a line of its own.
  for (char& c : exceptions)
    if (c == '|') c = '\r';
  auto set = [&texts](TTaskResultPage page, AnsiString text) {
    // A page shows once its text has a line, even a blank one, so a lone line break is enough.
    texts.visible[size_t(page)] = !TextLines(text).empty();
    texts.text[size_t(page)] = std::move(text);
  };
  set(TTaskResultPage::Exceptions, zb::MakeReadableErrorMessage(exceptions));
  set(TTaskResultPage::Notes, task.GetNotes());
  set(TTaskResultPage::Log, task.GetLog());
  set(TTaskResultPage::Warnings, task.GetWarnings());
  texts.visible[size_t(TTaskResultPage::Results)] = true;
  // Reads the visibility set above, so the Exceptions page must be filled first.
  texts.active = texts.Visible(TTaskResultPage::Exceptions) ? TTaskResultPage::Exceptions
                                                            : TTaskResultPage::Results;
  return texts;
}

TTaskResultFrameModel::TTaskResultFrameModel(Ref<IqxTask> task, TTaskNoteSources sources)
    : task_(std::move(task)), sources_(std::move(sources)) {
  // Each source is settled by itself: the caller's, else the default, else the built-in one.
  // Afterwards all three can be called, which NoteLine, AddNote and PrintedLines rely on without
  // checking.
  const TTaskNoteSources& defaults = DefaultTaskNoteSources();
  if (!sources_.userName) sources_.userName = defaults.userName;
  if (!sources_.now) sources_.now = defaults.now;
  if (!sources_.taskQueue) sources_.taskQueue = defaults.taskQueue;
  if (!sources_.userName) sources_.userName = CurrentContextUserName;
  if (!sources_.now) sources_.now = [] { return zb::Now(); };
  if (!sources_.taskQueue) sources_.taskQueue = [] { return MainboardTaskQueue(); };
  LoadTaskTexts();
}

void TTaskResultFrameModel::LoadTaskTexts() { texts_ = ReadTaskTexts(*task_); }

AnsiString TTaskResultFrameModel::NoteLine(const AnsiString& message) const {
  return sources_.userName() + " " + zb::DateTimeToStr(sources_.now()) + " : " + message;
}

AnsiString TTaskResultFrameModel::AddNote(const AnsiString& message) {
  AnsiString line = NoteLine(message);
  Ref<IqxTaskQueue> queue = sources_.taskQueue();
  zb::ZbAssert(bool(queue));
  // The queue comes first: if this call throws, the task and the page text stay unchanged. It
  // receives the whole notes text, so that must be built before the task gets the new line.
  queue->ModifyTaskProperty(task_->GetID(), "Notes", zb::Variant(task_->GetNotes() + "\r" + line));
  task_->AddNote(line);
  AnsiString& notes = texts_.text[size_t(TTaskResultPage::Notes)];
  // The first note takes no leading CR, which TextLines would show as a blank line.
  notes += notes.empty() ? line : "\r" + line;
  texts_.visible[size_t(TTaskResultPage::Notes)] = true;
  return line;
}

std::vector<AnsiString> TTaskResultFrameModel::PrintedLines(
    const std::vector<AnsiString>& pageLines) const {
  // Five heading lines, the last one blank, come before the page's own.
  std::vector<AnsiString> lines{task_->GetTaskType(), task_->GetCaption(), task_->GetStatus(),
                                "Printed on " + zb::DateTimeToStr(sources_.now()), ""};
  lines.insert(lines.end(), pageLines.begin(), pageLines.end());
  return lines;
}

AnsiString TTaskResultFrameModel::MailSubject() const { return task_->GetCaption(); }

AnsiString TTaskResultFrameModel::MailBody(const std::vector<AnsiString>& pageLines) {
  AnsiString body;
  // The break goes before every line but the first, so the body does not end in one.
  for (size_t i = 0; i < pageLines.size(); ++i) body += (i ? "\r\n" : "") + pageLines[i];
  return body;
}

// Gives false for every number, whatever the flag held before.
void TTaskResultFrameModel::QueryResultFlag(int32_t, bool& flag) const { flag = false; }

}  // namespace qx
