#pragma once
// A window with one data grid over a small client dataset of employees, for the grid's
// offscreen tests and screenshots.

#include <QtTest/QTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>
#include <memory>

#include "classlib/dataset/basic_client_dataset.h"
#include "classlib/test_files.h"
#include "platform/registry_store.h"
#include "support/widgets/qt_test_app.h"
#include "widgets/grid/dataset_table_model.h"
#include "widgets/grid/zb_db_grid.h"

namespace zb::test {

struct GridTestForm {
  // rows: the number of employees (the first six have fixed values, the rest are made up);
  // registry: the file of the layout store (empty: one in the form's own folder).
  explicit GridTestForm(int rows = 6, const char* defaultSort = "-", std::string registry = {})
      : window((TestApplication(), new QWidget)),
        owner(Construct<TComponent>()),
        source(TComponent::Create<TZBDataSource>(owner.get())) {
    window->resize(640, 320);
    owner->SetName("GridForm");
    people = Construct<TZBBasicClientDataSet>();
    people->SetName("EE");
    people->FieldDefs().Add("EE_NBR", TFieldType::ftInteger);
    people->FieldDefs().Add("NAME", TFieldType::ftString, 20);
    people->FieldDefs().Add("CITY", TFieldType::ftString, 20);
    people->FieldDefs().Add("HIRED", TFieldType::ftDate);
    people->FieldDefs().Add("AMOUNT", TFieldType::ftFloat);
    people->FieldDefs().Add("NOTES", TFieldType::ftMemo);
    people->CreateDataSet();
    const struct {
      int nbr;
      const char* name;
      const char* city;
      double hired, amount;
    } kRows[] = {{1, "SMITH", "Boston", 43831, 1250.5}, {2, "O'NEIL, J", "Austin", 43466, 980},
                 {3, "ADAMS", "Boston", 44197, 1250.5}, {4, "SMILEY", "Denver", 42005, 75.25},
                 {5, "BAKER", "Austin; TX", 43000, 0},  {6, "CLARK", "Boston", 44562, 3100}};
    const char* kMoreCities[] = {"Boston", "Chicago", "Denver", "Seattle", "Austin"};
    for (int i = 0; i < rows; ++i) {
      if (i < 6)
        people->AppendRecord({Variant(kRows[i].nbr), Variant(kRows[i].name), Variant(kRows[i].city),
                              Variant::Date(kRows[i].hired), Variant(kRows[i].amount),
                              Variant("")});
      else
        people->AppendRecord({Variant(i + 1), Variant("NAME" + std::to_string((i * 7919) % rows)),
                              Variant(kMoreCities[i % 5]), Variant::Date(40000 + i % 3000),
                              Variant(double(i % 1000) / 4), Variant("")});
    }
    people->First();
    source->SetDataSet(people.get());
    grid = TZBControl::Make<TZBDBGrid>(owner.get(), "Grid1", window.get());
    grid->SetDefaultSort(defaultSort);
    grid->View()->setGeometry(0, 0, 640, 320);
    grid->SetColumns({{"EE_NBR", 6, "EE_NBR", false},
                      {"NAME", 14, "Name", false},
                      {"CITY", 12, "City", false},
                      {"HIRED", 11, "Hired", false},
                      {"AMOUNT", 9, "Amount", false}});
    grid->SetDataSource(source.get());
    // The form has loaded: titles completed, the layout kept in a store of the test's own.
    layouts = std::make_shared<TGridLayoutStore>(std::make_shared<platform::RegistryStore>(
        registry.empty() ? folder.Path("registry.reg") : registry));
    grid->SetLayoutStore(layouts, "/opt/quintara/GridTest");
    grid->Loaded();
  }
  ~GridTestForm() {
    grid->View()->close();
    window.reset();
    grid = nullptr;  // the layout is saved while the folder is still there
  }
  TDataSetTableModel& Model() const { return *grid->Model(); }
  QHeaderView* Titles() const { return grid->View()->horizontalHeader(); }
  // Clicks the title of a column (with Ctrl when asked).
  void ClickTitle(int column, bool ctrl = false) {
    QHeaderView* h = Titles();
    QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier,
                      at);
  }
  // The texts of one column, top to bottom.
  std::vector<std::string> ColumnTexts(int column) const {
    std::vector<std::string> out;
    for (int r = 0; r < Model().rowCount(); ++r) out.push_back(Model().CellText(r, column));
    return out;
  }
  testfiles::TempFolder folder{"qx-grid"};
  std::shared_ptr<TGridLayoutStore> layouts;
  std::unique_ptr<QWidget> window;
  Ref<TComponent> owner;
  Ref<TZBDataSource> source;
  Ref<TZBBasicClientDataSet> people;
  Ref<TZBDBGrid> grid;
};

}  // namespace zb::test
