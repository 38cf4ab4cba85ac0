// The product's data grid offscreen: read-only by default with its key options, the
// security switch, the column elements with "R" cells, and the layout's key.

#include "gui/controls/qx_db_grid.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QtTest/QTest>
#include <QtWidgets/QTableView>
#include <filesystem>

#include "classlib/component/published.h"
#include "classlib/ui/grid_layout_store.h"
#include "framework/security/security_element_component.h"
#include "platform/registry_store.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/gui/product_controls_form.h"
#include "widgets/grid/dataset_table_model.h"

namespace qx {
namespace {

using test::ProductControlsForm;

// Drives a TqxDBGrid over the form's people dataset and checks it from three sides: key presses
// sent to its Qt view, its published properties, and the security elements that hang on it as
// child components. Each test builds its own ProductControlsForm, makes the grid with that form's
// owner and window, and attaches the data source before it sets columns or options. The lookup
// here turns a field name into a model column, so the cell checks do not depend on column order.
// It returns -1 when no column has the field, which callers must rule out before building an
// index.
int ProductGridColumnOf(TqxDBGrid& grid, const char* field) {
  for (int c = 0; c < grid.Model()->columnCount(); ++c)
    if (zb::TzbField* f = grid.Model()->ColumnField(c); f && f->FieldName() == field) return c;
  return -1;
}

TEST(ProductGrid, ReadOnlyByDefaultWithoutInsertAndDeleteKeys) {
  ProductControlsForm form;
  auto grid = zb::TZBControl::Make<TqxDBGrid>(form.owner.get(), "grid", form.window.get());
  grid->SetDataSource(form.source.get());
  EXPECT_TRUE(grid->ReadOnly());
  EXPECT_EQ(grid->KeyOptions(), uint32_t(dgEnterToTab));
  EXPECT_EQ(grid->View()->editTriggers(), QAbstractItemView::NoEditTriggers);
  const zb::TPropInfo* keys = zb::GetPropInfo(*grid, "KeyOptions");
  ASSERT_NE(keys, nullptr);
  // The getter returns the reduced read-only set, but nobody asked for other options, so the
  // property still counts as unset and is not written out.
  EXPECT_FALSE(keys->IsStored(*grid));
  EXPECT_EQ(zb::GetPropInfo(*grid, "ReadOnly")->defaultValue, 1);  // written only when false

  // Also the baseline for the confirmed delete further down, which must lower it by exactly one.
  int before = form.people->RecordCount();
  grid->View()->setFocus();
  QTest::keyClick(grid->View(), Qt::Key_Insert);
  EXPECT_EQ(form.people->State(), zb::TDataSetState::dsBrowse);
  QTest::keyClick(grid->View(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(form.people->RecordCount(), before);

  // Editable: the requested options are back.
  grid->SetReadOnly(false);
  EXPECT_EQ(grid->KeyOptions(), kGridKeyOptionsDefault);
  EXPECT_FALSE(keys->IsStored(*grid));
  EXPECT_NE(grid->View()->editTriggers(), QAbstractItemView::NoEditTriggers);
  {
    zb::test::ScopedScriptedDialogs dialogs;
    // The answer must be in place before the key is sent, because the delete asks its question
    // during that call and the record count is read right after it.
    dialogs->Answer(zb::mrYes);
    QTest::keyClick(grid->View(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(dialogs->shown, std::vector<std::string>{"question: Delete record?"});
    EXPECT_EQ(form.people->RecordCount(), before - 1);
  }
  QTest::keyClick(grid->View(), Qt::Key_Insert);
  EXPECT_EQ(form.people->State(), zb::TDataSetState::dsInsert);
  // Drops the unsaved new record so the steps below do not start in insert state.
  form.people->Cancel();

  // A request made while read-only waits for the grid to become editable.
  grid->SetReadOnly(true);
  grid->SetKeyOptions(dgEnterToTab | dgAllowInsert);
  EXPECT_EQ(grid->KeyOptions(), uint32_t(dgEnterToTab));
  grid->SetSecurityRO(false);
  grid->SetReadOnly(false);
  EXPECT_EQ(grid->KeyOptions(), uint32_t(dgEnterToTab | dgAllowInsert));
  // The request now differs from kGridKeyOptionsDefault, so it has to be stored, unlike the
  // untouched options above.
  EXPECT_TRUE(keys->IsStored(*grid));
  // The security switch makes it read-only, grey and without the keys.
  grid->SetSecurityRO(true);
  EXPECT_TRUE(grid->ReadOnly());
  EXPECT_EQ(grid->Color(), kClBtnFace);
  EXPECT_EQ(grid->KeyOptions(), uint32_t(dgEnterToTab));
  grid->SetSecurityRO(false);
  // The grid's own ReadOnly setting was already false, so lifting the switch is enough: SecurityRO
  // overrides that setting without overwriting it.
  EXPECT_FALSE(grid->ReadOnly());
  EXPECT_EQ(grid->Color(), kClWindow);
}

TEST(ProductGrid, ColumnElementsMakeReadOnlyCells) {
  ProductControlsForm form;
  auto grid = zb::TZBControl::Make<TqxDBGrid>(form.owner.get(), "grid", form.window.get());
  grid->SetDataSource(form.source.get());
  grid->SetColumns(
      {{"ID", 4, "Id", false}, {"NAME", 20, "Name", false}, {"CITY", 20, "City", false}});
  grid->SetReadOnly(false);
  zb::Ref<ISecurityElement> self = zb::Supports<ISecurityElement>(grid.get());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->GetElementTypeCode(), "");
  EXPECT_EQ(grid->ComponentCount(), 0);
  // The tag comes back empty, but asking for it is what creates the elements: the child count goes
  // from 0 to 3, one for each column set above. Asking for the type code did not do that.
  EXPECT_EQ(self->GetElementTag(), "");
  ASSERT_EQ(grid->ComponentCount(), 3);
  EXPECT_EQ(self->GetElementTag(), "");
  EXPECT_EQ(grid->ComponentCount(), 3);  // once per grid
  std::vector<AnsiString> tags;
  for (int i = 0; i < grid->ComponentCount(); ++i) {
    auto* e = dynamic_cast<TqxSecElement*>(grid->Components(i));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ElementType(), TqxElementType::otDataField);
    EXPECT_EQ(e->AtomComponent(), nullptr);
    tags.push_back(e->ElementTag());
  }
  // The elements follow the column order, and the text after the colon is the field name, which is
  // how one column is picked out below.
  EXPECT_EQ(tags, (std::vector<AnsiString>{"PEOPLE:ID", "PEOPLE:NAME", "PEOPLE:CITY"}));

  int name = ProductGridColumnOf(*grid, "NAME");
  int city = ProductGridColumnOf(*grid, "CITY");
  ASSERT_GE(name, 0);
  ASSERT_GE(city, 0);
  // Shows the cell is editable beforehand, so the change after "R" can only come from the
  // element's state.
  EXPECT_TRUE(grid->CellEditable(name));
  FindSecurityElement(grid.get(), "PEOPLE:NAME")->SetElementState("R");
  EXPECT_TRUE(grid->CellReadOnlyBySecurity(name));
  EXPECT_FALSE(grid->CellEditable(name));
  EXPECT_TRUE(grid->CellEditable(city));
  // No editor opens on the cell.
  QModelIndex cell = grid->Model()->index(0, name);
  QStyleOptionViewItem option;
  EXPECT_EQ(grid->View()->itemDelegate()->createEditor(grid->View()->viewport(), option, cell),
            nullptr);
  QWidget* editor = grid->View()->itemDelegate()->createEditor(grid->View()->viewport(), option,
                                                               grid->Model()->index(0, city));
  EXPECT_NE(editor, nullptr);
  // The test asked the delegate for this editor directly and the view never opened it, so it is
  // freed here.
  delete editor;
}

TEST(ProductGrid, LayoutKeptUnderTheUsersRootAndMisc) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // file.
  std::filesystem::path registry = std::filesystem::temp_directory_path() /
                                   ("qx-g3b-grid-" + std::to_string(::getpid()) + ".reg");
  {
    ProductControlsForm form;
    // A static override, so it applies to the whole class and stays until it is cleared at the end
    // of the block.
    TqxDBGrid::SetLayoutRootForTest([] { return AnsiString("SOFTWARE\\Quintara\\QxGridTest"); });
    auto store = std::make_shared<zb::TGridLayoutStore>(
        std::make_shared<zb::platform::RegistryStore>(registry.string()));
    // The user's layout: NAME first.
    zb::TGridIniAttributes where;
    where.FileName = "SOFTWARE\\Quintara\\QxGridTest\\Misc\\";
    where.SectionName = "TComponent\\grid";
    // The entry uses the same ";;" delimiter that the grid's attributes are checked for below. The
    // section above ends in the name given to the grid, so renaming one without the other would
    // leave this entry unfound.
    store->WriteEntry(where, "NAME",
                      zb::FormatStoredGridColumn({"NAME", 20, "Name", false}, 0, ";;"));
    auto grid = zb::TZBControl::Make<TqxDBGrid>(form.owner.get(), "grid", form.window.get());
    grid->SetDataSource(form.source.get());
    grid->SetColumns({{"ID", 4, "Id", false}, {"NAME", 20, "Name", false}});
    EXPECT_EQ(grid->IniAttributes().Delimiter, ";;");
    EXPECT_TRUE(grid->IniAttributes().SaveToRegistry);
    EXPECT_TRUE(grid->IniAttributes().CheckNewFields);
    grid->SetLayoutStore(store, "/opt/quintara/GridTest");
    // Comes after the columns and the store are set, since it needs both: the design order ID,
    // NAME with the single stored entry NAME must end up as NAME, ID.
    grid->Loaded();
    EXPECT_EQ(grid->IniAttributes().FileName, where.FileName);
    ASSERT_EQ(grid->Columns().size(), 2u);
    EXPECT_EQ(grid->Columns()[0].FieldName, "NAME");  // from the user's key
    EXPECT_EQ(grid->Columns()[1].FieldName, "ID");    // a design column it did not name
    TqxDBGrid::SetLayoutRootForTest(nullptr);
    // The window goes while the grid is still referenced, and the grid after it; both are released
    // before the registry file is deleted.
    form.window.reset();
    grid = nullptr;
  }
  std::error_code ec;
  // The error_code overload does not throw, so a failed cleanup cannot fail the test.
  std::filesystem::remove(registry, ec);
}

}  // namespace
}  // namespace qx
