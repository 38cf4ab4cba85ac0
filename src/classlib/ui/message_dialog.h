#pragma once
// The message dialog without a toolkit: which buttons it has and where they sit, which
// button Escape and Enter reach, the caption, the text and its folded details, and the
// layout arithmetic, all over injected font and screen metrics. The toolkit side shows the
// model's output and feeds clicks and keys back.
//
// Coordinates are client coordinates of the dialog in pixels; the frame sizes in the
// metrics turn them into form sizes. The text is split into message, details and time
// stamp (an unterminated tag leaves the whole text as a plain message).
//
// Threads: main (user-interface) thread only.

#include <cstdint>
#include <vector>

#include "classlib/runtime/dialog_service.h"

namespace zb {

// What the layout needs to know about fonts and the screen.
class IDialogMetrics {
 public:
  virtual ~IDialogMetrics() = default;
  // Width of one line of text in the text area's font.
  virtual int32_t TextWidth(const AnsiString& line) const = 0;
  // Width of a text in the system's caption font.
  virtual int32_t CaptionWidth(const AnsiString& caption) const = 0;
  // Width of a line that still reads easily (about 60 characters of the text area's font):
  // a longer line of the message wraps at it.
  virtual int32_t ReadableWidth() const = 0;
  virtual int32_t ScreenWidth() const = 0;
  virtual int32_t ScreenHeight() const = 0;
  virtual int32_t VerticalScrollBarWidth() const = 0;
  // Form size minus client size (borders and caption bar).
  virtual int32_t FrameWidth() const = 0;
  virtual int32_t FrameHeight() const = 0;
};

enum class TDialogButtonRole : uint8_t { Details, Help, Result };

struct TDialogButtonModel {
  TDialogButtonRole role = TDialogButtonRole::Result;
  AnsiString caption;
  int32_t tag = 0;
  int32_t modalResult = mrNone;
  int32_t glyph = 0;
  int32_t left = 0, top = 0, width = 75, height = 25;
  int32_t tabOrder = 0;    // from 1, the leftmost first
  bool isCancel = false;   // the Escape button
  bool isDefault = false;  // the Enter button
};

struct TDialogRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

struct TMessageDialogInput {
  AnsiString text;  // an extended message: message, time stamp, details
  TMsgDlgType kind = TMsgDlgType::mtInformation;
  TMsgDlgButtons buttons = 0;
  int32_t defaultButton = -1;  // a button's tag (TMsgDlgBtn ordinal); none matches -1
  int32_t helpContext = 0;
  bool screenShot = false;
  bool inputMode = false;  // an input line under the text
  AnsiString title;        // the application's title
  int32_t pictureWidth = 32, pictureHeight = 32;
};

class TMessageDialogModel {
 public:
  TMessageDialogModel(const TMessageDialogInput& input, const IDialogMetrics& metrics);

  const AnsiString& Caption() const noexcept { return caption_; }
  const AnsiString& MessageText() const noexcept { return messageText_; }
  const AnsiString& Details() const noexcept { return details_; }
  const AnsiString& TimeStamp() const noexcept { return timeStamp_; }
  // What the text area shows: the message, plus CR and the details while unfolded.
  AnsiString ShownText() const;
  bool ShowDetails() const noexcept { return showDetails_; }
  bool InputMode() const noexcept { return inputMode_; }
  bool ScreenShot() const noexcept { return screenShot_; }
  int32_t HelpContext() const noexcept { return helpContext_; }

  bool SendButtonVisible() const noexcept { return sendVisible_; }
  TDialogRect SendButton() const noexcept;
  bool PictureVisible() const noexcept { return pictureVisible_; }
  int32_t PictureIndex() const noexcept { return pictureIndex_; }
  TDialogRect Picture() const noexcept;

  // Buttons in the order they were added (right to left).
  const std::vector<TDialogButtonModel>& Buttons() const noexcept { return buttons_; }
  // Index into Buttons() of the button that has the focus first, or -1.
  int32_t FocusButton() const noexcept { return focus_; }
  int32_t EscapeButton() const noexcept;
  int32_t DefaultButton() const noexcept;
  // The modal result Escape gives: the Escape button's, else mrCancel.
  int32_t EscapeResult() const noexcept;

  int32_t ClientWidth() const noexcept { return clientWidth_; }
  int32_t ClientHeight() const noexcept { return clientHeight_; }
  int32_t FormWidth() const noexcept;
  int32_t FormHeight() const noexcept;
  TDialogRect TextArea() const noexcept { return textArea_; }
  TDialogRect InputLine() const noexcept;
  bool WordWrap() const noexcept { return !showDetails_; }
  bool VerticalScrollBar() const noexcept { return vScroll_; }
  bool HorizontalScrollBar() const noexcept { return showDetails_; }
  bool TextBorder() const noexcept { return showDetails_; }
  // Lines of the shown text as the text area breaks them.
  int32_t LineCount() const noexcept { return lineCount_; }

  // The "Show Details" button: folds the details out or in and lays out again.
  void ToggleDetails();

 private:
  void AddButtons(TMsgDlgButtons buttons);
  // keepButtonRow: the client stays wide enough for the button row (re-layouts).
  void Layout(bool keepButtonRow);
  void PlaceButtons();
  void Widen(int32_t by);
  int32_t CountLines(const AnsiString& text, int32_t width, bool wrap) const;

  const IDialogMetrics& metrics_;
  AnsiString caption_, messageText_, details_, timeStamp_;
  bool showDetails_ = false, inputMode_ = false, screenShot_ = false;
  bool sendVisible_ = false, pictureVisible_ = false, vScroll_ = false;
  int32_t pictureIndex_ = -1, pictureWidth_ = 32, pictureHeight_ = 32;
  int32_t helpContext_ = 0;
  std::vector<TDialogButtonModel> buttons_;
  std::vector<int32_t> rightOffsets_;  // each button's distance from the client's right edge
  int32_t focus_ = -1;
  int32_t clientWidth_ = 0, clientHeight_ = 0;
  int32_t minFormWidth_ = 0;
  int32_t buttonLimit_ = 10;  // the leftmost button's smallest left
  TDialogRect textArea_;
  int32_t lineCount_ = 0;
};

// Dialog routines over the installed dialog service.
int32_t ZBMessageDlg(const AnsiString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                     TMsgDlgBtn defaultButton, int32_t helpContext = 0, bool screenShot = false);
void ZBShowMessage(const AnsiString& text, int32_t helpContext = 0);
void ZBShowError(const AnsiString& text, int32_t helpContext = 0, bool screenShot = false);

}  // namespace zb
