/*
 * Checks how a command line becomes named switches with values, first in the plain parser, then in
 * the value list built from the same kind of arguments, and last in the list the process shares.
 * The table holds the parser's edge cases. The list keeps names and values as typed but finds
 * names in any case.
 */
#include "classlib/util/app_params.h"

#include <gtest/gtest.h>

#include "classlib/base/exception.h"

namespace zb {
namespace {

using Switches = std::vector<TCommandLineSwitch>;

// A leading '-' or '/' opens a switch, and the plain arguments after it set its value, the last
// one winning: "-rb a b" gives "b". Plain arguments before the first switch are dropped. A
// repeated name keeps its first spelling and place, but nameless switches are not merged.
TEST(ParseCommandLine, ArgumentTable) {
  struct Case {
    std::vector<AnsiString> args;
    Switches expected;
  } cases[] = {
      {{}, {}},
      {{"-rb", "host1", "-username", "u"}, {{"rb", "host1"}, {"username", "u"}}},
      {{"/RB", "host1"}, {{"RB", "host1"}}},
      {{"-login"}, {{"login", ""}}},
      {{"-rb", "a", "b"}, {{"rb", "b"}}},
      {{"x", "-rb", "a"}, {{"rb", "a"}}},
      // A repeated switch goes back to "" and the value after it is ignored.
      {{"-rb", "a", "-rb", "b"}, {{"rb", ""}}},
      {{"-RB", "a", "-rb", "b", "-x", "c"}, {{"RB", ""}, {"x", "c"}}},
      {{"--rb", "a"}, {{"-rb", "a"}}},
      {{"-", "v"}, {{"", "v"}}},
      {{"-", "v", "-", "w"}, {{"", "v"}, {"", "w"}}},
      {{"-rb", "-users"}, {{"rb", ""}, {"users", ""}}},
      {{"-rb", "a", ""}, {{"rb", ""}}},
      {{"-rb", ""}, {{"rb", ""}}},
      {{"", "-rb", "a"}, {{"rb", "a"}}},
      // An absolute path ('/' with a further '/') is a value; a lone "/x" is a switch.
      {{"-runfile", "/data/task2.dat", "-rb", "b"}, {{"runfile", "/data/task2.dat"}, {"rb", "b"}}},
      {{"-runfile", "/task2.dat"}, {{"runfile", ""}, {"task2.dat", ""}}},
      {{"-runfile", "c:\\task2.dat"}, {{"runfile", "c:\\task2.dat"}}},
      {{"/data/x", "-a"}, {{"a", ""}}},
      {{"/", "v"}, {{"", "v"}}},
      {{"-users", "-login", "-Users"}, {{"users", ""}, {"login", ""}}},
  };
  for (const Case& c : cases) {
    // Brackets around each argument make empty ones visible in a failure message.
    std::string line;
    for (const auto& a : c.args) line += "[" + a + "]";
    EXPECT_EQ(ParseCommandLine(c.args), c.expected) << line;
  }
}

TEST(CommandLineValues, LooksUpNamesWithoutCaseAndKeepsValues) {
  Ref<IzbListOfValues> params =
      CommandLineToValues({"/RB", "Host1", "-Password", "SeCret", "-login", "-", "-"});
  EXPECT_TRUE(params->ValueExists("rb"));
  EXPECT_TRUE(params->ValueExists("LOGIN"));
  EXPECT_FALSE(params->ValueExists("user"));
  EXPECT_EQ(params->GetValue("rB").AsString(), "Host1");
  EXPECT_EQ(params->GetValue("password").AsString(), "SeCret");
  EXPECT_EQ(params->GetValue("login").AsString(), "");
  // RB, Password, login and two nameless entries: a second "-" adds an item where a repeated name
  // would not.
  ASSERT_EQ(params->GetCount(), 5);
  EXPECT_EQ(params->GetItem(0)->GetName(), "RB");
  EXPECT_EQ(params->GetItem(2)->GetName(), "login");
  EXPECT_EQ(params->GetItem(4)->GetName(), "");
  try {
    params->GetValue("username");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Item \"username\" does not exist");
  }
}

TEST(AppParamsList, IsSharedAndFollowsTheRecordedCommandLine) {
  const char* argv[] = {"prog", "-users", "-rb", "broker"};
  // Drops a list that an earlier test may have left, so that the next AppParams call builds one
  // from the command line recorded below.
  FiniAppParams();
  SetCommandLine(4, argv);
  Ref<IzbListOfValues> first = AppParams();
  EXPECT_EQ(first, AppParams());  // one list for the whole process
  EXPECT_TRUE(first->ValueExists("users"));
  EXPECT_EQ(first->GetValue("rb").AsString(), "broker");
  FiniAppParams();
  EXPECT_EQ(first->GetValue("rb").AsString(), "broker");  // a holder keeps its list
}

}  // namespace
}  // namespace zb
