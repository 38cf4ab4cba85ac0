#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <string>
#include <vector>

namespace zb::platform {
namespace {

TEST(SplitCommandLine, WindowsRules) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {R"(a\\b)", {R"(a\\b)"}},        // backslashes not before a quote stay
      {R"(a\"b)", {R"(a"b)"}},         // odd count: literal quote
      {R"("a\\" b)", {R"(a\)", "b"}},  // even count: half of them, the quote closes
      {R"("a\\\"b")", {R"(a\"b)"}},    // three: one backslash and a literal quote
      {R"("a ""quoted"" word")", {R"(a "quoted" word)"}},
      {R"(C:\Program Files\x "C:\Program Files\y\\")",
       {R"(C:\Program)", R"(Files\x)", R"(C:\Program Files\y\)"}},
      {"; rm -rf / $(id) `x` | y", {";", "rm", "-rf", "/", "$(id)", "`x`", "|", "y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.args) << c.text;
}

TEST(ChildProcess, MissingProgramIsAnError) {
  ChildProcess child;
  SpawnRequest r;
  r.file = "/nonexistent/program";
  EXPECT_EQ(child.Start(r), ENOENT);
  EXPECT_FALSE(child.Running());
}

// A child is signalled and re-prioritised through its own object, and only until it was
// reaped: its number may belong to another process after that.
TEST(ChildProcess, SignalAndNiceReachTheChildUntilItIsReaped) {
  ChildProcess child;
  SpawnRequest r;
  r.file = "sleep";
  r.args = {"120"};
  r.searchPath = true;
  ASSERT_EQ(child.Start(r), 0);
  const int own = getpriority(PRIO_PROCESS, 0);
  const int lower = own < 19 ? own + 1 : 19;
  EXPECT_EQ(child.SetNice(lower), 0);
  errno = 0;
  EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(child.Pid())), lower);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(child.Signal(SIGTERM), 0);
  ASSERT_TRUE(child.Wait(10000));
  EXPECT_EQ(child.ExitCode(), 128 + SIGTERM);
  EXPECT_EQ(child.Signal(SIGTERM), ESRCH);
  EXPECT_EQ(child.SetNice(lower), ESRCH);
}

}  // namespace
}  // namespace zb::platform
