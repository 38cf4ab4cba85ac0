// The message dialog's model: buttons, Escape and default, details, picture and send
// button, the layout arithmetic over fixed metrics, and the routines over the service.
// Expected sizes are worked out by hand from the metrics below (7 pixels a character,
// caption 8, screen 1024 wide, frame 8 x 30, scroll bar 17; a readable line wider than the
// screen unless a test gives one).

#include <gtest/gtest.h>

#include "classlib/ui/message_dialog.h"
#include "support/classlib/scripted_dialogs.h"

namespace zb {
namespace {

class TFixedDialogMetrics : public IDialogMetrics {
 public:
  explicit TFixedDialogMetrics(int32_t readable = 2000) : readable_(readable) {}
  int32_t TextWidth(const AnsiString& line) const override { return int32_t(line.size()) * 7; }
  int32_t CaptionWidth(const AnsiString& c) const override { return int32_t(c.size()) * 8; }
  int32_t ScreenWidth() const override { return 1024; }
  int32_t ScreenHeight() const override { return 768; }
  int32_t VerticalScrollBarWidth() const override { return 17; }
  int32_t FrameWidth() const override { return 8; }
  int32_t FrameHeight() const override { return 30; }
  int32_t ReadableWidth() const override { return readable_; }

 private:
  int32_t readable_;
};
const TFixedDialogMetrics kFixedDialogMetrics;

TMessageDialogInput MsgDlgInput(const AnsiString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                                int32_t defaultButton) {
  TMessageDialogInput in;
  in.text = text;
  in.kind = kind;
  in.buttons = buttons;
  in.defaultButton = defaultButton;
  in.title = "App";
  return in;
}

struct MsgDlgButtonSpot {
  std::string caption;
  int32_t left, tag, modalResult, tabOrder;
};
std::vector<MsgDlgButtonSpot> MsgDlgSpots(const TMessageDialogModel& m) {
  std::vector<MsgDlgButtonSpot> out;
  for (const auto& b : m.Buttons())
    out.push_back({b.caption, b.left, b.tag, b.modalResult, b.tabOrder});
  return out;
}
bool operator==(const MsgDlgButtonSpot& a, const MsgDlgButtonSpot& b) {
  return a.caption == b.caption && a.left == b.left && a.tag == b.tag &&
         a.modalResult == b.modalResult && a.tabOrder == b.tabOrder;
}
void PrintTo(const MsgDlgButtonSpot& s, std::ostream* os) {
  *os << s.caption << "@" << s.left << " tag " << s.tag << " mr " << s.modalResult << " tab "
      << s.tabOrder;
}

TEST(UiMessageDialog, ButtonSetsEscapeAndDefault) {
  const TMsgDlgButtons ync = 0x0B, yn = 0x03, ok = 0x04;
  struct Case {
    TMsgDlgButtons buttons;
    int32_t defaultTag;
    std::vector<MsgDlgButtonSpot> spots;  // right to left
    int32_t clientWidth;
    int32_t escapeResult;
    int32_t focus;  // index into the spots
    bool hasDefault;
  } cases[] = {
      // "Hello" needs 93; the row is widened so the leftmost button sits at 10.
      {ync,
       1,
       {{"Cancel", 180, 3, mrCancel, 3}, {"No", 95, 1, mrNo, 2}, {"Yes", 10, 0, mrYes, 1}},
       265,
       mrCancel,
       1,
       true},
      // A default that is not among the buttons leaves the focus on the leftmost.
      {yn, 3, {{"No", 95, 1, mrNo, 2}, {"Yes", 10, 0, mrYes, 1}}, 180, mrNo, 1, false},
      {ok, 2, {{"OK", 10, 2, mrOk, 1}}, 95, mrCancel, 0, true},
      {0x10 | 0x20 | 0x40,
       5,
       {{"Ignore", 180, 6, mrIgnore, 3},
        {"Retry", 95, 5, mrRetry, 2},
        {"Abort", 10, 4, mrAbort, 1}},
       265,
       mrAbort,
       1,
       true},
      // 0x80 makes no button.
      {0x80 | 0x100 | 0x200,
       9,
       {{"Yes to All", 95, 9, mrYesToAll, 2}, {"No to All", 10, 8, mrNoToAll, 1}},
       180,
       mrNoToAll,
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons);
    TMessageDialogModel m(
        MsgDlgInput("Hello", TMsgDlgType::mtConfirmation, c.buttons, c.defaultTag),
        kFixedDialogMetrics);
    EXPECT_EQ(MsgDlgSpots(m), c.spots);
    EXPECT_EQ(m.ClientWidth(), c.clientWidth);
    EXPECT_EQ(m.EscapeResult(), c.escapeResult);
    EXPECT_EQ(m.FocusButton(), c.focus);
    EXPECT_EQ(m.DefaultButton() >= 0, c.hasDefault);
    for (const auto& b : m.Buttons()) EXPECT_EQ(b.top, 52);  // 10 + picture 32 + 10
  }
}

TEST(UiMessageDialog, SmallMessageLayoutPictureAndSendButton) {
  TMessageDialogModel info(MsgDlgInput("Hello", TMsgDlgType::mtInformation, 0x04, 2),
                           kFixedDialogMetrics);
  EXPECT_EQ(info.Caption(), "App ");
  EXPECT_TRUE(info.PictureVisible());
  EXPECT_EQ(info.PictureIndex(), 2);
  EXPECT_FALSE(info.SendButtonVisible());
  // Text from 10*2+32 = 52, 35 wide (widened with the form by 2), 32 high (the picture's).
  EXPECT_EQ(info.TextArea().left, 52);
  EXPECT_EQ(info.TextArea().top, 10);
  EXPECT_EQ(info.TextArea().width, 37);
  EXPECT_EQ(info.TextArea().height, 32);
  EXPECT_EQ(info.ClientHeight(), 87);
  EXPECT_EQ(info.FormWidth(), 103);
  EXPECT_EQ(info.FormHeight(), 117);

  TMessageDialogModel none(MsgDlgInput("Hello", TMsgDlgType::mtCustom, 0x04, 2),
                           kFixedDialogMetrics);
  EXPECT_FALSE(none.PictureVisible());
  EXPECT_FALSE(none.SendButtonVisible());

  // Errors show the send button; the row keeps 5 pixels right of it (5 + 23 + 5 = 33).
  TMessageDialogModel error(MsgDlgInput("Hello", TMsgDlgType::mtError, 0x04, 2),
                            kFixedDialogMetrics);
  EXPECT_TRUE(error.SendButtonVisible());
  EXPECT_EQ(error.Buttons()[0].left, 33);
  EXPECT_EQ(error.ClientWidth(), 118);
  EXPECT_EQ(error.SendButton().left, 5);
  EXPECT_EQ(error.SendButton().top, 55);
}

TEST(UiMessageDialog, WideTextCentresTheRowAndIsCappedAtTheScreen) {
  // 60 characters: 52 + 420 + 6 = 478; OK at 478 - 85 = 393, moved left by (393 - 10) / 2.
  TMessageDialogModel m(MsgDlgInput(AnsiString(60, 'x'), TMsgDlgType::mtWarning, 0x04, 2),
                        kFixedDialogMetrics);
  EXPECT_EQ(m.ClientWidth(), 478);
  EXPECT_EQ(m.Buttons()[0].left, 202);

  // 40 words of 9 characters: 2793 pixels, capped at 1024 - 20; the text area is
  // 1004 - 52 - 6 = 946 wide and wraps 13 words a line (13 * 70 - 7 = 903): 4 lines.
  AnsiString words;
  for (int i = 0; i < 40; ++i) words += (i ? " " : "") + AnsiString("abcdefghi");
  TMessageDialogModel wide(MsgDlgInput(words, TMsgDlgType::mtWarning, 0x04, 2),
                           kFixedDialogMetrics);
  EXPECT_EQ(wide.ClientWidth(), 1004);
  EXPECT_EQ(wide.TextArea().width, 946);
  EXPECT_EQ(wide.LineCount(), 4);
  EXPECT_EQ(wide.TextArea().height, 52);
  EXPECT_TRUE(wide.WordWrap());
}

TEST(UiMessageDialog, LongLinesWrapAtTheReadableWidthUnfoldedDetailsDoNot) {
  const TFixedDialogMetrics readable60(420);  // 60 characters of 7 pixels
  AnsiString words;
  for (int i = 0; i < 40; ++i) words += (i ? " " : "") + AnsiString("abcdefghi");
  const AnsiString d70(70, 'd');
  const struct {
    AnsiString text;
    bool unfold;
    int32_t clientWidth, areaWidth, lines;
  } kCases[] = {
      // 6 words a line (6 * 70 - 7 = 413 <= 420): 40 words on 7 lines; 52 + 420 + 6.
      {words, false, 478, 420, 7},
      // One word of 70 characters is broken after its 60th.
      {AnsiString(70, 'x'), false, 478, 420, 2},
      // A short text keeps its own width: 52 + 35 + 6, widened by 2 for the OK button.
      {"Hello", false, 95, 37, 1},
      // Unfolded details keep their 490-pixel line beside the scroll bar: 490 + 17 + 8.
      {"Failed\r\n$DETAILB$\r" + d70 + "\r$DETAILE$", true, 573, 515, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    TMessageDialogModel m(MsgDlgInput(c.text, TMsgDlgType::mtWarning, 0x04, 2), readable60);
    if (c.unfold) m.ToggleDetails();
    EXPECT_EQ(m.ClientWidth(), c.clientWidth);
    EXPECT_EQ(m.TextArea().width, c.areaWidth);
    EXPECT_EQ(m.LineCount(), c.lines);
    EXPECT_EQ(m.TextArea().height, std::max(32, c.lines * 13));
  }
}

TEST(UiMessageDialog, LinesTimesThirteenThreshold) {
  auto lines = [](int n) {
    AnsiString t = "a";
    for (int i = 1; i < n; ++i) t += "\ra";
    return t;
  };
  // 20 lines: 260 < 268, the form fits the text.
  TMessageDialogModel fits(MsgDlgInput(lines(20), TMsgDlgType::mtCustom, 0x04, 2),
                           kFixedDialogMetrics);
  EXPECT_FALSE(fits.VerticalScrollBar());
  EXPECT_EQ(fits.TextArea().height, 260);
  EXPECT_EQ(fits.ClientHeight(), 315);
  // 21 lines: 273, the form is 350 high with a scroll bar; 320 - 10 - 45 = 265 of text.
  TMessageDialogModel scrolls(MsgDlgInput(lines(21) + "\r\n", TMsgDlgType::mtCustom, 0x04, 2),
                              kFixedDialogMetrics);
  EXPECT_TRUE(scrolls.VerticalScrollBar());
  EXPECT_EQ(scrolls.FormHeight(), 350);
  EXPECT_EQ(scrolls.TextArea().height, 265);
  EXPECT_EQ(scrolls.LineCount(), 21);  // the trailing line break was removed
}

TEST(UiMessageDialog, DetailsFoldOutAndGrowTheDialog) {
  AnsiString d40(40, 'd');
  AnsiString text = "Failed\r\n$DETAILB$\r" + d40 + "\r" + d40 + "\r$DETAILE$";
  TMessageDialogModel m(MsgDlgInput(text, TMsgDlgType::mtError, 0x04, 2), kFixedDialogMetrics);
  EXPECT_EQ(m.MessageText(), "Failed");
  EXPECT_EQ(m.Details(), "\r" + d40 + "\r" + d40 + "\r");
  ASSERT_EQ(m.Buttons().size(), 2u);
  const TDialogButtonModel& details = m.Buttons()[0];
  EXPECT_EQ(details.caption, "Show Details");
  EXPECT_EQ(details.tag, 10);
  EXPECT_EQ(details.modalResult, mrNone);
  EXPECT_EQ(details.width, 100);
  EXPECT_EQ(details.glyph, 14);
  // Row: OK 33 (after the send button), Details 33 + 75 + 10 = 118; client 228.
  EXPECT_EQ(m.ClientWidth(), 228);
  EXPECT_EQ(m.Buttons()[1].left, 33);
  EXPECT_EQ(m.ClientHeight(), 87);
  EXPECT_EQ(m.FocusButton(), 1);

  m.ToggleDetails();
  EXPECT_EQ(m.ShownText(), "Failed\r\r" + d40 + "\r" + d40 + "\r");
  EXPECT_EQ(m.Buttons()[0].caption, "Hide Details");
  EXPECT_EQ(m.Buttons()[0].glyph, 15);
  EXPECT_FALSE(m.WordWrap());
  EXPECT_TRUE(m.HorizontalScrollBar());
  EXPECT_TRUE(m.TextBorder());
  // 280 + 17 + 8 = 305 wide: client 52 + 305 + 6 = 363; four lines: 52 high.
  EXPECT_EQ(m.ClientWidth(), 363);
  EXPECT_EQ(m.TextArea().width, 305);
  EXPECT_EQ(m.ClientHeight(), 107);
  EXPECT_EQ(m.Buttons()[0].left, 253);
  EXPECT_EQ(m.Buttons()[0].top, 72);

  // Folded again, the dialog keeps room for its buttons and centres the short text.
  m.ToggleDetails();
  EXPECT_EQ(m.Buttons()[0].caption, "Show Details");
  EXPECT_EQ(m.ClientWidth(), 228);
  EXPECT_EQ(m.TextArea().left, 93);
  EXPECT_EQ(m.ClientHeight(), 87);
  EXPECT_EQ(m.Buttons()[1].left, 33);
}

TEST(UiMessageDialog, CaptionTimeStampHelpAndUnterminatedTags) {
  TMessageDialogInput in =
      MsgDlgInput("Oops\r$TIMEB$12/17/2026 10:00:00$TIMEE$", TMsgDlgType::mtWarning, 0x04, 10);
  in.helpContext = 5;
  TMessageDialogModel m(in, kFixedDialogMetrics);
  EXPECT_EQ(m.Caption(), "App 12/17/2026 10:00:00");
  EXPECT_EQ(m.MessageText(), "Oops");
  ASSERT_EQ(m.Buttons().size(), 2u);
  EXPECT_EQ(m.Buttons()[0].role, TDialogButtonRole::Help);
  EXPECT_EQ(m.Buttons()[0].glyph, 4);
  EXPECT_TRUE(m.Buttons()[0].isDefault);  // Help shares tag 10

  // A begin tag without its end tag: the whole text is the message, nothing fails.
  TMessageDialogModel plain(MsgDlgInput("Bad\r$DETAILB$\rno end", TMsgDlgType::mtError, 0x04, 2),
                            kFixedDialogMetrics);
  EXPECT_EQ(plain.MessageText(), "Bad\r$DETAILB$\rno end");
  EXPECT_TRUE(plain.Details().empty());
  EXPECT_EQ(plain.Buttons().size(), 1u);
  EXPECT_EQ(plain.LineCount(), 3);
}

TEST(UiMessageDialog, InputQueryLayout) {
  TMessageDialogInput in = MsgDlgInput("Name:", TMsgDlgType::mtCustom, 0x0C, 2);
  in.inputMode = true;
  TMessageDialogModel m(in, kFixedDialogMetrics);
  // At least 300 wide: client 292; the text area (centred at 12) grew with the form.
  EXPECT_EQ(m.FormWidth(), 300);
  EXPECT_EQ(m.ClientHeight(), 89);  // 10 + 13 + 21 + 45
  TDialogRect line = m.InputLine();
  EXPECT_EQ(line.left, 12);
  EXPECT_EQ(line.top, 23);
  EXPECT_EQ(line.width, 268);
  EXPECT_EQ(line.height, 21);
  EXPECT_EQ(m.Buttons()[1].caption, "OK");
  EXPECT_EQ(m.Buttons()[1].left, 122);
  EXPECT_EQ(m.EscapeResult(), mrCancel);
  EXPECT_EQ(m.FocusButton(), 1);
}

TEST(UiMessageDialog, RoutinesGoThroughTheDialogService) {
  test::ScopedScriptedDialogs scripted;
  scripted->Answer(mrNo);
  EXPECT_EQ(ZBMessageDlg("Go?", TMsgDlgType::mtConfirmation, 0x03, TMsgDlgBtn::mbNo, 7), mrNo);
  ZBShowMessage("Done");
  ZBShowError("Broken", 0, true);
  ASSERT_EQ(scripted->messages.size(), 3u);
  EXPECT_EQ(scripted->messages[0].HelpContext, 7);
  EXPECT_EQ(scripted->messages[0].DefaultButton, TMsgDlgBtn::mbNo);
  EXPECT_EQ(scripted->messages[1].Kind, TMsgDlgType::mtCustom);
  EXPECT_EQ(scripted->messages[1].Buttons, 0x04);
  EXPECT_EQ(scripted->messages[2].Kind, TMsgDlgType::mtError);
  EXPECT_TRUE(scripted->messages[2].ScreenShot);
}

}  // namespace
}  // namespace zb
