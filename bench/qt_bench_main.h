#pragma once
// The body of main() for the benchmarks that need widgets: a QApplication on the offscreen
// platform (unless the environment names another), then the benchmarks.

#include <QtWidgets/QApplication>

#include <cstdlib>

#include "bench_support.h"

namespace qx::bench {

inline int RunWidgetBenchmarks(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  return RunBenchmarksThenRelease(argc, argv, [] {});
}

}  // namespace qx::bench
