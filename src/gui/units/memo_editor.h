#pragma once
// The large memo editor: "Edit Text" (or "View Text" for a read-only memo), 640 x 480, a
// memo with both scroll bars and without its own large-editor item, OK (default) and
// Cancel.
//
// Threads: main (user-interface) thread only.

#include <QtWidgets/QDialog>

#include "gui/controls/qx_controls.h"

namespace qx {

class TMemoEditor : public QDialog {
 public:
  explicit TMemoEditor(QWidget* parent = nullptr);
  ~TMemoEditor() override;
  TqxMemo& Memo() const { return *memo_; }
  // The text, with line breaks as CR LF.
  AnsiString Text() const;
  void SetText(const AnsiString& text);
  void SetReadOnly(bool readOnly);

 private:
  zb::Ref<zb::TComponent> owner_;
  zb::Ref<TqxMemo> memo_;
};

// The text of a memo's editor with line breaks as CR LF.
AnsiString MemoEditorText(const zb::TZBMemo& memo);

}  // namespace qx
