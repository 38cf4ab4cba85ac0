#pragma once
// The width of a grid column in pixels: a width given in characters is a minimum, measured
// in the grid's font, and the column is never narrower than its title (in the header's
// font) or the display text of its values, so that neither is cut.
//
// Threads: main (user-interface) thread only (fonts).

#include <QtCore/QStringList>
#include <QtGui/QFontMetrics>

namespace zb {

// Room a header section or a cell needs besides its text (margins, focus frame, a sort
// picture in the title).
inline constexpr int kGridTitlePadding = 28;
inline constexpr int kGridCellPadding = 16;

int FittedColumnWidth(const QFontMetrics& cellFont, const QFontMetrics& titleFont, int chars,
                      const QString& title, const QStringList& values);

}  // namespace zb
