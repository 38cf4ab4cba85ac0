// The small units offscreen: the memo items (spell check with hunspell, the large
// editor), the tips dialog, the logo and the dataset explorer.

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTableWidget>

#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"
#include "gui/units/dataset_explorer.h"
#include "gui/units/logo.h"
#include "gui/units/memo_editor.h"
#include "gui/units/memo_units.h"
#include "gui/units/spell_checker.h"
#include "gui/units/tip_of_the_day.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/classlib/temp_ini_settings.h"
#include "support/gui/product_controls_form.h"
#include "support/widgets/qt_test_app.h"

namespace qx {
namespace {

using test::ProductControlsForm;

// Matches the object name, which does not depend on the caption. The memo's editor item changes
// its caption with the read-only state, so the tests find it by name. The search covers the menu's
// own actions, not those of submenus, and gives nullptr when no name matches.
QAction* SmallUnitsItem(QMenu& menu, const char* name) {
  for (QAction* a : menu.actions())
    if (a->objectName() == QLatin1String(name)) return a;
  return nullptr;
}

// The text must match exactly, including the ampersand that marks the accelerator: "Select &all"
// is found, "Select all" is not.
QAction* SmallUnitsItemByText(QMenu& menu, const char* text) {
  for (QAction* a : menu.actions())
    if (a->text() == QLatin1String(text)) return a;
  return nullptr;
}

// The spell checker on the installed dictionary, or on a folder without one.
class SpellCheckerScope {
 public:
  // The checker is one instance for the whole program, so the choice made here holds for whatever
  // runs until the scope ends.
  explicit SpellCheckerScope(bool withDictionary) {
    if (withDictionary)
      TSpellChecker::Instance().SetDictionary("/usr/share/hunspell", "en_US");
    else
      TSpellChecker::Instance().SetDictionary("/nonexistent-dictionaries", "en_US");
  }
  ~SpellCheckerScope() {
    // Goes back to the installed dictionary whichever folder the constructor chose, so a test that
    // ran without one does not affect the next.
    TSpellChecker::Instance().SetDictionary("/usr/share/hunspell", "en_US");
    // A decision handler may be a lambda over a test's local variables, so it must not stay
    // installed after that test.
    TSpellChecker::Instance().SetDecide(nullptr);
  }
};

// The first row is the one with the spelling item enabled. The other four each change a single
// flag from it, so a failing row names the condition that was ignored.
TEST(SmallUnitsGui, SpellItemOffWithoutDictionaryOrOnAReadOnlyMemo) {
  ProductControlsForm form;
  auto memo = form.Make<TqxMemo>("memo");
  memo->Editor()->setPlainText("Some text");
  struct Case {
    bool dictionary, readOnly, securityRO, empty, enabled;
  } cases[] = {
      {true, false, false, false, true}, {false, false, false, false, false},
      {true, true, false, false, false}, {true, false, true, false, false},
      {true, false, false, true, false},
  };
  for (const Case& c : cases) {
    SpellCheckerScope scope(c.dictionary);
    memo->SetReadOnly(c.readOnly);
    memo->SetSecurityRO(c.securityRO);
    // Setting the text from code works on a read-only Qt editor too, so the order of these setters
    // does not matter to the text.
    memo->Editor()->setPlainText(c.empty ? "" : "Some text");
    // A new menu for each row, so that the lookups find the items built for this row's state and
    // not those of the row before.
    QMenu menu;
    memo->BuildPopupMenu(menu);
    QAction* spell = SmallUnitsItem(menu, "qxCheckSpelling");
    ASSERT_NE(spell, nullptr);
    EXPECT_EQ(spell->text(), "Check &Spelling");
    EXPECT_EQ(spell->shortcut(), QKeySequence(Qt::Key_F7));
    EXPECT_EQ(spell->isEnabled(), c.enabled)
        << c.dictionary << c.readOnly << c.securityRO << c.empty;
    QAction* editor = SmallUnitsItem(menu, "qxEditMemo");
    ASSERT_NE(editor, nullptr);
    // The caption follows the two read-only flags alone. A missing dictionary or an empty text
    // disables spelling but still offers "Edit in large window".
    EXPECT_EQ(editor->text(),
              (c.readOnly || c.securityRO) ? "View in large window" : "Edit in large window");
  }
  memo->SetReadOnly(false);
  memo->SetSecurityRO(false);
  // Switched off, the items are not in the menu.
  memo->SetSpellcheckEnabled(false);
  memo->SetPopupEditorEnabled(false);
  QMenu menu;
  memo->BuildPopupMenu(menu);
  EXPECT_EQ(SmallUnitsItem(menu, "qxCheckSpelling"), nullptr);
  EXPECT_EQ(SmallUnitsItem(menu, "qxEditMemo"), nullptr);
  // The ordinary edit command is still present, so the two null lookups above mean omitted items
  // and not an empty menu.
  EXPECT_NE(SmallUnitsItemByText(menu, "Select &all"), nullptr);
}

TEST(SmallUnitsGui, SpellCheckCorrectsADataMemoThroughItsRecord) {
  SpellCheckerScope scope(true);
  // Stops the test here with a readable reason, since the suggestions and corrections below need a
  // real dictionary.
  ASSERT_TRUE(TSpellChecker::Instance().Available()) << "hunspell-en-us must be installed";
  EXPECT_TRUE(TSpellChecker::Instance().Correct("house"));
  EXPECT_FALSE(TSpellChecker::Instance().Correct("hosue"));
  std::vector<AnsiString> suggestions = TSpellChecker::Instance().Suggest("hosue");
  ASSERT_FALSE(suggestions.empty());
  EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "house"), suggestions.end());

  ProductControlsForm form;
  auto memo = form.Make<TQxDBMemo>("memo", "NOTES");
  memo->Editor()->setPlainText("The hosue is red");
  // Posting first puts the record back in browse state, so the edit state seen after the check can
  // come only from the correction.
  form.people->Post();
  std::vector<AnsiString> asked;
  // Called with a misspelt word, it takes the first suggestion. The search above accepts "house"
  // at any position, but the corrected text below needs it to be at the front.
  TSpellChecker::Instance().SetDecide([&](const AnsiString&, size_t, const AnsiString& word) {
    asked.push_back(word);
    return TSpellDecision{TSpellDecision::Change, TSpellChecker::Instance().Suggest(word).front()};
  });
  CheckMemoSpelling(*memo);
  // "The", "is" and "red" are spelt correctly and never reach the handler.
  EXPECT_EQ(asked, std::vector<AnsiString>{"hosue"});
  EXPECT_EQ(memo->Editor()->toPlainText(), "The house is red");
  // The correction opens an edit on the record but does not post it. The field holds the new text
  // for good after the Post below.
  EXPECT_EQ(form.people->State(), zb::TDataSetState::dsEdit);
  form.people->Post();
  EXPECT_EQ(form.people->FieldByName("NOTES")->AsString(), "The house is red");

  // Cancelled: the memo and the record stay.
  TSpellChecker::Instance().SetDecide([](const AnsiString&, size_t, const AnsiString&) {
    return TSpellDecision{TSpellDecision::Cancel, ""};
  });
  memo->Editor()->setPlainText("A hosue");
  form.people->Post();
  CheckMemoSpelling(*memo);
  EXPECT_EQ(memo->Editor()->toPlainText(), "A hosue");
  // Still browsing: a cancelled check does not even open an edit.
  EXPECT_EQ(form.people->State(), zb::TDataSetState::dsBrowse);
}

TEST(SmallUnitsGui, AFailedSpellCheckIsShownAndLeavesTheMemo) {
  SpellCheckerScope scope(false);
  zb::test::ScopedScriptedDialogs dialogs;
  ProductControlsForm form;
  auto memo = form.Make<TqxMemo>("memo");
  memo->Editor()->setPlainText("A hosue");
  CheckMemoSpelling(*memo);
  EXPECT_EQ(memo->Editor()->toPlainText(), "A hosue");
  // The failure is reported through the dialog service and does not leave CheckMemoSpelling as an
  // exception. The scripted service records the text with its kind in front.
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0],
            "message: No spelling dictionary en_US in /nonexistent-dictionaries");
}

TEST(SmallUnitsGui, TheLargeEditorEditsOrOnlyShows) {
  ProductControlsForm form;
  auto memo = form.Make<TqxMemo>("memo");
  memo->Editor()->setPlainText("line one\nline two");
  // The handler must be set before the call that opens the editor, because that call returns only
  // when the modal window closes. It therefore ends with accept or reject.
  zb::test::OnNextModal([](QWidget* modal) {
    auto* editor = dynamic_cast<TMemoEditor*>(modal);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Edit Text");
    EXPECT_EQ(editor->size(), QSize(640, 480));
    // The large editor's own memo does not offer the large window again, so one cannot be opened
    // from inside the other.
    EXPECT_FALSE(editor->Memo().PopupEditorEnabled());
    // The memo was given a bare line feed, but the editor hands its text out with carriage return
    // and line feed.
    EXPECT_EQ(editor->Text(), "line one\r\nline two");
    editor->Memo().Editor()->setPlainText("changed");
    editor->accept();
  });
  EditMemoInLargeWindow(*memo);
  EXPECT_EQ(memo->Editor()->toPlainText(), "changed");

  zb::test::OnNextModal([](QWidget* modal) {
    auto* editor = dynamic_cast<TMemoEditor*>(modal);
    ASSERT_NE(editor, nullptr);
    editor->Memo().Editor()->setPlainText("dropped");
    // Rejecting drops "dropped"; the memo keeps "changed" from the first round.
    editor->reject();
  });
  EditMemoInLargeWindow(*memo);
  EXPECT_EQ(memo->Editor()->toPlainText(), "changed");

  // The security flag alone, without ReadOnly, is enough to turn the editor into a viewer.
  memo->SetSecurityRO(true);
  zb::test::OnNextModal([](QWidget* modal) {
    auto* editor = dynamic_cast<TMemoEditor*>(modal);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "View Text");
    EXPECT_TRUE(editor->Memo().ReadOnly());
    editor->accept();
  });
  EditMemoInLargeWindow(*memo);
  EXPECT_EQ(memo->Editor()->toPlainText(), "changed");
}

TEST(SmallUnitsGui, TipsDialogStartsAgainAtTheFirstTip) {
  zb::test::TestApplication();
  zb::test::TempIniSettings s("qx-g3b-tipsgui");
  // There are three tips and the third is stored as the last one, so the dialog has to wrap round
  // to "First". After "Second" the stored number is 2.
  s.settings->SetInteger("LastTipNbr", 3);
  int reads = 0;
  TTipSources sources{s.settings,
                      [&] {
                        ++reads;
                        return AnsiString("First\r\nSecond\r\nThird");
                      },
                      1};
  TTipOfTheDay dialog(sources);
  EXPECT_EQ(dialog.windowTitle(), "Tip of the Day");
  EXPECT_TRUE(dialog.ShowTipsAtStartup());
  dialog.show();
  EXPECT_EQ(dialog.TipLabel()->text(), "First");
  dialog.ShowNextTip();
  EXPECT_EQ(dialog.TipLabel()->text(), "Second");
  dialog.hide();
  dialog.show();
  EXPECT_EQ(reads, 1);  // loaded once
  dialog.HideTip()->setChecked(true);
  EXPECT_FALSE(dialog.ShowTipsAtStartup());
  // Rejecting the dialog does not lose anything: the tip number and the hide choice are both found
  // in the settings afterwards.
  dialog.reject();
  EXPECT_EQ(s.settings->GetInteger("LastTipNbr"), 2);
  EXPECT_EQ(s.settings->GetString("HideTipOfTheDay"), "Y");
}

Ref<zb::IQxDualStream> SmallUnitsStreamOf(const QByteArray& bytes) {
  Ref<zb::IQxDualStream> stream = zb::TQxDualStreamHolder::CreateInMemory();
  stream->WriteBuffer(bytes.constData(), int32_t(bytes.size()));
  return stream;  // left at its end: the logo reads from the start
}

TEST(SmallUnitsGui, LogoOfOurOwnCentredOnTheWorkPanel) {
  zb::test::TestApplication();
  // The logo is kept for the whole program, so one left by earlier code is removed before the
  // sources change.
  FreeLogo();
  SetLogoSourcesForTest([] {
    TLogoSources s;
    s.byName = "Acme Payroll Bureau";
    return s;
  });
  QWidget window;
  window.resize(900, 700);
  auto* work = new QWidget(&window);
  work->setObjectName(QStringLiteral("MainWorkPanel"));
  work->setGeometry(0, 0, 800, 600);
  // The panel that receives the logo is smaller than the work panel and offset in it. The logo
  // must be centred on the 800 by 600 work panel, not on these 780 by 560.
  auto* inner = new QWidget(work);
  inner->setGeometry(10, 20, 780, 560);
  ShowLogo(inner);
  ASSERT_NE(LogoImage(), nullptr);
  ASSERT_NE(LogoLabel(), nullptr);
  EXPECT_EQ(LogoImage()->parentWidget(), inner);
  EXPECT_EQ(LogoLabel()->text(), "by Acme Payroll Bureau");
  EXPECT_EQ(LogoLabel()->width(), LogoImage()->width());
  // The expected place comes from PlaceLogo itself, given the inner panel's offset and the work
  // panel's size. This checks what ShowLogo feeds into the calculation, not the arithmetic.
  TLogoPlacement p = PlaceLogo(10, 20, 800, 600, LogoImage()->width(), LogoImage()->height(), true,
                               LogoLabel()->height(), LogoSecondImage()->height());
  EXPECT_EQ(LogoImage()->pos(), QPoint(p.imageLeft, p.imageTop));
  EXPECT_EQ(LogoLabel()->pos(), QPoint(p.labelLeft, p.labelTop));
  // Shown on another panel: the same image moves there.
  QLabel* image = LogoImage();
  ShowLogo(work);
  EXPECT_EQ(LogoImage(), image);
  EXPECT_EQ(image->parentWidget(), work);
  // Freed while the panels still exist; otherwise the window would delete the image and label as
  // its children.
  FreeLogo();
  SetLogoSourcesForTest(nullptr);
}

TEST(SmallUnitsGui, BrandPictureShownAloneAndAnotherKindFails) {
  zb::test::TestApplication();
  FreeLogo();
  QImage picture(64, 32, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  QByteArray bmp;
  {
    // The inner block ends the buffer's life, so the bytes are complete before they are used.
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
  }
  AnsiString kind = "bmp";
  // Kind and bytes are captured by reference, and each call makes a new stream. Changing the kind
  // later is therefore enough to alter the next load, which does not meet a stream already read.
  SetLogoSourcesForTest([&] {
    TLogoSources s;
    s.brandPicture = {kind, SmallUnitsStreamOf(bmp)};
    return s;
  });
  QWidget panel;
  panel.resize(400, 300);
  ShowLogo(&panel);
  ASSERT_NE(LogoImage(), nullptr);
  EXPECT_EQ(LogoImage()->pixmap().size(), QSize(64, 32));
  EXPECT_EQ(LogoLabel(), nullptr);
  EXPECT_EQ(LogoImage()->pos(), QPoint(168, 134));  // (400-64)/2, (300-32)/2
  // Without this the next ShowLogo could just move the existing image, as in the test above, and
  // never load the picture again.
  FreeLogo();
  kind = "png";
  // The bytes are still a valid bitmap. The kind name alone makes the load fail, and no half-made
  // image is left behind.
  EXPECT_THROW(ShowLogo(&panel), zb::EAssertionFailed);
  EXPECT_EQ(LogoImage(), nullptr);
  FreeLogo();
  SetLogoSourcesForTest(nullptr);
}

TEST(SmallUnitsGui, DataSetExplorer) {
  ProductControlsForm form;
  ShowDataSetExplorer(nullptr);  // nothing
  // Hidden on purpose: the explorer must show the column and also set the flag on the data set's
  // own field.
  form.people->FieldByName("NOTES")->Visible = false;
  form.people->SetRecNo(2);
  std::unique_ptr<QDialog> explorer(CreateDataSetExplorer(*form.people));
  EXPECT_EQ(explorer->windowTitle(), "DataSetExplorer (People)");
  auto* grid = explorer->findChild<QTableWidget*>();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->columnCount(), 6);  // every field made visible
  EXPECT_TRUE(form.people->FieldByName("NOTES")->Visible);
  EXPECT_EQ(grid->rowCount(), 3);
  // Grid indexes start at 0, so this is the second record and the second column.
  EXPECT_EQ(grid->item(1, 1)->text(), "Mary Jones");
  EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  // Listing the three records must not move the data set: it is still on record 2, where it stood
  // before.
  EXPECT_EQ(form.people->RecNo(), 2);
}

}  // namespace
}  // namespace qx
