/*
 * Shows message, error and input boxes whose layout is worked out by a TMessageDialogModel. Qt
 * font and screen measures go into the model, and ApplyModel copies its captions, sizes and
 * positions to the widgets, at construction and again after the details are toggled. Clicks and
 * keys end the dialog with a result code or act on the model. The dialog service sends the
 * program's requests to these boxes or to Qt's own file, folder and input dialogs, and the error
 * hook goes through the installed service.
 */
#include "widgets/show_message.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <algorithm>
#include <cmath>
#include <exception>

#include "classlib/runtime/application_host.h"
#include "classlib/runtime/error_text.h"
#include "classlib/ui/send_mail.h"
#include "widgets/qt_text.h"

namespace zb {

namespace {

// The text area's font: 11-pixel text gives the 13-pixel lines the layout counts with.
constexpr int kShowMessageFontPixels = 11;
constexpr int kShowMessageLinePixels = 13;
// A message line reads easily up to about 60 characters.
constexpr int kShowMessageReadableCharacters = 60;
// The room a window manager's title bar takes beyond the one close button the layout
// allows for: its icon or menu and up to three more buttons, so that the title is not cut.
constexpr int kShowMessageTitleBarButtons = 100;

// Gives the model its measures in pixels. The text font must be the one set on the text area, else
// lines measured as fitting would wrap or be cut.
class TQtDialogMetrics final : public IDialogMetrics {
 public:
  TQtDialogMetrics(const QFont& text, const QFont& caption) : text_(text), caption_(caption) {}
  // The width at which the text area still lays the line out whole: its line breaking
  // compares the unrounded advance plus the last glyph's overhang past it with the area's
  // width, so the rounded advance alone can be a fraction of a pixel or an overhang short.
  int32_t TextWidth(const AnsiString& line) const override {
    const QString text = ToQString(line);
    qreal width = text_.horizontalAdvance(text);
    // A negative right bearing means that the glyph reaches past its advance. An advance of 100.3
    // with a bearing of -0.9 gives 101.2, returned as 102.
    if (!text.isEmpty()) width += std::max<qreal>(0, -text_.rightBearing(text.back()));
    return int32_t(std::ceil(width));
  }
  int32_t CaptionWidth(const AnsiString& caption) const override {
    return caption_.horizontalAdvance(ToQString(caption)) + kShowMessageTitleBarButtons;
  }
  int32_t ReadableWidth() const override {
    // With an average character width of 5.51 pixels this is 330.6, returned as 331.
    return int32_t(std::ceil(text_.averageCharWidth() * kShowMessageReadableCharacters));
  }
  int32_t ScreenWidth() const override { return Screen().width(); }
  int32_t ScreenHeight() const override { return Screen().height(); }
  int32_t VerticalScrollBarWidth() const override {
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  }
  // Sizes are client sizes on Qt: the window manager adds its frame.
  int32_t FrameWidth() const override { return 0; }
  int32_t FrameHeight() const override { return 0; }

 private:
  static QRect Screen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the layout still gets a usable size to work with.
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  }
  QFontMetricsF text_;
  QFontMetrics caption_;
};

// Kind pictures (warning, error, information, confirmation) from the style.
QPixmap ShowMessageKindPicture(int32_t kind) {
  static constexpr QStyle::StandardPixmap kPictures[] = {
      QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxInformation,
      QStyle::SP_MessageBoxQuestion};
  // The table's order is the picture index; an index outside 0 to 3 gives an empty pixmap, so the
  // label shows nothing.
  if (kind < 0 || kind >= int32_t(std::size(kPictures))) return {};
  return QApplication::style()->standardIcon(kPictures[kind]).pixmap(32, 32);
}

// Button glyphs by the model's glyph number; none for a number without a style picture.
QIcon ShowMessageGlyph(int32_t glyph) {
  static constexpr struct {
    int32_t glyph;
    QStyle::StandardPixmap pixmap;
  } kGlyphs[] = {
      {4, QStyle::SP_DialogHelpButton},    {5, QStyle::SP_DialogOkButton},
      {6, QStyle::SP_DialogCancelButton},  {7, QStyle::SP_DialogAbortButton},
      {8, QStyle::SP_DialogNoButton},      {10, QStyle::SP_DialogYesButton},
      {12, QStyle::SP_DialogIgnoreButton}, {13, QStyle::SP_DialogRetryButton},
      {14, QStyle::SP_ArrowDown},          {15, QStyle::SP_ArrowUp},
  };
  // The glyph numbers have gaps, so they are searched for rather than used as an index.
  for (const auto& g : kGlyphs)
    if (g.glyph == glyph) return QApplication::style()->standardIcon(g.pixmap);
  return {};
}

// The model's line breaks (CR, LF, CR LF) as the text area's.
QString ShowMessagePlainText(const AnsiString& text) {
  QString q = ToQString(text);
  // The pairs go first: replacing single CRs before them would turn one CR LF into two line
  // breaks.
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  q.replace(QChar('\r'), QChar('\n'));
  return q;
}

QRect ShowMessageRect(const TDialogRect& r) { return QRect(r.left, r.top, r.width, r.height); }

QFont ShowMessageTextFont() {
  QFont font = QApplication::font();
  // The largest size (from 11 pixels down) whose lines fit the layout's 13 pixels.
  for (int pixels = kShowMessageFontPixels; pixels > 6; --pixels) {
    font.setPixelSize(pixels);
    // The spacing is measured anew for each size. If none from 11 down to 7 fits, the font keeps 7
    // pixels.
    if (QFontMetrics(font).lineSpacing() <= kShowMessageLinePixels) break;
  }
  return font;
}

// The window title's font: the platform's title font, bold as window managers mostly draw it.
QFont ShowMessageTitleFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true);
  return font;
}

TMessageDialogInput ShowMessageInput(const AnsiString& text, TMsgDlgType kind,
                                     TMsgDlgButtons buttons, int32_t defaultButton,
                                     int32_t helpContext, bool screenShot) {
  TMessageDialogInput input;
  input.text = text;
  input.kind = kind;
  input.buttons = buttons;
  input.defaultButton = defaultButton;
  input.helpContext = helpContext;
  input.screenShot = screenShot;
  input.title = ApplicationHost()->Title();
  return input;
}

}  // namespace

// Makes the widgets once, in the model's button order, and leaves their texts and places to
// ApplyModel. Being children of the dialog, the Qt widgets made here with new are deleted with it.
TShowMessage::TShowMessage(const TMessageDialogInput& input, QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  QFont textFont = ShowMessageTextFont();
  // The metrics come first because the model is built with a reference to them.
  metrics_ = std::make_unique<TQtDialogMetrics>(textFont, ShowMessageTitleFont());
  model_ = std::make_unique<TMessageDialogModel>(input, *metrics_);

  picture_ = new QLabel(this);
  picture_->setPixmap(ShowMessageKindPicture(model_->PictureIndex()));
  send_ = new QToolButton(this);
  send_->setToolTip(QStringLiteral("Send e-mail (Ctrl-Alt-S)"));
  send_->setIcon(QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon));
  // Reached by Tab after the last button, never by a click, so the keyboard can send too.
  send_->setFocusPolicy(Qt::TabFocus);
  connect(send_, &QToolButton::clicked, this, [this] { SendReport(); });
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  // Without the focus the text area does not take key presses, so Enter, Escape and F1 reach the
  // dialog's own handler.
  text_->setFocusPolicy(Qt::NoFocus);
  text_->setFont(textFont);
  // The document's default margin would take room from the width that TextWidth measured for the
  // lines.
  text_->document()->setDocumentMargin(0);
  // Outside input mode input_ stays null, which the tab order, the first focus and ApplyModel all
  // test for.
  if (model_->InputMode()) {
    inputEdit_ = TZBControl::Make<TZBEdit>(nullptr, "Edit", this);
    input_ = inputEdit_->LineEdit();
  }
  const std::vector<TDialogButtonModel>& models = model_->Buttons();
  for (size_t i = 0; i < models.size(); ++i) {
    auto* button = new QPushButton(this);
    // An auto-default button would become the default on getting the focus, against the one the
    // model chose.
    button->setAutoDefault(false);
    // buttons_[i] belongs to the model's button i; the click handler, the tab order and ApplyModel
    // rely on these equal indexes.
    buttons_.push_back(button);
    connect(button, &QPushButton::clicked, this, [this, i] {
      // Looked up at click time by index, so the handler acts on the model as it is then, also
      // after a toggle of the details.
      const TDialogButtonModel& b = model_->Buttons()[i];
      switch (b.role) {
        case TDialogButtonRole::Details:
          ToggleDetails();
          break;
        case TDialogButtonRole::Help:
          ShowHelp();
          break;
        case TDialogButtonRole::Result:
          done(b.modalResult);
          break;
      }
    });
  }
  // Tab order: the leftmost button first.
  std::vector<size_t> order(models.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indexes, not buttons, to keep the match with the model. Tab orders 2, 0, 1 give the
  // sequence 1, 2, 0.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return models[a].tabOrder < models[b].tabOrder; });
  // The chain is linked pair by pair: the input line if there is one, the buttons in sorted order,
  // then the send button.
  QWidget* previous = input_;
  for (size_t i : order) {
    if (previous) setTabOrder(previous, buttons_[i]);
    previous = buttons_[i];
  }
  if (previous) setTabOrder(previous, send_);
  ApplyModel();
  // First focus: the input line, else the default button, else the model's focus button. A
  // negative index means that there is no such button.
  if (input_) {
    input_->setFocus();
  } else if (int32_t d = model_->DefaultButton(); d >= 0) {
    buttons_[size_t(d)]->setFocus();
  } else if (int32_t f = model_->FocusButton(); f >= 0) {
    buttons_[size_t(f)]->setFocus();
  }
}

TShowMessage::~TShowMessage() = default;

// Sets every property from the model afresh, including those switched off, so that nothing of the
// former layout remains after a toggle.
void TShowMessage::ApplyModel() {
  const TMessageDialogModel& m = *model_;
  setWindowTitle(ToQString(m.Caption()));
  // A fixed size keeps the user from resizing the window; each call replaces the former limits.
  setFixedSize(m.ClientWidth(), m.ClientHeight());
  picture_->setVisible(m.PictureVisible());
  picture_->setGeometry(ShowMessageRect(m.Picture()));
  send_->setVisible(m.SendButtonVisible());
  send_->setGeometry(ShowMessageRect(m.SendButton()));
  text_->setGeometry(ShowMessageRect(m.TextArea()));
  text_->setPlainText(ShowMessagePlainText(m.ShownText()));
  text_->setLineWrapMode(m.WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  // The bars are fully on or off as the model says. Bars shown on demand could take room that the
  // layout has not counted.
  text_->setVerticalScrollBarPolicy(m.VerticalScrollBar() ? Qt::ScrollBarAlwaysOn
                                                          : Qt::ScrollBarAlwaysOff);
  text_->setHorizontalScrollBarPolicy(m.HorizontalScrollBar() ? Qt::ScrollBarAlwaysOn
                                                              : Qt::ScrollBarAlwaysOff);
  text_->setFrameShape(m.TextBorder() ? QFrame::Box : QFrame::NoFrame);
  if (input_) input_->setGeometry(ShowMessageRect(m.InputLine()));
  int32_t defaultIndex = m.DefaultButton();
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const TDialogButtonModel& b = m.Buttons()[i];
    QPushButton* button = buttons_[i];
    button->setText(ToQString(b.caption));
    button->setIcon(ShowMessageGlyph(b.glyph));
    button->setGeometry(b.left, b.top, b.width, b.height);
    // With no default button the index is negative and matches none, which clears the mark on all
    // of them.
    button->setDefault(int32_t(i) == defaultIndex);
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect s = screen->geometry();
    // Centred by the form's size: a 400-pixel form on a screen 1920 wide starts 760 pixels from
    // its left edge. A toggle centres the window again, also after the user has moved it.
    move(s.left() + (s.width() - m.FormWidth()) / 2, s.top() + (s.height() - m.FormHeight()) / 2);
  }
}

void TShowMessage::ToggleDetails() {
  model_->ToggleDetails();
  ApplyModel();
}

void TShowMessage::ShowHelp() {
  // The program's help opens through the application host.
  if (model_->HelpContext() != 0) ApplicationHost()->ShowHelp(model_->HelpContext());
}

void TShowMessage::SendReport() {
  // An exception must not leave a handler that Qt's event loop called, so a failure is shown in a
  // second box, which runs modally over this one.
  try {
    // Taken at the moment of sending, while this dialog is still open; an empty string stands for
    // no picture.
    std::string jpeg = model_->ScreenShot() ? CaptureScreenAsJpeg() : std::string();
    SendErrorReport(model_->MessageText(), model_->Details(), model_->TimeStamp(), jpeg);
  } catch (const std::exception& e) {
    ShowMessageDialog(e.what(), TMsgDlgType::mtError, MsgButtons({TMsgDlgBtn::mbOK}),
                      int32_t(TMsgDlgBtn::mbOK), 0, false);
  }
}

// The keys handled here do not reach QDialog, whose own Escape would call reject and give the
// cancel result instead of the model's EscapeResult.
void TShowMessage::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      done(model_->EscapeResult());
      return;
    case Qt::Key_F1:
      ShowHelp();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // Enter presses the default button, else the button that has the focus.
      int32_t d = model_->DefaultButton();
      QPushButton* target = d >= 0 ? buttons_[size_t(d)] : nullptr;
      // The cast gives null for a focused widget that is not a push button, and Enter then does
      // nothing.
      if (!target) target = qobject_cast<QPushButton*>(focusWidget());
      if (target) target->click();
      return;
    }
    default:
      QDialog::keyPressEvent(event);
  }
}

// Closing the window: the cancel result.
void TShowMessage::reject() { done(mrCancel); }

// Blocks in a nested event loop until the box closes. The default button is a TMsgDlgBtn number,
// or -1 for none.
int32_t ShowMessageDialog(const AnsiString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                          int32_t defaultButton, int32_t helpContext, bool screenShot) {
  TShowMessage dialog(
      ShowMessageInput(text, kind, buttons, defaultButton, helpContext, screenShot));
  return dialog.exec();
}

bool InputQueryDialog(const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                      bool password) {
  TMessageDialogInput input = ShowMessageInput(prompt, TMsgDlgType::mtCustom,
                                               MsgButtons({TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}),
                                               int32_t(TMsgDlgBtn::mbOK), 0, false);
  // Needed before the dialog is built: its constructor makes the input line, which the calls below
  // use without a test, in input mode.
  input.inputMode = true;
  input.title = caption;  // the box is as wide as the title it shows
  TShowMessage dialog(input);
  // Replaces the caption that ApplyModel took from the model during construction.
  dialog.setWindowTitle(ToQString(caption));
  dialog.InputEdit()->SetPasswordMode(password);
  dialog.InputLine()->setText(ToQString(value));
  // On any other result the caller's value stays as it was. An empty text confirmed with OK still
  // counts as an answer.
  if (dialog.exec() != mrOk) return false;
  value = FromQString(dialog.InputLine()->text());
  return true;
}

std::string CaptureScreenAsJpeg() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  // Window 0 stands for the whole screen.
  QPixmap shot = screen->grabWindow(0);
  if (shot.isNull() || shot.width() <= 0 || shot.height() <= 0) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Quality 50 on Qt's scale of 0 to 100 trades sharpness for a smaller picture.
  if (!shot.save(&buffer, "JPG", 50)) return {};
  return std::string(bytes.constData(), size_t(bytes.size()));
}

namespace {

// "Text files|*.txt|All files|*" as Qt's "Text files (*.txt);;All files (*)"; a name that
// shows its patterns already ("SYLK files (*.slk)|*.slk") keeps them once.
QString ShowMessageFileFilter(const AnsiString& filter) {
  QStringList parts = ToQString(filter).split(QChar('|'));
  QStringList out;
  // Takes name and pattern in pairs: "Images|*.bmp;*.jpg" becomes "Images (*.bmp *.jpg)". A last
  // name without a pattern is dropped, and an empty filter gives an empty string.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns =
        QStringLiteral("(") + QString(parts[i + 1]).replace(QChar(';'), QChar(' ')) + QChar(')');
    out << (parts[i].endsWith(patterns) ? parts[i] : parts[i] + QChar(' ') + patterns);
  }
  return out.join(QStringLiteral(";;"));
}

// The choosing methods return false when the user cancels and leave the caller's values untouched.
class TQtDialogService : public TInterfacedObject, public virtual IzbDialogService {
  ZB_INTERFACES(TInterfacedObject, IzbDialogService)
 public:
  int32_t MessageDialog(const TzbMessageDialog& d) override {
    int32_t defaultButton = d.HasDefault ? int32_t(d.DefaultButton) : -1;
    // Without a stated default the lowest button in the set is taken: the mask 6 (bits 1 and 2)
    // gives button 1. An empty set keeps -1.
    if (!d.HasDefault)
      for (int32_t bit = 0; bit < 16; ++bit)
        if (d.Buttons & (1u << bit)) {
          defaultButton = bit;
          break;
        }
    return ShowMessageDialog(d.Text, d.Kind, d.Buttons, defaultButton, d.HelpContext, d.ScreenShot);
  }
  bool Confirmation(const AnsiString& text, bool defaultYes) override {
    TMsgDlgBtn def = defaultYes ? TMsgDlgBtn::mbYes : TMsgDlgBtn::mbNo;
    // Just the Yes result confirms; closing the window counts as no, whichever button is the
    // default.
    return ShowMessageDialog(text, TMsgDlgType::mtConfirmation,
                             MsgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}), int32_t(def), 0,
                             false) == mrYes;
  }
  bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                  bool masked) override {
    return InputQueryDialog(caption, prompt, value, masked);
  }
  bool OpenFile(TzbFileDialog& d) override { return FileChoice(d, false); }
  bool SaveFile(TzbFileDialog& d) override { return FileChoice(d, true); }
  bool SelectFolder(const AnsiString& caption, AnsiString& folder) override {
    QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                                       ToQString(caption), ToQString(folder));
    if (chosen.isEmpty()) return false;
    folder = FromQString(chosen);
    return true;
  }
  // The installed printers in a list, the offered one selected.
  bool PrintDialog(TzbPrintDialog& d) override {
    QStringList printers;
    for (const AnsiString& name : d.Printers) printers << ToQString(name);
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(ToQString(d.Title));
    dialog.setLabelText(QStringLiteral("Printer:"));
    dialog.setComboBoxItems(printers);
    // The user can pick from the listed names but not type another.
    dialog.setComboBoxEditable(false);
    dialog.setOkButtonText(QStringLiteral("Print"));
    if (!d.Printer.empty()) dialog.setTextValue(ToQString(d.Printer));
    // Accepting with an empty text counts as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.textValue().isEmpty()) return false;
    d.Printer = FromQString(dialog.textValue());
    return true;
  }
  // Nothing to prepare here: exec makes each Qt dialog modal by itself.
  void BeginModal() override {}
  void EndModal() override {}

 private:
  static bool FileChoice(TzbFileDialog& d, bool save) {
    // The folder "C:/Data" and the name "a.txt" start the dialog at "C:/Data/a.txt"; if one is
    // empty, the other is used alone.
    QString start = ToQString(d.InitialFolder);
    if (!d.FileName.empty())
      start = start.isEmpty() ? ToQString(d.FileName) : start + QChar('/') + ToQString(d.FileName);
    QString filter = ShowMessageFileFilter(d.Filter);
    QString chosen =
        save ? QFileDialog::getSaveFileName(
                   QApplication::activeWindow(), ToQString(d.Title), start, filter, nullptr,
                   d.OverwritePrompt ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite)
             : QFileDialog::getOpenFileName(QApplication::activeWindow(), ToQString(d.Title), start,
                                            filter);
    if (chosen.isEmpty()) return false;
    // The chosen path replaces the name whole, folder included; characters outside the code page
    // become '?'.
    d.FileName = FromQString(chosen);
    return true;
  }
};

// Goes through DialogService() rather than straight to the box, so a service installed later shows
// the errors too.
void ShowMessageErrorHook(const AnsiString& extendedMessage) {
  TzbMessageDialog d;
  d.Text = extendedMessage;
  d.Kind = TMsgDlgType::mtError;
  d.Buttons = MsgButtons({TMsgDlgBtn::mbOK});
  d.ScreenShot = true;
  DialogService()->MessageDialog(d);
}

}  // namespace

Ref<IzbDialogService> NewQtDialogService() { return Construct<TQtDialogService>(); }

void InstallQtDialogs(bool install) {
  // The hook needs a service to show its message, so both are set and cleared together.
  SetDialogService(install ? NewQtDialogService() : nullptr);
  SetErrorDialogHook(install ? &ShowMessageErrorHook : nullptr);
}

}  // namespace zb
