// Screenshots of the product controls in each security state, the tips dialog and the
// large memo editor.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <filesystem>

#include "gui/controls/qx_controls.h"
#include "gui/units/memo_editor.h"
#include "gui/units/tip_of_the_day.h"
#include "support/gui/product_controls_form.h"
#include "support/gui/window_screenshot.h"
#include "support/widgets/qt_test_app.h"

namespace qx {
namespace {

// One column per state: "Y" allows, "R" makes data read-only (SecurityRO), "N" disables.
TEST(Screenshot, ProductControlsInEachSecurityState) {
  test::ProductControlsForm form;
  form.window->setWindowTitle("Product controls: Y, R, N");
  auto* grid = new QGridLayout();
  form.layout->addLayout(grid);
  const char* states[] = {"Y", "R", "N"};
  // Each pass builds a full set of controls for one state; the column index decides both the place
  // in the grid and the state applied at the end of the pass.
  for (int col = 0; col < 3; ++col) {
    auto* head =
        new QLabel(QStringLiteral("State ") + QLatin1String(states[col]), form.window.get());
    grid->addWidget(head, 0, col);
    // The index goes into every component name, so the three sets under one owner stay distinct:
    // editName0, editName1, editName2.
    std::string n = std::to_string(col);
    auto label =
        zb::TZBControl::Make<TqxLabel>(form.owner.get(), "lablName" + n, form.window.get());
    label->SetCaption("~Employee name");
    auto edit =
        zb::TZBControl::Make<TqxDBEdit>(form.owner.get(), "editName" + n, form.window.get());
    edit->SetDataSource(form.source.get());
    edit->SetDataField("NAME");
    auto memo =
        zb::TZBControl::Make<TQxDBMemo>(form.owner.get(), "memoNotes" + n, form.window.get());
    memo->SetDataSource(form.source.get());
    memo->SetDataField("NOTES");
    // Caps the memo so that its row does not take up the spare height of the layout.
    memo->Widget()->setMaximumHeight(60);
    auto date = zb::TZBControl::Make<TqxDBDateTimePicker>(form.owner.get(), "dateHired" + n,
                                                          form.window.get());
    date->SetDataSource(form.source.get());
    date->SetDataField("HIRED");
    auto combo =
        zb::TZBControl::Make<TqxComboBox>(form.owner.get(), "cbCity" + n, form.window.get());
    combo->AddItem("Boston");
    combo->SetItemIndex(0);
    auto check =
        zb::TZBControl::Make<TqxCheckBox>(form.owner.get(), "chkActive" + n, form.window.get());
    check->CheckBox()->setText("Active");
    check->SetChecked(true);
    auto group =
        zb::TZBControl::Make<TqxRadioGroup>(form.owner.get(), "rgStatus" + n, form.window.get());
    group->SetCaption("~Status");
    group->AddItem("Active");
    group->AddItem("Inactive");
    group->SetItemIndex(0);
    auto button =
        zb::TZBControl::Make<TqxBitBtn>(form.owner.get(), "btnSave" + n, form.window.get());
    button->SetCaption("Save");
    // Row 0 holds the state heading, so the controls start at row 1 and run down to the button in
    // row 8. The list order is the same on each pass, which lines up the same control across the
    // three columns.
    int row = 1;
    for (QWidget* w : {label->Widget(), edit->Widget(), memo->Widget(), date->Widget(),
                       combo->Widget(), check->Widget(), group->Widget(), button->Widget()})
      grid->addWidget(w, row++, col);
    if (col == 1) {
      // The property is set by its published name, so one loop serves seven different classes. The
      // list type is spelled out because pointers to different classes would not deduce to a
      // common one. The label is left out and looks the same in every column.
      for (auto* c :
           std::initializer_list<zb::TComponent*>{edit.get(), memo.get(), date.get(), combo.get(),
                                                  check.get(), group.get(), button.get()})
        zb::SetPropValue(*c, "SecurityRO", zb::Variant(true));
    } else if (col == 2) {
      // This state is made by disabling the Qt widgets directly, not through a security property;
      // the label stays enabled here too.
      for (QWidget* w : {edit->Widget(), memo->Widget(), date->Widget(), combo->Widget(),
                         check->Widget(), group->Widget(), button->Widget()})
        w->setEnabled(false);
    }
    // Disabling a line edit does not touch its read-only flag, so only the middle column may
    // report true, and the "N" column must report false although it takes no input.
    EXPECT_EQ(edit->LineEdit()->isReadOnly(), col == 1);
  }
  form.window->resize(620, 480);
  test::SaveGuiScreenshot(*form.window, "product_controls_security_states");
}

TEST(Screenshot, TipOfTheDay) {
  // Qt needs its application object before the first widget is constructed, so this comes ahead of
  // the dialog.
  zb::test::TestApplication();
  std::filesystem::path file = std::filesystem::temp_directory_path() /
                               ("qx-g3b-screens-" + std::to_string(::getpid()) + ".ini");
  {
    // The settings go to a file in the temp directory named after the process id, so the dialog
    // works without the user's own settings and parallel runs do not share a file.
    TTipSources sources{
        zb::TzbSettingsINI::Create(file.string(), "User"),
        [] {
          return AnsiString(
              "You can open any task of the queue in its own window by double-clicking it.\r\n"
              "Captions in maroon mark the fields you must fill in.");
        },
        1};
    TTipOfTheDay dialog(sources);
    test::SaveGuiScreenshot(dialog, "tip_of_the_day");
    // "You can open" is exactly twelve characters, so the check covers the start of the supplied
    // text and does not depend on how the rest is split or wrapped.
    EXPECT_EQ(dialog.TipLabel()->text().left(12), "You can open");
  }
  // The dialog and its sources ended with the block above, so the file is removed after their last
  // use. A file that was never created is no error here; remove just returns false.
  std::filesystem::remove(file);
}

TEST(Screenshot, MemoEditor) {
  zb::test::TestApplication();
  TMemoEditor editor;
  editor.setWindowTitle("Edit Text");
  editor.SetText(
      "Payroll notes for the first quarter:\r\n- two new hires in March\r\n- the state rate "
      "changed");
  test::SaveGuiScreenshot(editor, "memo_editor");
  // The test sets no size of its own, so this is the size the editor chose for itself.
  EXPECT_EQ(editor.size(), QSize(640, 480));
}

}  // namespace
}  // namespace qx
