// The control wrappers and the message dialog against plain Qt, offscreen:
// - a TZBEdit's text set 10,000 times, recording off and on, against a QLineEdit's;
// - the message dialog for a 300-line text made, shown and closed, against QMessageBox.

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_support.h"
#include "classlib/ui/test_hooks.h"
#include "widgets/qt_text.h"
#include "widgets/show_message.h"
#include "widgets/zb_controls.h"

namespace widgets_bench {

// Each iteration does this many sets, so a reported time is for 10,000 sets, not one; both edit
// benchmarks share the count, which keeps their times comparable.
constexpr int kWidgetBenchSets = 10000;

// Ten distinct texts, so that every set changes the text.
const std::vector<zb::AnsiString>& WidgetBenchTexts() {
  // Built once, on the first call. Callers index with i % 10, so the last set of an iteration
  // (9999 % 10 = 9) and the first of the next (0) still differ.
  static const std::vector<zb::AnsiString> texts = [] {
    std::vector<zb::AnsiString> t;
    for (int i = 0; i < 10; ++i) t.push_back("Employee " + std::to_string(1000 + i));
    return t;
  }();
  return texts;
}

void BM_QLineEditSetText(benchmark::State& state) {
  QWidget form;
  auto* edit = new QLineEdit(&form);
  // The conversion to QString happens inside the loop, so it is timed along with the set.
  for (auto _ : state)
    for (int i = 0; i < kWidgetBenchSets; ++i)
      edit->setText(zb::ToQString(WidgetBenchTexts()[size_t(i % 10)]));
  benchmark::DoNotOptimize(edit->text().size());
}
BENCHMARK(BM_QLineEditSetText)->Unit(benchmark::kMillisecond);

void BM_ZBEditSetText(benchmark::State& state) {
  bool recording = state.range(0) != 0;
  zb::SetLogicTestingEnabled(recording);  // lines go to the discarding sink
  QWidget form;
  // Declared after form, so the owner reference is released before the parent widget is destroyed.
  zb::Ref<zb::TComponent> owner = zb::Construct<zb::TComponent>();
  auto edit = zb::TZBControl::Make<zb::TZBEdit>(owner.get(), "Edit1", &form);
  for (auto _ : state)
    for (int i = 0; i < kWidgetBenchSets; ++i) edit->SetText(WidgetBenchTexts()[size_t(i % 10)]);
  benchmark::DoNotOptimize(edit->Text().size());
  // Runs after the timed loop but before recording is switched off, which keeps later benchmarks
  // from running with it on.
  zb::FlushTestPropertyChange();
  zb::SetLogicTestingEnabled(false);
}
BENCHMARK(BM_ZBEditSetText)->Arg(0)->Arg(1)->ArgName("recording")->Unit(benchmark::kMillisecond);

std::string WidgetBenchLongText() {
  std::string text;
  // Each line ends in a bare carriage return, the last one included.
  for (int i = 1; i <= 300; ++i)
    text += "Line " + std::to_string(i) + " of the payroll register check\r";
  return text;
}

void BM_QMessageBox300Lines(benchmark::State& state) {
  QString text = zb::ToQString(WidgetBenchLongText());
  for (auto _ : state) {
    QMessageBox box(QMessageBox::Warning, "Quintara", text, QMessageBox::Ok | QMessageBox::Cancel);
    // Without this, Qt would inspect the text to guess whether it is rich text.
    box.setTextFormat(Qt::PlainText);
    box.show();
    // show() does not wait for painting; handling the pending events here brings that work into
    // the timing.
    QCoreApplication::processEvents();
    box.done(QMessageBox::Ok);
  }
}
BENCHMARK(BM_QMessageBox300Lines)->Unit(benchmark::kMillisecond);

void BM_ShowMessage300Lines(benchmark::State& state) {
  zb::TMessageDialogInput input;
  input.text = WidgetBenchLongText();
  input.kind = zb::TMsgDlgType::mtWarning;
  input.buttons = zb::MsgButtons({zb::TMsgDlgBtn::mbOK, zb::TMsgDlgBtn::mbCancel});
  input.defaultButton = int32_t(zb::TMsgDlgBtn::mbOK);
  input.title = "Quintara";
  // The input is filled once and reused; the dialog's construction and destruction are timed in
  // every pass.
  for (auto _ : state) {
    zb::TShowMessage dialog(input);
    dialog.show();
    QCoreApplication::processEvents();
    dialog.done(zb::mrOk);
  }
}
BENCHMARK(BM_ShowMessage300Lines)->Unit(benchmark::kMillisecond);

}  // namespace widgets_bench
