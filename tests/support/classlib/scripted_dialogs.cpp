/*
 * Answers dialogs from a queue in place of a user. Each dialog method first records what it was
 * asked, then takes at most one answer from the front, so a test must queue its answers in the
 * order the dialogs appear. In-out arguments are recorded before they change, so the lists hold
 * what was offered. With the queue empty, messages and confirmations fall back to a default, while
 * the others count as cancelled and leave their arguments alone.
 */
#include "support/classlib/scripted_dialogs.h"

namespace zb::test {

bool TScriptedDialogs::NextAnswer(ScriptedDialogAnswer& answer) {
  if (answers.empty()) return false;
  answer = answers.front();
  answers.pop_front();
  return true;
}

int32_t TScriptedDialogs::MessageDialog(const TzbMessageDialog& dialog) {
  shown.push_back("message: " + dialog.Text);
  messages.push_back(dialog);
  ScriptedDialogAnswer a;
  if (NextAnswer(a)) return a.modalResult;
  if (dialog.HasDefault) return ModalResultOfButton(dialog.DefaultButton);
  // Without a default the lowest button set in the mask wins: with bits 1 and 2 set, bit 0 fails
  // the test and bit 1 gives the answer. An empty mask ends in mrNone.
  for (unsigned b = 0; b <= unsigned(TMsgDlgBtn::mbHelp); ++b)
    if (dialog.Buttons & (1u << b)) return ModalResultOfButton(TMsgDlgBtn(b));
  return mrNone;
}

bool TScriptedDialogs::Confirmation(const AnsiString& text, bool defaultYes) {
  shown.push_back("question: " + text);
  ScriptedDialogAnswer a;
  if (NextAnswer(a)) return a.modalResult == mrYes || a.modalResult == mrOk;
  return defaultYes;
}

bool TScriptedDialogs::InputQuery(const AnsiString& caption, const AnsiString&, AnsiString& value,
                                  bool masked) {
  shown.push_back("query: " + caption);
  queriesMasked.push_back(masked);
  ScriptedDialogAnswer a;
  // A cancelling answer is used up all the same, and its text is dropped.
  if (!NextAnswer(a) || a.modalResult != mrOk) return false;
  value = a.text;
  return true;
}

bool TScriptedDialogs::FileChoice(const char* kind, TzbFileDialog& dialog) {
  // The parentheses join the title first, because two plain C strings cannot be added.
  shown.push_back(kind + (": " + dialog.Title) + " [" + dialog.FileName + "]");
  fileDialogs.push_back(dialog);
  ScriptedDialogAnswer a;
  if (!NextAnswer(a) || a.modalResult != mrOk) return false;
  dialog.FileName = a.text;
  return true;
}

bool TScriptedDialogs::OpenFile(TzbFileDialog& dialog) { return FileChoice("open", dialog); }

bool TScriptedDialogs::SaveFile(TzbFileDialog& dialog) { return FileChoice("save", dialog); }

bool TScriptedDialogs::SelectFolder(const AnsiString& caption, AnsiString& folder) {
  shown.push_back("folder: " + caption);
  folderStarts.push_back(folder);
  ScriptedDialogAnswer a;
  if (!NextAnswer(a) || a.modalResult != mrOk) return false;
  folder = a.text;
  return true;
}

bool TScriptedDialogs::PrintDialog(TzbPrintDialog& dialog) {
  shown.push_back("print: " + dialog.Title + " [" + dialog.Printer + "]");
  printDialogs.push_back(dialog);
  ScriptedDialogAnswer a;
  if (!NextAnswer(a) || a.modalResult != mrOk) return false;
  if (!a.text.empty()) dialog.Printer = a.text;
  return true;
}

}  // namespace zb::test
