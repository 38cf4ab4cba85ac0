#include "gui/units/memo_units.h"

#include <QtGui/QKeySequence>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "classlib/ui/send_mail.h"
#include "classlib/util/text_utils.h"
#include "data/utils/message_dialog.h"
#include "gui/units/memo_editor.h"
#include "gui/units/spell_checker.h"
#include "widgets/db_controls.h"

namespace qx {

namespace {

QAction* MemoUnitItem(QMenu& menu, const char* name) {
  for (QAction* a : menu.actions())
    if (a->objectName() == QLatin1String(name)) return a;
  return nullptr;
}

// The hourglass while a long step runs, restored on every way out.
class MemoUnitsWaitCursor {
 public:
  MemoUnitsWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~MemoUnitsWaitCursor() { QApplication::restoreOverrideCursor(); }
  MemoUnitsWaitCursor(const MemoUnitsWaitCursor&) = delete;
  MemoUnitsWaitCursor& operator=(const MemoUnitsWaitCursor&) = delete;
};

}  // namespace

bool MemoReadOnly(zb::TZBMemo& memo) {
  if (memo.ReadOnly()) return true;
  const zb::TPropInfo* prop = zb::GetPropInfo(memo, "SecurityRO");
  return prop && zb::GetOrdProp(memo, *prop) != 0;
}

AnsiString MemoEditorText(const zb::TZBMemo& memo) {
  if (!memo.Editor()) return {};
  return zb::ToCrLf(zb::FromQString(memo.Editor()->toPlainText()));
}

bool SetMemoTextFromUnit(zb::TZBMemo& memo, const AnsiString& text) {
  if (!memo.Editor()) return false;
  if (auto* db = dynamic_cast<zb::TZBDBMemo*>(&memo)) {
    zb::TZBFieldDataLink& link = db->DataLink();
    if (link.Active() && link.Field()) {
      link.Edit();
      if (!link.Editing()) return false;
    }
  }
  AnsiString plain;
  plain.reserve(text.size());
  for (char c : text)
    if (c != '\r') plain += c;
  memo.Editor()->setPlainText(zb::ToQString(plain));
  return true;
}

void AddSpellCheckMenuItem(bool enabled, zb::TZBMemo& memo, QMenu& menu) {
  QAction* item = MemoUnitItem(menu, "qxCheckSpelling");
  if (!enabled) {
    if (item) menu.removeAction(item);
    return;
  }
  if (!item) {
    item = menu.addAction(QStringLiteral("Check &Spelling"));
    item->setObjectName(QStringLiteral("qxCheckSpelling"));
    item->setShortcut(QKeySequence(Qt::Key_F7));
    zb::Ref<zb::TZBMemo> target(&memo);
    QObject::connect(item, &QAction::triggered, &menu, [target] { CheckMemoSpelling(*target); });
  }
  bool hasLines = memo.Editor() && !memo.Editor()->document()->isEmpty();
  item->setEnabled(!MemoReadOnly(memo) && TSpellChecker::Instance().Available() && hasLines);
}

void AddMemoEditorMenuItem(bool enabled, zb::TZBMemo& memo, QMenu& menu) {
  QAction* item = MemoUnitItem(menu, "qxEditMemo");
  if (!enabled) {
    if (item) menu.removeAction(item);
    return;
  }
  if (!item) {
    item = menu.addAction(QString());
    item->setObjectName(QStringLiteral("qxEditMemo"));
    zb::Ref<zb::TZBMemo> target(&memo);
    QObject::connect(item, &QAction::triggered, &menu,
                     [target] { EditMemoInLargeWindow(*target); });
  }
  item->setText(QString::fromLatin1(MemoEditorItemCaption(MemoReadOnly(memo))));
  item->setEnabled(true);
}

void CheckMemoSpelling(zb::TZBMemo& memo) {
  if (MemoReadOnly(memo) || !memo.Editor()) return;
  zb::Ref<zb::TZBMemo> keep(&memo);
  AnsiString text = MemoEditorText(memo);
  std::optional<AnsiString> result;
  try {
    MemoUnitsWaitCursor wait;
    result = TSpellChecker::Instance().CheckSpellingOfText(text, memo.Editor());
  } catch (const std::exception& e) {
    QxShowError(e.what());
    return;  // the memo stays as it was
  }
  if (!result || zb::Trim(*result).empty() || *result == text) return;
  SetMemoTextFromUnit(memo, *result);
}

void EditMemoInLargeWindow(zb::TZBMemo& memo) {
  if (!memo.Editor()) return;
  zb::Ref<zb::TZBMemo> keep(&memo);
  bool readOnly = MemoReadOnly(memo);
  TMemoEditor editor(memo.Editor()->window());
  AnsiString text = MemoEditorText(memo);
  editor.SetText(text);
  editor.SetReadOnly(readOnly);
  editor.setWindowTitle(QString::fromLatin1(MemoEditorCaption(readOnly)));
  if (editor.exec() != QDialog::Accepted || readOnly) return;
  AnsiString changed = editor.Text();
  if (changed != text) SetMemoTextFromUnit(memo, changed);
}

// ---- the editor

TMemoEditor::TMemoEditor(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MemoEditor"));
  setWindowTitle(QStringLiteral("Edit Text"));
  resize(640, 480);
  auto* layout = new QVBoxLayout(this);
  owner_ = zb::TComponent::Create<zb::TComponent>(nullptr);
  memo_ = TqxMemo::Make<TqxMemo>(owner_.get(), "Memo", this);
  memo_->SetPopupEditorEnabled(false);
  memo_->Editor()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  memo_->Editor()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  memo_->Editor()->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(memo_->Widget());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

TMemoEditor::~TMemoEditor() = default;

AnsiString TMemoEditor::Text() const { return MemoEditorText(*memo_); }

void TMemoEditor::SetText(const AnsiString& text) {
  AnsiString plain;
  for (char c : text)
    if (c != '\r') plain += c;
  memo_->Editor()->setPlainText(zb::ToQString(plain));
}

void TMemoEditor::SetReadOnly(bool readOnly) { memo_->SetReadOnly(readOnly); }

}  // namespace qx
