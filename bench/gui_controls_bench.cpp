// A frame of 100 product controls bound to one dataset, scrolled through 10,000 records,
// against 100 plain Qt widgets given the same field values in the same run (offscreen).
// The controls: 70 data edits, 10 data memos, 10 date pickers and 10 data combos.

#include <benchmark/benchmark.h>

#include <QtCore/QDateTime>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "classlib/ui/data_source.h"
#include "gui/controls/qx_controls.h"
#include "widgets/qt_text.h"

namespace gui_controls_bench {

// Compares the cost of scrolling data-bound controls with that of setting plain Qt widgets by
// hand. Both benchmarks walk the same in-memory dataset from first record to last. The plain one
// reads the fields and pushes the values into its widgets itself, while the product one just moves
// the cursor and leaves the updates to the data source its controls are bound to. Neither function
// shows its frame or processes events, so painting is not what they set out to measure.
constexpr int kGuiBenchRecords = 10000;
constexpr int kGuiBenchTextFields = 10;

// NAME0..NAME9 (text), NOTES (memo), HIRED (date-time), STATUS (text of the combo's items).
zb::Ref<zb::TZBBasicClientDataSet> GuiBenchDataSet() {
  // Built on the first call and then shared, so the 10,000 appends fall outside the timed loops.
  // The cursor is shared too, which is why each pass begins with First.
  static zb::Ref<zb::TZBBasicClientDataSet> people = [] {
    auto ds = zb::Construct<zb::TZBBasicClientDataSet>();
    ds->SetName("People");
    for (int f = 0; f < kGuiBenchTextFields; ++f)
      ds->FieldDefs().Add("NAME" + std::to_string(f), zb::TFieldType::ftString, 40);
    ds->FieldDefs().Add("NOTES", zb::TFieldType::ftMemo);
    ds->FieldDefs().Add("HIRED", zb::TFieldType::ftDateTime);
    ds->FieldDefs().Add("STATUS", zb::TFieldType::ftString, 10);
    ds->CreateDataSet();
    std::vector<zb::Variant> row;
    for (int r = 0; r < kGuiBenchRecords; ++r) {
      row.clear();
      for (int f = 0; f < kGuiBenchTextFields; ++f)
        row.emplace_back("Employee " + std::to_string(r) + " field " + std::to_string(f));
      row.emplace_back("Notes of record " + std::to_string(r));
      // One day further per record, so the date changes at every step; the status below alternates
      // for the same effect on the combos.
      row.emplace_back(40000.0 + r);
      row.emplace_back(r % 2 ? "Active" : "Inactive");
      ds->AppendRecord(row);
    }
    ds->First();
    return ds;
  }();
  return people;
}

void BM_RawQtWidgetsScroll(benchmark::State& state) {
  auto ds = GuiBenchDataSet();
  QWidget frame;
  std::vector<QLineEdit*> edits;
  std::vector<QPlainTextEdit*> memos;
  std::vector<QDateTimeEdit*> dates;
  std::vector<QComboBox*> combos;
  // The frame is the parent of each widget and deletes it; the vectors hold plain pointers.
  for (int i = 0; i < 70; ++i) edits.push_back(new QLineEdit(&frame));
  for (int i = 0; i < 10; ++i) memos.push_back(new QPlainTextEdit(&frame));
  for (int i = 0; i < 10; ++i) dates.push_back(new QDateTimeEdit(&frame));
  for (int i = 0; i < 10; ++i) {
    combos.push_back(new QComboBox(&frame));
    combos.back()->addItems({QStringLiteral("Active"), QStringLiteral("Inactive")});
  }
  // Fields are looked up by name once, before the loop, so the baseline does not pay for a search
  // at each record.
  std::vector<zb::TzbField*> names;
  for (int f = 0; f < kGuiBenchTextFields; ++f)
    names.push_back(ds->FieldByName("NAME" + std::to_string(f)));
  zb::TzbField* notes = ds->FieldByName("NOTES");
  zb::TzbField* hired = ds->FieldByName("HIRED");
  zb::TzbField* status = ds->FieldByName("STATUS");
  // Day zero of the dataset's date-time numbers: 40000.0 becomes 6 July 2009. The fraction of a
  // day turns into milliseconds, rounded to the nearest.
  const QDateTime dayZero(QDate(1899, 12, 30), QTime(0, 0));
  for (auto _ : state) {
    for (ds->First(); !ds->Eof(); ds->Next()) {
      for (size_t i = 0; i < edits.size(); ++i) {
        // Ten fields serve 70 edits, so edits 0, 10, 20 and so on up to 60 show NAME0. The product
        // edits are spread the same way.
        QString text = zb::ToQString(names[i % names.size()]->AsString());
        if (edits[i]->text() != text) edits[i]->setText(text);
      }
      QString memo = zb::ToQString(notes->AsString());
      for (QPlainTextEdit* m : memos) m->setPlainText(memo);
      QDateTime when = dayZero.addMSecs(std::llround(hired->AsFloat() * 86400000.0));
      for (QDateTimeEdit* d : dates) d->setDateTime(when);
      QString code = zb::ToQString(status->AsString());
      for (QComboBox* c : combos) c->setCurrentIndex(c->findText(code));
    }
  }
  state.counters["records"] = kGuiBenchRecords;
}
BENCHMARK(BM_RawQtWidgetsScroll)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProductControlsScroll(benchmark::State& state) {
  auto ds = GuiBenchDataSet();
  QWidget frame;
  // Owns the data source and the controls as components, while the frame is their parent widget.
  zb::Ref<zb::TComponent> owner = zb::Construct<zb::TComponent>();
  auto source = zb::TComponent::Create<zb::TZBDataSource>(owner.get());
  source->SetDataSet(ds.get());
  for (int i = 0; i < 70; ++i) {
    auto c = zb::TZBControl::Make<qx::TqxDBEdit>(owner.get(), "edit" + std::to_string(i), &frame);
    c->SetDataSource(source.get());
    c->SetDataField("NAME" + std::to_string(i % kGuiBenchTextFields));
  }
  for (int i = 0; i < 10; ++i) {
    auto m = zb::TZBControl::Make<qx::TQxDBMemo>(owner.get(), "memo" + std::to_string(i), &frame);
    m->SetDataSource(source.get());
    m->SetDataField("NOTES");
    auto d = zb::TZBControl::Make<qx::TqxDBDateTimePicker>(owner.get(), "date" + std::to_string(i),
                                                           &frame);
    d->SetDataSource(source.get());
    d->SetDataField("HIRED");
    auto c =
        zb::TZBControl::Make<qx::TqxDBComboBox>(owner.get(), "combo" + std::to_string(i), &frame);
    c->AddItem("Active");
    c->AddItem("Inactive");
    c->SetDataSource(source.get());
    c->SetDataField("STATUS");
  }
  // The body is empty on purpose: moving the cursor is what makes the bound controls update.
  for (auto _ : state)
    for (ds->First(); !ds->Eof(); ds->Next()) {
    }
  // The dataset is static and outlives this function, so the source is detached before it is
  // destroyed.
  source->SetDataSet(nullptr);
  state.counters["records"] = kGuiBenchRecords;
}
BENCHMARK(BM_ProductControlsScroll)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace gui_controls_bench
