// The main of the benchmarks that need widgets: a QApplication on the offscreen platform
// (unless the environment names another) that outlives every shared world, then the run.
#include <QtWidgets/QApplication>
#include <cstdlib>

#include "bench_support.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  return qx::bench::RunBenchmarkProgram(argc, argv);
}
