/*
 * Takes the largest of several pixel widths, so the order of the steps does not matter.
 */
#include "widgets/grid/column_width.h"

#include <algorithm>

namespace zb {

int FittedColumnWidth(const QFontMetrics& cellFont, const QFontMetrics& titleFont, int chars,
                      const QString& title, const QStringList& values) {
  // A negative count is taken as 0, which leaves the padding of 16.
  int width = std::max(0, chars) * cellFont.averageCharWidth() + kGridCellPadding;
  width = std::max(width, titleFont.horizontalAdvance(title) + kGridTitlePadding);
  for (const QString& value : values)
    width = std::max(width, cellFont.horizontalAdvance(value) + kGridCellPadding);
  return width;
}

}  // namespace zb
