/*
 * Works out what a message dialog shows and where, without drawing anything. The constructor
 * splits the text first, because the details button depends on the parsed details, then adds the
 * buttons, lays out, and only afterwards widens and centres the button row. Buttons are placed
 * through rightOffsets_, which runs parallel to buttons_ and measures from the client's right
 * edge, so a change of width or height has to end in PlaceButtons. Unfolding the details later
 * repeats the layout but keeps the buttons and their offsets. The free functions at the end bypass
 * the model and pass a request to the installed dialog service.
 */
#include "classlib/ui/message_dialog.h"

#include <algorithm>
#include <array>

#include "classlib/runtime/error_text.h"

namespace zb {

namespace {

// Sizes and places of the dialog (client pixels).
constexpr int32_t kMsgDlgFormHeight = 350;
constexpr int32_t kMsgDlgMargin = 10;    // picture, text top, button gaps
constexpr int32_t kMsgDlgTextRight = 6;  // right of the text area; its left without picture
constexpr int32_t kMsgDlgLineHeight = 13;
// The comparison is strict: 20 lines of 13 pixels make 260 and still fit, 21 make 273 and bring
// the scroll bar.
constexpr int32_t kMsgDlgScrollLimit = 268;
constexpr int32_t kMsgDlgButtonHeight = 25;
constexpr int32_t kMsgDlgInputHeight = 21;
constexpr int32_t kMsgDlgInputMinWidth = 300;
constexpr int32_t kMsgDlgSendLeft = 5;
constexpr int32_t kMsgDlgSendWidth = 23;
constexpr int32_t kMsgDlgSendHeight = 22;
constexpr int32_t kMsgDlgScreenGap = 20;

// In each row bit equals 1 shifted left by tag (0x40 and 6). A requested bit without a row, such
// as 0x80, adds no button.
struct TMsgDlgButtonRow {
  TMsgDlgButtons bit;
  const char* caption;
  int32_t tag;
  int32_t modalResult;
  int32_t glyph;
};
// In the order they are added, right to left.
constexpr std::array<TMsgDlgButtonRow, 9> kMsgDlgButtonRows = {{
    {0x200, "Yes to All", 9, mrYesToAll, 11},
    {0x100, "No to All", 8, mrNoToAll, 9},
    {0x40, "Ignore", 6, mrIgnore, 12},
    {0x20, "Retry", 5, mrRetry, 13},
    {0x10, "Abort", 4, mrAbort, 7},
    {0x08, "Cancel", 3, mrCancel, 6},
    {0x04, "OK", 2, mrOk, 5},
    {0x02, "No", 1, mrNo, 8},
    {0x01, "Yes", 0, mrYes, 10},
}};
// Tags of the buttons that can take Escape, in order of preference.
constexpr std::array<int32_t, 4> kMsgDlgEscapeTags = {3, 4, 1, 8};
// Details and Help share this tag, so only the role tells them apart; the result buttons use 0 to
// 9.
constexpr int32_t kMsgDlgDetailsTag = 10;

// An empty line between two CRs is kept, but a CR at the very end opens no further line:
// "a\r\rb\r" gives "a", "" and "b". Empty text gives no lines at all.
std::vector<AnsiString> SplitMsgDlgLines(const AnsiString& text) {
  std::vector<AnsiString> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t cr = text.find('\r', start);
    if (cr == AnsiString::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, cr - start));
    start = cr + 1;
  }
  return lines;
}

}  // namespace

// metrics is kept as a reference and read again by FormWidth, FormHeight and ToggleDetails, so it
// must outlive the model.
TMessageDialogModel::TMessageDialogModel(const TMessageDialogInput& input,
                                         const IDialogMetrics& metrics)
    : metrics_(metrics),
      inputMode_(input.inputMode),
      screenShot_(input.screenShot),
      pictureWidth_(input.pictureWidth),
      pictureHeight_(input.pictureHeight),
      helpContext_(input.helpContext) {
  // 1. The send button only for errors.
  sendVisible_ = input.kind == TMsgDlgType::mtError;
  // With the send button the limit is 5 + 23 + 5 = 33, which keeps the row clear of it; otherwise
  // the plain margin of 10.
  buttonLimit_ = sendVisible_ ? kMsgDlgSendLeft + kMsgDlgSendWidth + 5 : kMsgDlgMargin;
  // 2. Line feeds go, the parts are split; a tag without its end shows the text as it is.
  AnsiString text;
  text.reserve(input.text.size());
  // A CR LF pair shrinks to CR, the only separator SplitMsgDlgLines knows.
  for (char c : input.text)
    if (c != '\n') text += c;
  // The parser throws before any member is assigned, so after a failure details_ and timeStamp_
  // are still empty and no details button appears.
  try {
    TExtendedErrorMessageRecord rec = ParseExtendedErrorMessage(text);
    messageText_ = std::move(rec.Message);
    details_ = std::move(rec.Details);
    timeStamp_ = std::move(rec.TimeStamp);
  } catch (const EAssertionFailed&) {
    messageText_ = text;
  }
  caption_ = input.title + " " + timeStamp_;
  while (!messageText_.empty() && messageText_.back() == '\r') messageText_.pop_back();
  // 3. Buttons.
  AddButtons(input.buttons);
  // 4. The picture.
  pictureVisible_ = input.kind != TMsgDlgType::mtCustom;
  // The index is the ordinal of the kind, so reordering TMsgDlgType would change the pictures.
  pictureIndex_ = pictureVisible_ ? int32_t(input.kind) : -1;
  // 5. Layout.
  minFormWidth_ = metrics_.CaptionWidth(caption_) + 35;
  // Needs minFormWidth_ and the button offsets already set. The row's width is left out here; the
  // next step makes room for it.
  Layout(false);
  // 6. The leftmost button takes the focus; the row is widened into view and centred.
  if (!buttons_.empty()) {
    focus_ = int32_t(buttons_.size()) - 1;
    int32_t leftmost = clientWidth_ - rightOffsets_.back();
    if (leftmost < buttonLimit_) {
      Widen(buttonLimit_ - leftmost);
      leftmost = buttonLimit_;
    }
    // Half of the spare room moves the row left. With OK and Cancel the offsets are 170 and 85; in
    // a client 300 wide the leftmost button starts at 130, the shift is 60, and 70 pixels remain
    // on either side.
    int32_t shift = (leftmost - buttonLimit_) / 2;
    for (int32_t& offset : rightOffsets_) offset += shift;
    PlaceButtons();
  }
  if (inputMode_ && FormWidth() < kMsgDlgInputMinWidth) Widen(kMsgDlgInputMinWidth - FormWidth());
  // 7. Escape and default.
  for (int32_t tag : kMsgDlgEscapeTags) {
    // The first tag present wins: with Yes and No, No takes Escape. With OK alone nothing is
    // marked and EscapeResult falls back to mrCancel.
    auto it = std::find_if(buttons_.begin(), buttons_.end(), [&](const TDialogButtonModel& b) {
      return b.role == TDialogButtonRole::Result && b.tag == tag;
    });
    if (it != buttons_.end()) {
      it->isCancel = true;
      break;
    }
  }
  // A matching default also takes the focus from the leftmost button; without a match the focus
  // stays there.
  int32_t def = -1;
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].tag == input.defaultButton) def = int32_t(i);
  if (def >= 0) {
    buttons_[size_t(def)].isDefault = true;
    focus_ = def;
  }
}

// Reads details_ and helpContext_, so both must be set before. The first button added ends up
// rightmost.
void TMessageDialogModel::AddButtons(TMsgDlgButtons buttons) {
  auto add = [this](TDialogButtonModel b) {
    // The offset reaches to the button's left edge: a details button of 100 gives 110, and a 75
    // wide button after it 110 + 10 + 75 = 195.
    int32_t offset = (rightOffsets_.empty() ? 0 : rightOffsets_.back()) + kMsgDlgMargin + b.width;
    rightOffsets_.push_back(offset);
    buttons_.push_back(std::move(b));
  };
  if (!details_.empty()) {
    TDialogButtonModel b;
    b.role = TDialogButtonRole::Details;
    b.caption = "Show Details";
    b.tag = kMsgDlgDetailsTag;
    b.glyph = 14;
    b.width = 100;
    add(std::move(b));
  }
  if (helpContext_ != 0) {
    TDialogButtonModel b;
    b.role = TDialogButtonRole::Help;
    b.caption = "Help";
    b.tag = kMsgDlgDetailsTag;
    b.glyph = 4;
    add(std::move(b));
  }
  for (const TMsgDlgButtonRow& row : kMsgDlgButtonRows) {
    if (!(buttons & row.bit)) continue;
    TDialogButtonModel b;
    b.caption = row.caption;
    b.tag = row.tag;
    b.modalResult = row.modalResult;
    b.glyph = row.glyph;
    add(std::move(b));
  }
  // Walks backwards because the last button added is the leftmost and must get tab order 1.
  int32_t tab = 1;
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) it->tabOrder = tab++;
}

// Estimates how many lines the text area will show. With characters 10 pixels wide and a width of
// 50, "ab cdefghi" counts 3: "ab", "cdefg", "hi". An empty paragraph still counts as one line.
int32_t TMessageDialogModel::CountLines(const AnsiString& text, int32_t width, bool wrap) const {
  std::vector<AnsiString> paragraphs = SplitMsgDlgLines(text);
  if (!wrap) return int32_t(paragraphs.size());
  int32_t lines = 0;
  for (const AnsiString& p : paragraphs) {
    // Greedy word wrap; a word wider than the area is broken between characters.
    int32_t inParagraph = 1;
    AnsiString current;
    size_t pos = 0;
    while (pos < p.size()) {
      size_t end = p.find(' ', pos);
      AnsiString word = p.substr(pos, end == AnsiString::npos ? AnsiString::npos : end - pos);
      pos = end == AnsiString::npos ? p.size() : end + 1;
      AnsiString candidate = current.empty() ? word : current + " " + word;
      if (metrics_.TextWidth(candidate) <= width) {
        current = std::move(candidate);
        continue;
      }
      if (!current.empty()) ++inParagraph;
      current.clear();
      for (char c : word) {
        AnsiString more = current + c;
        // The first character of a line is accepted even when it is wider than the area, so no
        // empty lines are counted for it.
        if (!current.empty() && metrics_.TextWidth(more) > width) {
          ++inParagraph;
          current = AnsiString(1, c);
        } else {
          current = std::move(more);
        }
      }
    }
    lines += inParagraph;
  }
  return lines;
}

// Width comes before height, because the wrapped line count depends on the final area width.
void TMessageDialogModel::Layout(bool keepButtonRow) {
  AnsiString shown = ShownText();
  // Left edge and width of the text.
  int32_t left = pictureVisible_ ? kMsgDlgMargin * 2 + pictureWidth_ : kMsgDlgTextRight;
  int32_t textWidth = 0;
  for (const AnsiString& line : SplitMsgDlgLines(shown))
    textWidth = std::max(textWidth, metrics_.TextWidth(line));
  // A long message wraps at a readable width; unfolded details keep their lines.
  if (showDetails_)
    textWidth += metrics_.VerticalScrollBarWidth() + 8;
  else
    textWidth = std::min(textWidth, metrics_.ReadableWidth());
  clientWidth_ =
      std::min(left + textWidth + kMsgDlgTextRight, metrics_.ScreenWidth() - kMsgDlgScreenGap);
  // The caption must fit too; its minimum is a form width, hence the frame is taken off.
  if (clientWidth_ + metrics_.FrameWidth() < minFormWidth_)
    clientWidth_ = minFormWidth_ - metrics_.FrameWidth();
  // After unfolding or folding, the offsets already include the centring shift; this keeps the
  // leftmost button at or right of buttonLimit_.
  if (keepButtonRow && !rightOffsets_.empty())
    clientWidth_ = std::max(clientWidth_, rightOffsets_.back() + buttonLimit_);
  int32_t areaWidth = std::min(textWidth, clientWidth_ - left - kMsgDlgTextRight);
  // Centres the text when the client is wider than it needs: an area of 100 in a client of 300
  // moves left from 52 to 100. It never moves closer to the picture.
  int32_t freeHalf = (clientWidth_ - areaWidth) / 2;
  if (left < freeHalf) left = freeHalf;
  // Height: grown or shrunk to the text, or the full height with a scroll bar.
  lineCount_ = CountLines(shown, areaWidth, !showDetails_);
  int32_t areaHeight;
  int32_t below = kMsgDlgMargin + kMsgDlgButtonHeight + kMsgDlgMargin;
  if (lineCount_ * kMsgDlgLineHeight < kMsgDlgScrollLimit) {
    vScroll_ = false;
    areaHeight = std::max(lineCount_ * kMsgDlgLineHeight, pictureVisible_ ? pictureHeight_ : 0);
  } else {
    vScroll_ = true;
    // Chosen so that the form comes out at exactly 350 high, frame included; an input line adds
    // its 21 on top.
    areaHeight = kMsgDlgFormHeight - metrics_.FrameHeight() - kMsgDlgMargin - below;
  }
  // The scroll bar's width was already added to textWidth for unfolded details, however few lines
  // there are.
  if (showDetails_) vScroll_ = true;
  clientHeight_ = kMsgDlgMargin + areaHeight + (inputMode_ ? kMsgDlgInputHeight : 0) + below;
  textArea_ = {left, kMsgDlgMargin, areaWidth, areaHeight};
  PlaceButtons();
}

void TMessageDialogModel::PlaceButtons() {
  int32_t top = clientHeight_ - kMsgDlgMargin - kMsgDlgButtonHeight;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i].left = clientWidth_ - rightOffsets_[i];
    buttons_[i].top = top;
  }
}

void TMessageDialogModel::Widen(int32_t by) {
  // The text area is anchored on all sides, the buttons right and bottom.
  clientWidth_ += by;
  textArea_.width += by;
  PlaceButtons();
}

AnsiString TMessageDialogModel::ShownText() const {
  return showDetails_ ? messageText_ + "\r" + details_ : messageText_;
}

// Its bottom edge lines up with the button row. The rectangle is returned even when the button is
// hidden, so check SendButtonVisible.
TDialogRect TMessageDialogModel::SendButton() const noexcept {
  return {kMsgDlgSendLeft,
          clientHeight_ - kMsgDlgMargin - kMsgDlgButtonHeight +
              (kMsgDlgButtonHeight - kMsgDlgSendHeight),
          kMsgDlgSendWidth, kMsgDlgSendHeight};
}

TDialogRect TMessageDialogModel::Picture() const noexcept {
  return {kMsgDlgMargin, kMsgDlgMargin, pictureWidth_, pictureHeight_};
}

// Sits directly under the text area, in the 21 pixels Layout reserves for it.
TDialogRect TMessageDialogModel::InputLine() const noexcept {
  if (!inputMode_) return {};
  return {textArea_.left, textArea_.top + textArea_.height, textArea_.width, kMsgDlgInputHeight};
}

int32_t TMessageDialogModel::EscapeButton() const noexcept {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].isCancel) return int32_t(i);
  return -1;
}

int32_t TMessageDialogModel::DefaultButton() const noexcept {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].isDefault) return int32_t(i);
  return -1;
}

int32_t TMessageDialogModel::EscapeResult() const noexcept {
  int32_t e = EscapeButton();
  return e >= 0 ? buttons_[size_t(e)].modalResult : mrCancel;
}

int32_t TMessageDialogModel::FormWidth() const noexcept {
  return clientWidth_ + metrics_.FrameWidth();
}

int32_t TMessageDialogModel::FormHeight() const noexcept {
  return clientHeight_ + metrics_.FrameHeight();
}

// The button keeps its width under both captions, so the stored offsets stay valid.
void TMessageDialogModel::ToggleDetails() {
  showDetails_ = !showDetails_;
  for (TDialogButtonModel& b : buttons_) {
    if (b.role != TDialogButtonRole::Details) continue;
    b.caption = showDetails_ ? "Hide Details" : "Show Details";
    b.glyph = showDetails_ ? 15 : 14;
  }
  Layout(true);
}

// Blocks or returns as the installed service decides; its result is passed on unchanged.
int32_t ZBMessageDlg(const AnsiString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                     TMsgDlgBtn defaultButton, int32_t helpContext, bool screenShot) {
  TzbMessageDialog d;
  d.Text = text;
  d.Kind = kind;
  d.Buttons = buttons;
  d.DefaultButton = defaultButton;
  d.HasDefault = true;
  d.HelpContext = helpContext;
  d.ScreenShot = screenShot;
  return DialogService()->MessageDialog(d);
}

void ZBShowMessage(const AnsiString& text, int32_t helpContext) {
  ZBMessageDlg(text, TMsgDlgType::mtCustom, MsgButtons({TMsgDlgBtn::mbOK}), TMsgDlgBtn::mbOK,
               helpContext, false);
}

// mtError is the kind for which the model offers the send button.
void ZBShowError(const AnsiString& text, int32_t helpContext, bool screenShot) {
  ZBMessageDlg(text, TMsgDlgType::mtError, MsgButtons({TMsgDlgBtn::mbOK}), TMsgDlgBtn::mbOK,
               helpContext, screenShot);
}

}  // namespace zb
