#include "gui/units/spell_checker.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <filesystem>
#include <hunspell/hunspell.hxx>

#include "classlib/base/exception.h"
#include "widgets/qt_text.h"

namespace qx {

namespace {
std::string SpellToUtf8(const AnsiString& word) {
  return zb::ToQString(word).toUtf8().toStdString();
}
AnsiString SpellFromUtf8(const std::string& word) {
  return zb::FromQString(QString::fromUtf8(word.c_str()));
}
}  // namespace

TSpellChecker::TSpellChecker() : folder_("/usr/share/hunspell"), language_("en_US") {}
TSpellChecker::~TSpellChecker() = default;

TSpellChecker& TSpellChecker::Instance() {
  static TSpellChecker instance;
  return instance;
}

void TSpellChecker::SetDictionary(const AnsiString& folder, const AnsiString& language) {
  folder_ = folder;
  language_ = language;
  engine_.reset();
}

bool TSpellChecker::Available() const {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::path(folder_) / language_;
  return std::filesystem::is_regular_file(base.string() + ".aff", ec) &&
         std::filesystem::is_regular_file(base.string() + ".dic", ec);
}

void TSpellChecker::Load() {
  if (engine_) return;
  if (!Available()) throw zb::Exception("No spelling dictionary " + language_ + " in " + folder_);
  std::string base = (std::filesystem::path(folder_) / language_).string();
  engine_ = std::make_unique<Hunspell>((base + ".aff").c_str(), (base + ".dic").c_str());
}

bool TSpellChecker::Correct(const AnsiString& word) {
  Load();
  return engine_->spell(SpellToUtf8(word));
}

std::vector<AnsiString> TSpellChecker::Suggest(const AnsiString& word) {
  Load();
  std::vector<AnsiString> out;
  for (const std::string& s : engine_->suggest(SpellToUtf8(word))) out.push_back(SpellFromUtf8(s));
  return out;
}

std::optional<AnsiString> TSpellChecker::CheckSpellingOfText(const AnsiString& text,
                                                             QWidget* parent) {
  Load();
  TSpellDecide decide = decide_;
  if (!decide)
    decide = [this, parent](const AnsiString& current, size_t offset, const AnsiString& word) {
      return AskSpellingDecision(parent, current, offset, word, Suggest(word));
    };
  return CheckSpellingOfWords(
      text, [this](const AnsiString& w) { return Correct(w); }, decide);
}

TSpellDecision AskSpellingDecision(QWidget* parent, const AnsiString& text, size_t offset,
                                   const AnsiString& word,
                                   const std::vector<AnsiString>& suggestions) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("SpellSuggestionDialog"));
  dialog.setWindowTitle(QStringLiteral("Check Spelling"));
  auto* layout = new QVBoxLayout(&dialog);
  // The word in its line of the text.
  size_t lineStart = text.rfind('\n', offset);
  lineStart = lineStart == AnsiString::npos ? 0 : lineStart + 1;
  size_t lineEnd = text.find_first_of("\r\n", offset);
  AnsiString line =
      text.substr(lineStart, (lineEnd == AnsiString::npos ? text.size() : lineEnd) - lineStart);
  auto* context = new QLabel(zb::ToQString(line), &dialog);
  context->setObjectName(QStringLiteral("lablContext"));
  layout->addWidget(
      new QLabel(QStringLiteral("Not in dictionary: ") + zb::ToQString(word), &dialog));
  layout->addWidget(context);
  auto* edit =
      new QLineEdit(zb::ToQString(suggestions.empty() ? word : suggestions.front()), &dialog);
  edit->setObjectName(QStringLiteral("editChangeTo"));
  layout->addWidget(edit);
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("lstSuggestions"));
  for (const AnsiString& s : suggestions) list->addItem(zb::ToQString(s));
  QObject::connect(list, &QListWidget::currentTextChanged, edit, &QLineEdit::setText);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(&dialog);
  TSpellDecision decision;
  decision.kind = TSpellDecision::Cancel;
  struct SpellButton {
    const char* caption;
    const char* name;
    TSpellDecision::Kind kind;
  };
  static constexpr SpellButton kSpellButtons[] = {
      {"&Change", "btnChange", TSpellDecision::Change},
      {"&Ignore", "btnIgnore", TSpellDecision::Ignore},
      {"Ignore &All", "btnIgnoreAll", TSpellDecision::IgnoreAll},
      {"Cancel", "btnCancel", TSpellDecision::Cancel}};
  for (const SpellButton& b : kSpellButtons) {
    QPushButton* button =
        buttons->addButton(QString::fromLatin1(b.caption), QDialogButtonBox::ActionRole);
    button->setObjectName(QString::fromLatin1(b.name));
    QObject::connect(button, &QPushButton::clicked, &dialog,
                     [&dialog, &decision, edit, kind = b.kind] {
                       decision.kind = kind;
                       decision.replacement = zb::FromQString(edit->text());
                       if (kind == TSpellDecision::Cancel)
                         dialog.reject();
                       else
                         dialog.accept();
                     });
  }
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) decision.kind = TSpellDecision::Cancel;
  return decision;
}

}  // namespace qx
