#pragma once
// A dialog service for tests: it writes down every dialog shown (kind and text) and
// answers from a script of answers given in advance, in order. A dialog without a
// scripted answer left answers as the headless service does.

#include <deque>
#include <string>
#include <vector>

#include "classlib/runtime/dialog_service.h"

namespace zb::test {

struct ScriptedDialogAnswer {
  int32_t modalResult = mrNone;  // messages; for the others mrOk confirms, anything else cancels
  std::string text;              // the file or folder chosen, the text entered
};

class TScriptedDialogs : public TInterfacedObject, public virtual IzbDialogService {
  ZB_INTERFACES(TInterfacedObject, IzbDialogService)
 public:
  // "message: <text>", "question: <text>", "query: <caption>", "open: <title> [<name>]",
  // "save: <title> [<name>]", "folder: <caption>", "print: <title> [<printer>]", in the
  // order shown. A print dialog answered mrOk takes the answer's text as the printer chosen
  // (empty: the one offered).
  std::vector<std::string> shown;
  std::deque<ScriptedDialogAnswer> answers;
  std::vector<TzbMessageDialog> messages;
  std::vector<TzbFileDialog> fileDialogs;
  std::vector<std::string> folderStarts;  // the folder each folder picker opened at
  std::vector<bool> queriesMasked;        // whether each input query masked its input
  std::vector<TzbPrintDialog> printDialogs;

  void Answer(int32_t modalResult, std::string text = {}) {
    answers.push_back({modalResult, std::move(text)});
  }

  int32_t MessageDialog(const TzbMessageDialog& dialog) override;
  bool Confirmation(const AnsiString& text, bool defaultYes) override;
  bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                  bool masked) override;
  bool OpenFile(TzbFileDialog& dialog) override;
  bool SaveFile(TzbFileDialog& dialog) override;
  bool SelectFolder(const AnsiString& caption, AnsiString& folder) override;
  bool PrintDialog(TzbPrintDialog& dialog) override;
  void BeginModal() override {}
  void EndModal() override {}

 private:
  bool NextAnswer(ScriptedDialogAnswer& answer);
  bool FileChoice(const char* kind, TzbFileDialog& dialog);
};

// Installs a fresh scripted service for a scope and puts the headless one back after.
class ScopedScriptedDialogs {
 public:
  ScopedScriptedDialogs() : dialogs(Construct<TScriptedDialogs>()) { SetDialogService(dialogs); }
  ~ScopedScriptedDialogs() { SetDialogService(nullptr); }
  ScopedScriptedDialogs(const ScopedScriptedDialogs&) = delete;
  ScopedScriptedDialogs& operator=(const ScopedScriptedDialogs&) = delete;
  TScriptedDialogs* operator->() const { return dialogs.get(); }
  Ref<TScriptedDialogs> dialogs;
};

}  // namespace zb::test
