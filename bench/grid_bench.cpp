// The data grid against plain Qt, offscreen, over 10,000 rows of 10 columns:
// - open, paint one screen, scroll to the end and paint again: TZBDBGrid over a client
//   dataset against a QTableView over a QStandardItemModel of the same texts;
// - a title click that sorts the rows ascending and one that sorts them descending
//   against std::stable_sort of the same keys, ascending and descending.

#include <benchmark/benchmark.h>
#include <strings.h>

#include <QtGui/QPixmap>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "classlib/dataset/basic_client_dataset.h"
#include "widgets/grid/dataset_table_model.h"
#include "widgets/grid/zb_db_grid.h"

namespace grid_bench {

constexpr int kGridBenchRows = 10000;
constexpr int kGridBenchColumns = 10;

// The text of row r, column c (column 0 the number, 1 a name in scrambled order).
std::string GridBenchText(int r, int c) {
  if (c == 0) return std::to_string(r + 1);
  if (c == 1) return std::string("NAME").append(std::to_string((r * 7919) % kGridBenchRows));
  return 'C' + std::to_string(c) + '-' + std::to_string((r * 31 + c * 17) % 1000);
}

zb::Ref<zb::TZBBasicClientDataSet> GridBenchDataSet() {
  auto ds = zb::Construct<zb::TZBBasicClientDataSet>();
  ds->FieldDefs().Add("EE_NBR", zb::TFieldType::ftInteger);
  for (int c = 1; c < kGridBenchColumns; ++c)
    ds->FieldDefs().Add('F' + std::to_string(c), zb::TFieldType::ftString, 20);
  ds->CreateDataSet();
  for (int r = 0; r < kGridBenchRows; ++r) {
    std::vector<zb::Variant> values{zb::Variant(r + 1)};
    for (int c = 1; c < kGridBenchColumns; ++c) values.emplace_back(GridBenchText(r, c));
    ds->AppendRecord(values);
  }
  ds->SetIndexFieldNames("EE_NBR");
  ds->First();
  return ds;
}

// Paints the view's visible screen into a pixmap (what a repaint does offscreen).
void GridBenchPaint(QTableView& view, QPixmap& canvas) { view.viewport()->render(&canvas); }

void GridBenchScrollToEnd(QTableView& view) {
  view.scrollToBottom();
  QApplication::processEvents();
}

void BM_RawTableViewOpenPaintScroll(benchmark::State& state) {
  QStandardItemModel model(kGridBenchRows, kGridBenchColumns);
  for (int r = 0; r < kGridBenchRows; ++r)
    for (int c = 0; c < kGridBenchColumns; ++c)
      model.setItem(r, c, new QStandardItem(QString::fromStdString(GridBenchText(r, c))));
  QPixmap canvas(800, 600);
  for (auto _ : state) {
    QTableView view;
    view.resize(800, 600);
    view.setModel(&model);
    view.show();
    GridBenchPaint(view, canvas);
    GridBenchScrollToEnd(view);
    GridBenchPaint(view, canvas);
    benchmark::DoNotOptimize(view.verticalScrollBar()->value());
  }
}
BENCHMARK(BM_RawTableViewOpenPaintScroll)->Unit(benchmark::kMillisecond);

void BM_GridOpenPaintScroll(benchmark::State& state) {
  auto ds = GridBenchDataSet();
  auto source = zb::TComponent::Create<zb::TZBDataSource>(nullptr);
  source->SetDataSet(ds.get());
  QPixmap canvas(800, 600);
  for (auto _ : state) {
    QWidget form;
    auto grid = zb::TZBControl::Make<zb::TZBDBGrid>(nullptr, "Grid1", &form);
    grid->SetDefaultSort("-");
    grid->View()->resize(800, 600);
    grid->SetDataSource(source.get());
    form.show();
    GridBenchPaint(*grid->View(), canvas);
    GridBenchScrollToEnd(*grid->View());
    GridBenchPaint(*grid->View(), canvas);
    benchmark::DoNotOptimize(grid->View()->verticalScrollBar()->value());
    grid->SetDataSource(nullptr);
  }
}
BENCHMARK(BM_GridOpenPaintScroll)->Unit(benchmark::kMillisecond);

// Case-insensitive, as the grid's sort index compares text.
bool GridBenchLess(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

void BM_RawStableSortAscDesc(benchmark::State& state) {
  std::vector<std::string> keys;
  for (int r = 0; r < kGridBenchRows; ++r) keys.push_back(GridBenchText(r, 1));
  for (auto _ : state) {
    std::vector<std::string> up = keys;
    std::stable_sort(up.begin(), up.end(), GridBenchLess);
    std::vector<std::string> down = keys;
    std::stable_sort(down.begin(), down.end(), [](const std::string& a, const std::string& b) {
      return GridBenchLess(b, a);
    });
    benchmark::DoNotOptimize(up.data());
    benchmark::DoNotOptimize(down.data());
  }
}
BENCHMARK(BM_RawStableSortAscDesc)->Unit(benchmark::kMillisecond);

void BM_GridTitleClickSortAscDesc(benchmark::State& state) {
  auto ds = GridBenchDataSet();
  zb::Ref<zb::TComponent> owner = zb::Construct<zb::TComponent>();
  auto source = zb::TComponent::Create<zb::TZBDataSource>(owner.get());
  source->SetDataSet(ds.get());
  QWidget form;
  auto grid = zb::TZBControl::Make<zb::TZBDBGrid>(owner.get(), "Grid1", &form);
  grid->SetDefaultSort("-");
  grid->View()->resize(800, 600);
  grid->SetDataSource(source.get());
  form.show();
  for (auto _ : state) {
    grid->TitleClick(1, false);  // ascending
    grid->TitleClick(1, false);  // descending
    state.PauseTiming();
    grid->TitleClick(1, false);  // back to the order before
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(grid->Model()->CellText(0, 1));
  grid->SetDataSource(nullptr);
}
BENCHMARK(BM_GridTitleClickSortAscDesc)->Unit(benchmark::kMillisecond);

}  // namespace grid_bench
