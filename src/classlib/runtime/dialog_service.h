#pragma once
// The dialog service: every message box, question, file or folder choice and printer
// choice the program shows goes through the one installed service. The GUI installs its
// own; with none installed (headless programs, services, tests without a fake) a message
// answers the default button its caller names (a confirmation without one: No), queries,
// file, folder and printer choices are cancelled, and every text shown goes to the global
// event log when one is open and to stderr. One process-wide service; callers show dialogs on the
// main thread.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "classlib/object/interfaced_object.h"

namespace zb {

enum class TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons as a set: bit n is the button with the ordinal n.
enum class TMsgDlgBtn : uint8_t {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp
};
using TMsgDlgButtons = uint16_t;
constexpr TMsgDlgButtons MsgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
  TMsgDlgButtons set = 0;
  for (TMsgDlgBtn b : buttons) set = TMsgDlgButtons(set | (1u << unsigned(b)));
  return set;
}

// Modal results.
constexpr int32_t mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                  mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;
// The modal result a button gives (mbHelp: mrNone).
int32_t ModalResultOfButton(TMsgDlgBtn button) noexcept;

struct TzbMessageDialog {
  AnsiString Text;
  TMsgDlgType Kind = TMsgDlgType::mtInformation;
  TMsgDlgButtons Buttons = 0;
  TMsgDlgBtn DefaultButton = TMsgDlgBtn::mbOK;
  bool HasDefault = false;  // false: the first button of the set is the default
  int32_t HelpContext = 0;
  bool ScreenShot = false;  // an error report would carry a screenshot
};

struct TzbFileDialog {
  AnsiString Title;
  AnsiString FileName;  // the starting name
  AnsiString Filter;    // "Text files|*.txt|All files|*"
  AnsiString InitialFolder;
  bool OverwritePrompt = false;  // save: ask before replacing an existing file
};

struct TzbPrintDialog {
  AnsiString Title;
  std::vector<AnsiString> Printers;  // the installed printers, in the system's order
  AnsiString Printer;                // the one chosen first; on OK, the user's choice
};

class IzbDialogService : public virtual IInterface {
 public:
  ZB_IID("{3A0F0C77-6C3B-4E63-9B6E-0E5F7B8C41D2}");
  // The modal result of the button pressed.
  virtual int32_t MessageDialog(const TzbMessageDialog& dialog) = 0;
  // True for Yes.
  virtual bool Confirmation(const AnsiString& text, bool defaultYes) = 0;
  // True when confirmed; `value` holds the text entered.
  virtual bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                          bool masked) = 0;
  // True when confirmed; `dialog.FileName` holds the name chosen.
  virtual bool OpenFile(TzbFileDialog& dialog) = 0;
  virtual bool SaveFile(TzbFileDialog& dialog) = 0;
  // True when confirmed; `folder` holds the folder chosen.
  virtual bool SelectFolder(const AnsiString& caption, AnsiString& folder) = 0;
  // True when confirmed; `dialog.Printer` holds the printer chosen.
  virtual bool PrintDialog(TzbPrintDialog& dialog) = 0;
  // A modal window opens or closes (the GUI keeps its windows' state).
  virtual void BeginModal() = 0;
  virtual void EndModal() = 0;
};

// The installed service, or the headless one (never null).
Ref<IzbDialogService> DialogService();
// Installs a service; null puts the headless one back.
void SetDialogService(const Ref<IzbDialogService>& service);

// A Yes/No confirmation box; true for Yes.
bool ZBConfirmation(const AnsiString& text);
// A one-line input box with OK and Cancel; true on OK, value holding the text entered. A
// password character other than '\0' masks the input.
bool ZBInputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                  char passwordChar = '\0');

}  // namespace zb
