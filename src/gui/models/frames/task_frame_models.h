#pragma once
// What the task frames show and do, without a toolkit. A task type is seen through two
// frames: a parameter frame that loads the task's parameters into controls and writes the
// user's choices back (ApplyParams), and a result frame that shows what the finished task
// produced on the pages "Results", "Exceptions", "Warnings", "Notes" and "Log". The Qt
// frames (gui/frames/) hold these models; a task type's own frame models may derive from
// them.
//
// Threads: main (user-interface) thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "classlib/util/date_utils.h"
#include "framework/services/common_interfaces.h"
#include "framework/values/task_interfaces.h"

namespace qx {

// The pages of a result frame, in their order.
enum class TTaskResultPage : uint8_t { Results, Exceptions, Warnings, Notes, Log };
inline constexpr int kTaskResultPageCount = 5;
// "Results", "Exceptions", "Warnings", "Notes", "Log".
const char* TaskResultPageCaption(TTaskResultPage page) noexcept;

// The texts of the four text pages, which pages show and which is active. Texts hold
// their lines separated by CR (as the task keeps them); a page shows when its text has at
// least one line (is not empty). Results always shows.
struct TTaskResultTexts {
  std::array<AnsiString, kTaskResultPageCount> text;  // Results: always ""
  std::array<bool, kTaskResultPageCount> visible{};
  TTaskResultPage active = TTaskResultPage::Results;

  const AnsiString& Text(TTaskResultPage page) const { return text[size_t(page)]; }
  bool Visible(TTaskResultPage page) const { return visible[size_t(page)]; }
};

// Exceptions: the exception text with every "|" as CR, made readable (time markers as
// "TimeStamp" lines, detail markers as line breaks); Exceptions is active when it shows,
// otherwise Results. Notes, Log and Warnings as the task holds them.
TTaskResultTexts ReadTaskTexts(IqxTask& task);

// Where a note's parts come from. Empty members take the process's own: the current
// context's user name, zb::Now, the mainboard's task queue.
struct TTaskNoteSources {
  std::function<AnsiString()> userName;
  std::function<TDateTime()> now;
  std::function<Ref<IqxTaskQueue>()> taskQueue;
};

// The parameter frame's state: the task (held for the frame's life) and the modified
// flag. ApplyParams of a subclass writes its values into the task and refuses invalid
// input by raising an exception with a message (the task is then not changed further);
// the base only clears the flag.
class TTaskParamFrameModel {
 public:
  explicit TTaskParamFrameModel(Ref<IqxTask> task) : task_(std::move(task)) {}
  virtual ~TTaskParamFrameModel() = default;
  TTaskParamFrameModel(const TTaskParamFrameModel&) = delete;
  TTaskParamFrameModel& operator=(const TTaskParamFrameModel&) = delete;

  const Ref<IqxTask>& Task() const { return task_; }
  virtual void SetModified(bool value) { modified_ = value; }
  virtual bool GetModified() const { return modified_; }
  virtual void ApplyParams() { modified_ = false; }

 private:
  Ref<IqxTask> task_;
  bool modified_ = false;
};

// The result frame's state: the task (held for the frame's life) and its texts as read
// when the frame opened; only AddNote changes them afterwards.
class TTaskResultFrameModel {
 public:
  explicit TTaskResultFrameModel(Ref<IqxTask> task, TTaskNoteSources sources = {});
  virtual ~TTaskResultFrameModel() = default;
  TTaskResultFrameModel(const TTaskResultFrameModel&) = delete;
  TTaskResultFrameModel& operator=(const TTaskResultFrameModel&) = delete;

  const Ref<IqxTask>& Task() const { return task_; }
  const TTaskResultTexts& Texts() const { return texts_; }
  // Reads the texts again (after a subclass changed the task's texts).
  void LoadTaskTexts();

  // user name, blank, date and time, " : ", message.
  AnsiString NoteLine(const AnsiString& message) const;
  // Sends the task's notes, CR and the note line to the queue as the task's "Notes"; then
  // appends the note line to the local task and to the Notes page, which shows. A failing
  // queue raises before anything local changes. Returns the note line.
  AnsiString AddNote(const AnsiString& message);

  // The lines a page prints: the task's type name, its caption, its status, "Printed on "
  // and the date and time, an empty line, then the page's lines.
  std::vector<AnsiString> PrintedLines(const std::vector<AnsiString>& pageLines) const;
  // The mail of "Send through Email": the task's caption as subject, the page's text
  // (lines joined with CR LF) as body.
  AnsiString MailSubject() const;

  // Always false; no frame gives it a meaning.
  virtual void QueryResultFlag(int32_t arg, bool& flag) const;

 private:
  Ref<IqxTask> task_;
  TTaskNoteSources sources_;
  TTaskResultTexts texts_;
};

// A text (lines separated by CR LF, CR or LF) as its lines; "" has none.
std::vector<AnsiString> TextLines(const AnsiString& text);

}  // namespace qx
