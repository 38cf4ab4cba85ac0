/*
 * Sends each dialog request to one process-wide service held in a mutex-guarded slot. When the
 * slot is empty, a headless service is created that records the text and answers at once without a
 * user. The lock covers only fetching or replacing the service, not the dialog itself, so an open
 * dialog does not block SetDialogService.
 */
#include "classlib/runtime/dialog_service.h"

#include <cstdio>
#include <mutex>

#include "classlib/runtime/log_file.h"

namespace zb {

int32_t ModalResultOfButton(TMsgDlgBtn button) noexcept {
  // Indexed by the button's ordinal, so the order must follow TMsgDlgBtn and not the mr values:
  // mbOK is ordinal 2 and gives mrOk, which is 1. The index is not checked.
  static constexpr int32_t kDialogButtonResults[] = {mrYes,     mrNo,       mrOk,     mrCancel,
                                                     mrAbort,   mrRetry,    mrIgnore, mrAll,
                                                     mrNoToAll, mrYesToAll, mrNone};
  return kDialogButtonResults[size_t(button)];
}

namespace {

// The text goes where a headless program's user can find it.
void RecordHeadlessDialogText(const char* what, const AnsiString& text) {
  if (Ref<ILogFile> log = GlobalLogFile())
    log->AddEvent(3, "Dialog", what + AnsiString(": ") + text, "");
  std::fprintf(stderr, "%s: %s\n", what, text.c_str());
}

class THeadlessDialogService : public TInterfacedObject, public virtual IzbDialogService {
  ZB_INTERFACES(TInterfacedObject, IzbDialogService)
 public:
  int32_t MessageDialog(const TzbMessageDialog& dialog) override {
    RecordHeadlessDialogText("Message", dialog.Text);
    if (dialog.HasDefault) return ModalResultOfButton(dialog.DefaultButton);
    // The lowest ordinal in the set wins: for mbNo and mbCancel the set is 2 + 8 = 10, bit 0 is
    // clear, bit 1 is set, and the answer is mrNo. An empty set falls through to mrNone.
    for (unsigned b = 0; b <= unsigned(TMsgDlgBtn::mbHelp); ++b)
      if (dialog.Buttons & (1u << b)) return ModalResultOfButton(TMsgDlgBtn(b));
    return mrNone;
  }
  bool Confirmation(const AnsiString& text, bool defaultYes) override {
    RecordHeadlessDialogText("Question", text);
    return defaultYes;
  }
  // Only the caption is recorded, and the caller's value stays as it was passed in.
  bool InputQuery(const AnsiString& caption, const AnsiString&, AnsiString&, bool) override {
    RecordHeadlessDialogText("Query", caption);
    return false;
  }
  bool OpenFile(TzbFileDialog& dialog) override {
    RecordHeadlessDialogText("Open file", dialog.Title);
    return false;
  }
  bool SaveFile(TzbFileDialog& dialog) override {
    RecordHeadlessDialogText("Save file", dialog.Title);
    return false;
  }
  bool SelectFolder(const AnsiString& caption, AnsiString&) override {
    RecordHeadlessDialogText("Select folder", caption);
    return false;
  }
  bool PrintDialog(TzbPrintDialog& dialog) override {
    RecordHeadlessDialogText("Print", dialog.Title);
    return false;
  }
  void BeginModal() override {}
  void EndModal() override {}
};

std::mutex& DialogServiceMutex() {
  static std::mutex mutex;
  return mutex;
}

Ref<IzbDialogService>& InstalledDialogService() {
  static Ref<IzbDialogService> service;
  return service;
}

}  // namespace

Ref<IzbDialogService> DialogService() {
  std::lock_guard<std::mutex> guard(DialogServiceMutex());
  Ref<IzbDialogService>& service = InstalledDialogService();
  // Created under the lock, so threads that ask at the same time share one instance.
  if (!service) service = Construct<THeadlessDialogService>();
  return service;
}

void SetDialogService(const Ref<IzbDialogService>& service) {
  std::lock_guard<std::mutex> guard(DialogServiceMutex());
  InstalledDialogService() = service;
}

bool ZBConfirmation(const AnsiString& text) { return DialogService()->Confirmation(text, true); }

bool ZBInputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                  char passwordChar) {
  // Only the fact that a password character was given is passed on, not the character itself.
  return DialogService()->InputQuery(caption, prompt, value, passwordChar != '\0');
}

}  // namespace zb
