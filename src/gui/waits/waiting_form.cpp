/*
 * Puts a running wait on the screen: a wait cursor for the application and a small status window
 * with text, timer line, progress bar and a moving indicator. The window lays itself out again on
 * each Show, because the text decides its height. The indicator drives itself by a timer that
 * lives from its show event to its hide event. MakeAdvancedWait joins the screen and the window to
 * the wait logic.
 */
#include "gui/waits/waiting_form.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include "classlib/runtime/application_host.h"
#include "widgets/qt_application_host.h"
#include "widgets/qt_text.h"

namespace qx {

namespace {

QWidget* WaitHostMainForm() {
  auto* host = dynamic_cast<zb::TQtApplicationHost*>(zb::ApplicationHost().get());
  return host ? host->MainForm() : nullptr;
}

}  // namespace

// ---- TQtWaitScreen

TQtWaitScreen::~TQtWaitScreen() {
  if (overridden_) QGuiApplication::restoreOverrideCursor();
}

// Qt keeps override cursors on a stack, so overridden_ allows one push at a time: hourglass twice
// and then default gives one push and one pop.
void TQtWaitScreen::SetCursor(int16_t cursor) {
  cursor_ = cursor;
  if (cursor == crHourGlass) {
    if (!overridden_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    overridden_ = true;
  } else if (overridden_) {
    QGuiApplication::restoreOverrideCursor();
    overridden_ = false;
  }
}

void TQtWaitScreen::RepaintMainForm() {
  // repaint draws at once, without needing the event loop, which a busy main thread may not reach.
  if (QWidget* form = WaitHostMainForm()) form->repaint();
}

// ---- TBusyIndicator

TBusyIndicator::TBusyIndicator(QWidget* parent) : QWidget(parent) { setFixedSize(272, 12); }

TBusyIndicator::~TBusyIndicator() = default;

bool TBusyIndicator::Running() const { return timer_ != 0; }

void TBusyIndicator::showEvent(QShowEvent*) {
  // A second show event must not start a second timer, since timer_ can hold, and later kill, only
  // one.
  if (!timer_) timer_ = startTimer(80);
}

void TBusyIndicator::hideEvent(QHideEvent*) {
  if (timer_) killTimer(timer_);
  timer_ = 0;
}

void TBusyIndicator::timerEvent(QTimerEvent*) {
  phase_ = (phase_ + 1) % 16;
  update();
}

void TBusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  const int blocks = 16, w = width() / blocks;
  for (int i = 0; i < blocks; ++i) {
    // Adding blocks keeps the remainder from going negative: with phase_ 15, block 0 gives (0 - 15
    // + 16) % 16 = 1. Distances 0 to 3 get alpha 255, 195, 135 and 75, the rest 30.
    int distance = (i - phase_ + blocks) % blocks;
    QColor c = palette().highlight().color();
    c.setAlpha(distance < 4 ? 255 - distance * 60 : 30);
    painter.fillRect(i * w + 1, 1, w - 2, height() - 2, c);
  }
}

// ---- TWaitingObjectForm

TWaitingObjectForm::TWaitingObjectForm()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("WaitingObjectForm");
  setWindowTitle("Current status");
  setAttribute(Qt::WA_ShowWithoutActivating);
  resize(384, 154);
  lText_ = new QLabel(this);
  lText_->setObjectName("lText");
  lText_->setTextFormat(Qt::PlainText);
  lText_->setWordWrap(true);
  lText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lText_->setGeometry(8, 8, 369, 39);
  timerLabel_ = new QLabel(this);
  timerLabel_->setObjectName("TimerLabel");
  timerLabel_->setGeometry(8, 55, 369, 15);
  pb_ = new QProgressBar(this);
  pb_->setObjectName("PB");
  pb_->setTextVisible(false);
  pb_->setGeometry(8, 71, 369, 16);
  pb_->setMinimum(0);
  animation_ = new TBusyIndicator(this);
  animation_->setObjectName("AnimatedPicture");
  animation_->move(8, 95);
  QWidget* main = WaitHostMainForm();
  QRect area = main && main->isVisible() ? main->frameGeometry()
                                         : QGuiApplication::primaryScreen()->availableGeometry();
  move(area.center() - rect().center());
}

TWaitingObjectForm::~TWaitingObjectForm() = default;

void TWaitingObjectForm::Show(const TWaitWindowState& state) {
  // The text grows downwards; the rest of the window moves with it and keeps a gap of 8.
  lText_->setText(zb::ToQString(state.text).replace('\r', '\n'));
  lText_->setFixedWidth(width() - 2 * lText_->x());
  int textHeight = std::max(39, lText_->heightForWidth(lText_->width()));
  lText_->setFixedHeight(textHeight);
  // A text 60 high puts the timer line at 76, the bar at 92, the indicator at 116 and the window
  // height at 175; the minimum of 39 gives 55, 71, 95 and 154.
  int timerTop = lText_->y() + textHeight + 8;
  timerLabel_->move(8, timerTop);
  pb_->move(8, timerTop + 16);
  animation_->move(8, timerTop + 40);
  int wantedHeight = std::max(154, timerTop + 99);
  if (height() != wantedHeight) resize(width(), wantedHeight);
  pb_->setVisible(state.progressVisible);
  if (state.progressVisible) {
    // The maximum comes first because QProgressBar ignores a value outside its range.
    pb_->setMaximum(state.progressMax);
    pb_->setValue(state.progressPosition);
  }
  timerLabel_->setText(zb::ToQString(state.timerLine));
  if (!isVisible()) show();
  // activeWindow is null while another program is in front; the window is then not raised over it.
  if (!isMinimized() && QApplication::activeWindow()) raise();
  repaint();
}

std::unique_ptr<TAdvancedWait> MakeAdvancedWait(IWaitScreen& screen, TWaitClock clock) {
  return std::make_unique<TAdvancedWait>(
      screen, [] { return std::unique_ptr<IWaitWindow>(new TWaitingObjectForm); },
      std::move(clock));
}

}  // namespace qx
