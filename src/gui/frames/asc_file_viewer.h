#pragma once
// The text-file frame that result frames embed: the lines a task produced, read-only with
// both scroll bars and no word wrap, and "Save" to write them to a file. The last file
// name is kept in the per-user setting RegistryKeyName + "\FileName" (the mainboard's
// per-user settings). OnSaveLines, when set, replaces the plain writing of the lines.
//
// Threads: main (user-interface) thread only.

#include <QtWidgets/QFrame>
#include <functional>
#include <vector>

#include "classlib/object/string_list.h"
#include "classlib/runtime/settings.h"
#include "classlib/stream/dual_stream.h"
#include "gui/controls/qx_controls.h"
#include "widgets/zb_controls.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

class TAscFileViewer : public zb::TZBPlainControl {
  ZB_RTTI(TAscFileViewer, zb::TZBPlainControl)
 public:
  using TSaveLinesEvent =
      std::function<void(const std::vector<AnsiString>& lines, const AnsiString& fileName)>;

  // Owned by `owner`, filling `parent`, showing the stream's text (none: empty).
  static Ref<TAscFileViewer> CreateFromStream(zb::TComponent* owner, zb::IQxDualStream* stream,
                                              QWidget* parent);
  static Ref<TAscFileViewer> CreateFromLines(zb::TComponent* owner,
                                             const std::vector<AnsiString>* lines, QWidget* parent);

  // Nothing for null; else the whole stream from position 0.
  void LoadFromStream(zb::IQxDualStream* stream);
  // Nothing for null; else a copy of the lines.
  void LoadFromLines(const std::vector<AnsiString>* lines);
  const std::vector<AnsiString>& Lines() const { return lines_; }

  // The settings key of the last file name ("" unless a host sets it).
  const AnsiString& RegistryKeyName() const { return registryKeyName_; }
  void SetRegistryKeyName(const AnsiString& name);
  // RegistryKeyName + "\FileName".
  AnsiString FileNameSetting() const;
  // The save dialog's starting name.
  const AnsiString& SaveDialogFileName() const { return saveFileName_; }

  void SetOnSaveLines(TSaveLinesEvent handler) { onSaveLines_ = std::move(handler); }
  // "Save": the save dialog (through the dialog service), then SaveToFile when confirmed.
  void SaveAs();
  // OnSaveLines, or the lines as text (CR LF after each); then remembers the name.
  void SaveToFile(const AnsiString& fileName);

  // The per-user settings the name is kept in; empty: the mainboard's.
  static void SetSettingsSource(std::function<Ref<zb::IzbSettings>()> source);

  QFrame* Frame() const { return static_cast<QFrame*>(Widget()); }
  TqxRichEdit* Memo() const { return memo_.get(); }
  TqxBitBtn* SaveButton() const { return bSave_.get(); }

  TAscFileViewer() = default;  // for Construct only

 protected:
  void CreateWidget(QWidget* parent) override;

 private:
  static Ref<TAscFileViewer> CreateEmpty(zb::TComponent* owner, QWidget* parent);
  void ShowLines();
  std::vector<AnsiString> lines_;
  AnsiString registryKeyName_;
  AnsiString saveFileName_;
  TSaveLinesEvent onSaveLines_;
  Ref<TqxRichEdit> memo_;
  Ref<TqxBitBtn> bSave_;
  Ref<zb::TZBPanel> panel_;
};

}  // namespace qx
