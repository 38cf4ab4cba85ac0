#pragma once
// A form of product controls for the GUI tests, screenshots and the benchmark: a window,
// the owner of its controls, a data source over a people table and a vertical layout the
// controls are added to.

#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>
#include <memory>

#include "classlib/ui/data_source.h"
#include "gui/controls/qx_controls.h"

namespace qx::test {

struct ProductControlsForm {
  // The people table: ID, NAME, CITY, STATUS (code), NOTES (memo), HIRED (date-time);
  // `records` rows, the first "john smith" / "Boston".
  explicit ProductControlsForm(int records = 3);
  ~ProductControlsForm();

  // A control of class T on the window, in the layout, bound to `field` when given.
  template <class T>
  zb::Ref<T> Make(const char* name, const char* field = nullptr) {
    zb::Ref<T> c = zb::TZBControl::Make<T>(owner.get(), name, window.get());
    Bind(*c, field);
    layout->addWidget(c->Widget());
    return c;
  }
  template <class T>
  zb::Ref<T> MakePlain(const char* name) {
    zb::Ref<T> c = zb::TZBPlainControl::Make<T>(owner.get(), name, window.get());
    layout->addWidget(c->Widget());
    return c;
  }

  std::unique_ptr<QWidget> window;
  QVBoxLayout* layout = nullptr;
  zb::Ref<zb::TComponent> owner;
  zb::Ref<zb::TZBDataSource> source;
  zb::Ref<zb::TZBBasicClientDataSet> people;

 private:
  template <class T>
  void Bind(T& c, const char* field) {
    if constexpr (requires { c.SetDataField(zb::AnsiString()); }) {
      if (field) {
        c.SetDataSource(source.get());
        c.SetDataField(field);
      }
    }
  }
};

}  // namespace qx::test
