/*
 * Checks how an error message is extended with a time stamp and details held between tags, parsed
 * back into its parts, and turned into readable text. MakeExtendedErrorMessage and
 * ParseExtendedErrorMessage are tested as a pair, since extending a tagged message again has to
 * keep the parts it already has. The expected strings spell out each carriage return, because
 * these pile up with each extension. The last test covers the process-wide hooks for stack text
 * and thread names, and puts their defaults back.
 */
#include "classlib/runtime/error_text.h"

#include <gtest/gtest.h>

#include "classlib/base/exception.h"
#include "platform/thread_name.h"

namespace zb {
namespace {

// Extending again keeps the carriage returns of the old parts and adds new ones around them. The
// parts "M\r" and "\rD\r" are wrapped once more, and two carriage returns separate the old details
// from "E". Even empty new details leave one more on each side.
TEST(ErrorText, MakeExtendedWithoutTimeStamp) {
  struct Case {
    const char* message;
    const char* details;
    const char* expected;
  } cases[] = {
      {"Plain", "", "Plain"},
      {"M", "D", "M\r$DETAILB$\rD\r$DETAILE$"},
      // An extended message gains the new details behind its own.
      {"M\r$DETAILB$\rD\r$DETAILE$", "E", "M\r\r$DETAILB$\r\rD\r\r\rE\r$DETAILE$"},
      {"M\r$DETAILB$\rD\r$DETAILE$", "", "M\r\r$DETAILB$\r\rD\r\r$DETAILE$"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MakeExtendedErrorMessage(c.message, c.details, false), c.expected) << c.message;
}

TEST(ErrorText, TimeStampIsKeptByLaterExtensions) {
  AnsiString stamped = MakeExtendedErrorMessage("M", "D", true);
  TExtendedErrorMessageRecord first = ParseExtendedErrorMessage(stamped);
  EXPECT_FALSE(first.TimeStamp.empty());
  // The time differs from run to run, so the parsed one is used to build the expected text.
  EXPECT_EQ(stamped, "M\r$TIMEB$" + first.TimeStamp + "$TIMEE$\r$DETAILB$\rD\r$DETAILE$");
  TExtendedErrorMessageRecord again =
      ParseExtendedErrorMessage(MakeExtendedErrorMessage(stamped, "E", true));
  // Asking for a time stamp again keeps the one already in the message, so it still tells when the
  // error was first stamped.
  EXPECT_EQ(again.TimeStamp, first.TimeStamp);
  EXPECT_EQ(again.Details, "\r\rD\r\r\rE\r");
}

// The message is what remains outside both tagged parts. In the last case the carriage return
// before each part stays behind, which gives "M\r\r".
TEST(ErrorText, Parse) {
  struct Case {
    const char* text;
    const char* time;
    const char* details;
    const char* message;
  } cases[] = {
      {"Plain text", "", "", "Plain text"},
      {"M\r$DETAILB$\rD\r$DETAILE$", "", "\rD\r", "M\r"},
      {"M\r$TIMEB$1/2/2024 3:04:05 PM$TIMEE$", "1/2/2024 3:04:05 PM", "", "M\r"},
      {"M\r$TIMEB$T$TIMEE$\r$DETAILB$\rD\r$DETAILE$", "T", "\rD\r", "M\r\r"},
  };
  for (const Case& c : cases) {
    TExtendedErrorMessageRecord r = ParseExtendedErrorMessage(c.text);
    EXPECT_EQ(r.TimeStamp, c.time) << c.text;
    EXPECT_EQ(r.Details, c.details) << c.text;
    EXPECT_EQ(r.Message, c.message) << c.text;
  }
}

TEST(ErrorText, MissingEndTagIsAnAssertionFailure) {
  // In the third text both detail tags are present, but the end tag comes first, so it does not
  // count for the begin tag after it.
  for (const char* text : {"M\r$TIMEB$T", "M\r$DETAILB$\rD", "$DETAILE$ before $DETAILB$"}) {
    try {
      ParseExtendedErrorMessage(text);
      // Reached only when parsing raises nothing.
      ADD_FAILURE() << text;
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ(e.what(), "Assertion failure");
    }
  }
}

TEST(ErrorText, Readable) {
  // Tags are replaced one by one: the time begin tag by a carriage return and "TimeStamp: ", the
  // time end tag by nothing, and each detail tag by a carriage return. Tags need no partner here,
  // unlike in parsing.
  EXPECT_EQ(MakeReadableErrorMessage("M\r$TIMEB$T$TIMEE$\r$DETAILB$\rD\r$DETAILE$"),
            "M\r\rTimeStamp: T\r\r\rD\r\r");
  EXPECT_EQ(MakeReadableErrorMessage("Plain"), "Plain");
  // Every occurrence of a tag.
  EXPECT_EQ(MakeReadableErrorMessage("A$TIMEE$B$TIMEE$C$DETAILE$D$DETAILE$"), "ABC\rD\r");
}

TEST(ErrorText, FullMessageCarriesVersionAndStack) {
  TExtendedErrorMessageRecord r = ParseExtendedErrorMessage(MakeFullErrorMessage("Failed"));
  EXPECT_EQ(r.Message, "Failed\r\r");
  EXPECT_FALSE(r.TimeStamp.empty());
  EXPECT_EQ(r.Details.rfind("\rSoftware version: ", 0), 0u) << r.Details;
}

TEST(ErrorText, HooksAndTheirDefaults) {
  // With no stack hook set, a fixed sentence is returned, so the test starts from a known state.
  SetStackInfoHook(nullptr);
  EXPECT_EQ(GetStackInfo(), "Stack info is not available");
  InstallCrashReporterAdapter();
  EConvertError e("bad");
  AnsiString text = GetStackInfo(&e);
  EXPECT_NE(text.find("Exception class: EConvertError"), AnsiString::npos) << text;
  EXPECT_NE(text.find("\r\nStack:\r\n#0 "), AnsiString::npos) << text;
  // The hooks are process-wide, so both are set back before the defaults are checked.
  SetStackInfoHook(nullptr);
  SetThreadNameHook(nullptr);
  EXPECT_EQ(GetStackInfo(), "Stack info is not available");
  // The default thread-name hook names nothing.
  uint32_t self = platform::CurrentThreadId();
  // Compared with the name before the call, since the thread may already have one.
  std::string before = platform::NativeThreadName(self);
  SetThreadName(self, "ignored by the default hook");
  EXPECT_EQ(platform::NativeThreadName(self), before);
}

}  // namespace
}  // namespace zb
