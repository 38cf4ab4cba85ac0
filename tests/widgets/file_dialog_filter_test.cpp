// The Qt dialog service's file dialogs offscreen: the product's "name|patterns" filters
// become the dialog's file types, each pattern list shown once.

#include <gtest/gtest.h>

#include <QtWidgets/QFileDialog>

#include "classlib/runtime/dialog_service.h"
#include "support/widgets/qt_test_app.h"
#include "widgets/show_message.h"

namespace {

TEST(QtFileDialogs, FiltersBecomeTheDialogsFileTypes) {
  zb::test::TestApplication();
  zb::InstallQtDialogs(true);
  const struct {
    const char* filter;
    QStringList types;
  } kCases[] = {
      {"SYLK files (*.slk)|*.slk", {"SYLK files (*.slk)"}},
      {"DAT files (*.dat)|*.dat", {"DAT files (*.dat)"}},
      {"Text files|*.txt|All files|*", {"Text files (*.txt)", "All files (*)"}},
      {"Pictures|*.png;*.jpg", {"Pictures (*.png *.jpg)"}},
      // The patterns stand in the name, but not at its end: they are added.
      {"Old (*.old) files|*.old", {"Old (*.old) files (*.old)"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.filter);
    for (bool save : {false, true}) {
      QStringList shown;
      zb::test::OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        shown = dialog->nameFilters();
        dialog->reject();
      });
      zb::TzbFileDialog d;
      d.Filter = c.filter;
      EXPECT_FALSE(save ? zb::DialogService()->SaveFile(d) : zb::DialogService()->OpenFile(d));
      EXPECT_EQ(shown, c.types) << (save ? "save" : "open");
    }
  }
  zb::InstallQtDialogs(false);
}

}  // namespace
