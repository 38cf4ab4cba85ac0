/*
 * Sets up a small in-memory people table and a window whose controls show it through one data
 * source. Rows flow from the table to the source and on to the controls that Make binds, so the
 * destructor takes this chain apart in a set order.
 */
#include "support/gui/product_controls_form.h"

#include "support/widgets/qt_test_app.h"

namespace qx::test {

// The comma expression calls TestApplication before the widget is made, because Qt needs its
// application object first.
ProductControlsForm::ProductControlsForm(int records)
    : window((zb::test::TestApplication(), new QWidget)),
      owner(zb::Construct<zb::TComponent>()),
      source(zb::TComponent::Create<zb::TZBDataSource>(owner.get())) {
  window->setObjectName(QStringLiteral("ProductControlsForm"));
  layout = new QVBoxLayout(window.get());
  people = zb::Construct<zb::TZBBasicClientDataSet>();
  people->SetName("People");
  people->FieldDefs().Add("ID", zb::TFieldType::ftInteger);
  people->FieldDefs().Add("NAME", zb::TFieldType::ftString, 40);
  people->FieldDefs().Add("CITY", zb::TFieldType::ftString, 40);
  people->FieldDefs().Add("STATUS", zb::TFieldType::ftString, 1);
  people->FieldDefs().Add("NOTES", zb::TFieldType::ftMemo);
  people->FieldDefs().Add("HIRED", zb::TFieldType::ftDateTime);
  people->CreateDataSet();
  static const char* const kFormNames[] = {"john smith", "Mary Jones", "ADAMS"};
  static const char* const kFormCities[] = {"Boston", "new york", "Denver"};
  // Names and cities repeat after three rows and the status alternates: i = 3 gives ID 4, "john
  // smith", "Boston", "I" and 45003.0.
  for (int i = 0; i < records; ++i)
    people->AppendRecord({zb::Variant(i + 1), zb::Variant(kFormNames[i % 3]),
                          zb::Variant(kFormCities[i % 3]), zb::Variant(i % 2 ? "I" : "A"),
                          zb::Variant("notes of " + std::to_string(i + 1)),
                          zb::Variant(45000.0 + i)});
  people->First();
  source->SetDataSet(people.get());
}

ProductControlsForm::~ProductControlsForm() {
  // The source lets go of the table and the window goes while owner and source still exist; left
  // to member order, the window would be destroyed last.
  source->SetDataSet(nullptr);
  window.reset();
}

}  // namespace qx::test
