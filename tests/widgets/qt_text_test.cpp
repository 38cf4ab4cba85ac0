// Text crosses between the code page and Qt without loss for every byte of the code page.

#include "widgets/qt_text.h"

#include <gtest/gtest.h>

namespace {

TEST(QtText, CodePageRoundTripAndForeignCharacters) {
  // 'A', e acute (0xE9 -> U+00E9), the euro sign (0x80 -> U+20AC), a curly quote (0x93 -> U+201C).
  const std::string text = "A\xE9\x80\x93";
  QString q = zb::ToQString(text);
  ASSERT_EQ(q.size(), 4);
  EXPECT_EQ(q[1].unicode(), 0x00E9);
  EXPECT_EQ(q[2].unicode(), 0x20AC);
  EXPECT_EQ(q[3].unicode(), 0x201C);
  EXPECT_EQ(zb::FromQString(q), text);
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(char(c));
  EXPECT_EQ(zb::FromQString(zb::ToQString(all)), all);
  // A character outside the code page (U+4E2D) becomes '?'.
  EXPECT_EQ(zb::FromQString(QString(QChar(0x4E2D)) + "x"), "?x");
  EXPECT_EQ(zb::FromQString(QString()), "");
}

}  // namespace
