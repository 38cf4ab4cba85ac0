#include "platform/process.h"

#include <gtest/gtest.h>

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
      {R"(a\\b)", {R"(a\\b)"}},             // backslashes not before a quote stay
      {R"(a\"b)", {R"(a"b)"}},              // odd count: literal quote
      {R"("a\\" b)", {R"(a\)", "b"}},       // even count: half of them, the quote closes
      {R"("a\\\"b")", {R"(a\"b)"}},         // three: one backslash and a literal quote
      {R"("a ""quoted"" word")", {R"(a "quoted" word)"}},
      {R"(C:\Program Files\x "C:\Program Files\y\\")", {R"(C:\Program)", R"(Files\x)", R"(C:\Program Files\y\)"}},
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

}  // namespace
}  // namespace zb::platform
