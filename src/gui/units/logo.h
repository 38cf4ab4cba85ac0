#pragma once
// The logo on the empty work panel: one process-wide image, made on first use. It shows
// the domain's second brand picture ("bmp" or "jpg"; another kind fails an assertion)
// or, without one, the program's own logo with the label "by <accountant or bureau>"
// under it and, for an account without accountant, the bureau's logo under the label.
// Each call moves it onto the panel and places it (PlaceLogo: centred on the control
// named "MainWorkPanel").
//
// Threads: main (user-interface) thread only.

#include <QtCore/QByteArray>
#include <functional>

#include "framework/settings/settings_interfaces.h"

class QLabel;
class QWidget;

namespace qx {

// What the logo shows.
struct TLogoSources {
  TGraphicData brandPicture;  // the second brand picture (Data null: none)
  AnsiString byName;          // the accountant's NAME, else the bureau's SB_NAME
  QByteArray bureauLogo;      // SB_LOGO, only for an account without accountant
};
// The program's: the current domain's brand information, the current account's
// accountant (SB_ACCOUNTANT) or the bureau (SB).
TLogoSources DefaultLogoSources();
// Replaces where the logo's contents come from (tests); null puts the program's back.
void SetLogoSourcesForTest(std::function<TLogoSources()> sources);

void ShowLogo(QWidget* panel);
void PlaceLogo();

// The logo's widgets (null before the first ShowLogo); label and second image are null
// for a brand picture.
QLabel* LogoImage();
QLabel* LogoLabel();
QLabel* LogoSecondImage();
// Frees the logo (at the end of the program, and between tests).
void FreeLogo();

}  // namespace qx
