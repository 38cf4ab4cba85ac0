/*
 * Builds, shows and places the logo on a panel, with one shared state behind all functions.
 * ShowLogo creates the labels when there is no image, moves them to the given panel and ends with
 * PlaceLogo, which works out the positions from the current sizes. The content comes from
 * DefaultLogoSources or a function set in its stead: a brand picture stands alone, otherwise the
 * program's own logo appears with a "by" line and the bureau logo.
 */
#include "gui/units/logo.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>
#include <vector>

#include "classlib/stream/dual_stream.h"
#include "data/tables/dd_database.h"
#include "data/views/custom_views.h"
#include "framework/accounts/user_account.h"
#include "framework/core/context.h"
#include "gui/models/units/small_units.h"
#include "widgets/qt_text.h"

namespace qx {

namespace {

// The labels belong to their parent widget and die with it. QPointer then turns null, which is how
// ShowLogo learns that it must build the logo again.
struct LogoState {
  QPointer<QLabel> image, label, second;
  bool companions = false;
  std::function<TLogoSources()> sources;
};
LogoState& TheLogo() {
  static LogoState state;
  return state;
}

// The program's own logo: its name in a framed box.
QPixmap OwnMainLogo() {
  QPixmap pixmap(240, 72);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x1F, 0x4E, 0x79), 3));
  painter.setBrush(QColor(0xE8, 0xF0, 0xF8));
  // The box is inset by 2 because the pen, 3 wide, reaches 1.5 beyond it: the frame runs from 0.5
  // to 239.5 across and is not cut off.
  painter.drawRoundedRect(QRectF(2, 2, 236, 68), 12, 12);
  QFont font = painter.font();
  font.setPointSize(26);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(0x1F, 0x4E, 0x79));
  painter.drawText(QRect(0, 0, 240, 72), Qt::AlignCenter, QStringLiteral("Quintara"));
  return pixmap;
}

// A null stream and an empty one both give an empty array, which CreateLogo takes as having no
// brand picture.
QByteArray LogoStreamBytes(const Ref<zb::IQxDualStream>& stream) {
  QByteArray bytes;
  if (!stream) return bytes;
  stream->SetPosition(0);  // read from its start
  int32_t size = stream->Size();
  bytes.resize(size);
  if (size > 0) stream->ReadBuffer(bytes.data(), size);
  return bytes;
}

void CreateLogo(QWidget* panel) {
  LogoState& s = TheLogo();
  TLogoSources src = s.sources ? s.sources() : DefaultLogoSources();
  QByteArray brand = LogoStreamBytes(src.brandPicture.Data);
  // An unknown kind fails before anything is made.
  TBrandPictureKind kind =
      brand.isEmpty() ? TBrandPictureKind::Bitmap : BrandPictureKind(src.brandPicture.Tag);
  auto* image = new QLabel(panel);
  image->setObjectName(QStringLiteral("imgLogo"));
  image->setAttribute(Qt::WA_TranslucentBackground);
  image->setScaledContents(false);
  s.image = image;
  if (!brand.isEmpty()) {
    QPixmap picture;
    picture.loadFromData(brand, kind == TBrandPictureKind::Bitmap ? "BMP" : "JPG");
    image->setPixmap(picture);
    image->adjustSize();
    // The brand picture has no companions, so PlaceLogo centres the image alone.
    s.companions = false;
    return;
  }
  image->setPixmap(OwnMainLogo());
  image->adjustSize();
  auto* label = new QLabel(panel);
  label->setObjectName(QStringLiteral("lablLogoBy"));
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_TranslucentBackground);
  QFont font = label->font();
  font.setPointSize(13);
  font.setBold(true);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, panel->palette().color(QPalette::Dark));
  label->setPalette(palette);
  label->setText(QStringLiteral("by ") + zb::ToQString(src.byName));
  label->adjustSize();
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Comes after adjustSize, which supplies the height. At the image's width and with right
  // alignment, the text ends at the image's right edge, as PlaceLogo gives both the same left.
  label->resize(image->width(), label->height());
  auto* second = new QLabel(panel);
  second->setObjectName(QStringLiteral("imgBureauLogo"));
  second->setAttribute(Qt::WA_TranslucentBackground);
  if (!src.bureauLogo.isEmpty()) {
    QPixmap bureau;
    bureau.loadFromData(src.bureauLogo);
    second->setPixmap(bureau);
  }
  second->adjustSize();
  // Without a bureau logo the label takes no room, so it adds 0 to the height that PlaceLogo
  // centres.
  if (src.bureauLogo.isEmpty()) second->resize(0, 0);
  s.label = label;
  s.second = second;
  s.companions = true;
}

}  // namespace

// Looks for a brand picture first, then for the name of the user's accountant, and for the
// bureau's name and logo when there is no accountant number. Without a context the sources stay
// empty, and CreateLogo draws the program's own logo.
TLogoSources DefaultLogoSources() {
  TLogoSources src;
  zb::Ref<IqxContext> context = Context();
  if (!context) return src;
  if (zb::Ref<IqxDomainInfo> domain = context->GetDomainInfo())
    if (zb::Ref<IqxBrandInfo> brand = domain->GetBrandInfo())
      src.brandPicture = brand->GetPicture2();
  // A picture with data settles the matter, so no table is opened for it.
  if (src.brandPicture.Data && src.brandPicture.Data->Size() > 0) return src;
  zb::Ref<IqxUserAccount> account = context->GetUserAccount();
  int32_t accountant = account ? account->GetAccountantNbr() : 0;
  if (accountant != 0) {
    Ref<TddTable> table = GetTableClassByName("SB_ACCOUNTANT").Create(nullptr);
    RemoteServerDataModule::OpenDataSet(static_cast<TqxClientDataSet&>(*table),
                                        "SB_ACCOUNTANT_NBR=" + std::to_string(accountant));
    // A missing row leaves the name empty; the logo still appears, with just "by ".
    if (!table->Eof()) src.byName = table->FieldByName("NAME")->AsString();
    table->Close();
  } else {
    Ref<TddTable> table = GetTableClassByName("SB").Create(nullptr);
    RemoteServerDataModule::OpenDataSet(static_cast<TqxClientDataSet&>(*table), "ALL");
    if (!table->Eof()) {
      src.byName = table->FieldByName("SB_NAME")->AsString();
      AnsiString logo = table->FieldByName("SB_LOGO")->AsString();
      // Built with an explicit length because picture data can hold zero bytes; the array has its
      // own copy, so it outlives the local string.
      src.bureauLogo = QByteArray(logo.data(), qsizetype(logo.size()));
    }
    table->Close();
  }
  return src;
}

// Read only when the logo is built, so one already shown stays as it is until FreeLogo and the
// next ShowLogo. An empty function brings the default sources back.
void SetLogoSourcesForTest(std::function<TLogoSources()> sources) {
  TheLogo().sources = std::move(sources);
}

QLabel* LogoImage() { return TheLogo().image; }
QLabel* LogoLabel() { return TheLogo().label; }
QLabel* LogoSecondImage() { return TheLogo().second; }

// Deleting a label clears its QPointer, so a second call deletes null pointers and does nothing.
// The sources function is kept.
void FreeLogo() {
  LogoState& s = TheLogo();
  delete s.image.data();
  delete s.label.data();
  delete s.second.data();
  s.companions = false;
}

void ShowLogo(QWidget* panel) {
  if (!panel) return;
  LogoState& s = TheLogo();
  // The image alone decides. Companions that outlived it are deleted first, or CreateLogo would
  // leave a second pair on the panel.
  if (!s.image) {
    delete s.label.data();
    delete s.second.data();
    CreateLogo(panel);
  }
  for (QLabel* w : {s.image.data(), s.label.data(), s.second.data()}) {
    if (!w) continue;
    // Qt hides a widget when its parent changes, so show must follow.
    if (w->parentWidget() != panel) w->setParent(panel);
    w->show();
  }
  PlaceLogo();
}

void PlaceLogo() {
  LogoState& s = TheLogo();
  QLabel* image = s.image;
  if (!image || !image->parentWidget()) return;
  QWidget* work = image->parentWidget();
  int32_t x = 0, y = 0;
  // Adds up the offsets from the image's parent up to the work panel, without the panel's own: a
  // parent at (10, 20) in a page at (5, 30) on the panel gives x 15, y 50.
  for (QWidget* w = image->parentWidget(); w; w = w->parentWidget()) {
    if (w->objectName() == QLatin1String("MainWorkPanel")) {
      work = w;
      break;
    }
    if (!w->parentWidget()) {  // no work panel above: the parent itself
      x = y = 0;
      work = image->parentWidget();
      break;
    }
    x += w->x();
    y += w->y();
  }
  // If either companion has gone, the image is placed as if it had none, and heights of 0 are
  // passed.
  bool companions = s.companions && s.label && s.second;
  TLogoPlacement p = qx::PlaceLogo(x, y, work->width(), work->height(), image->width(),
                                   image->height(), companions, companions ? s.label->height() : 0,
                                   companions ? s.second->height() : 0);
  image->move(p.imageLeft, p.imageTop);
  if (companions) {
    s.label->move(p.labelLeft, p.labelTop);
    s.second->move(p.secondLeft, p.secondTop);
  }
}

}  // namespace qx
