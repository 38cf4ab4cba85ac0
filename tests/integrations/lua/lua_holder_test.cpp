#include "integrations/lua/lua_holder.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "classlib/base/exception.h"

namespace qx::test {
namespace {

class RecordingLuaHolder : public TLua {
 public:
  RecordingLuaHolder() : TLua(luaL_newstate()) { luaL_openlibs(State()); }
  void Output(const AnsiString& text) override { printed += text; }
  AnsiString printed;
};

class LuaHolderTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallLuaOutputHook(); }
  void TearDown() override { RemoveLuaOutputHook(); }
};

TEST_F(LuaHolderTest, PrintedTextReachesTheHolderFoundThroughTheCookie) {
  RecordingLuaHolder holder;
  AttachLuaHolder(holder.State(), &holder);
  EXPECT_EQ(LuaHolderOf(holder.State()), &holder);
  ASSERT_EQ(luaL_dostring(holder.State(), "print('a', 1, nil) print(2.5 .. 'x\\0y')"), LUA_OK);
  EXPECT_EQ(holder.printed, AnsiString("a\t1\tnil\n2.5x\0y\n", 15));
  EXPECT_EQ(lua_gettop(holder.State()), 0);  // nothing left on the stack

  RemoveLuaOutputHook();  // without the hook printed text goes nowhere
  ASSERT_EQ(luaL_dostring(holder.State(), "print('lost')"), LUA_OK);
  EXPECT_EQ(holder.printed, AnsiString("a\t1\tnil\n2.5x\0y\n", 15));
}

TEST_F(LuaHolderTest, AStateWithoutCookieIsAnAssertionFailure) {
  RecordingLuaHolder holder;
  EXPECT_THROW(LuaHolderOf(holder.State()), zb::EAssertionFailed);
  AttachLuaHolder(holder.State(), &holder);
  ASSERT_EQ(luaL_dostring(holder.State(), "cookie = nil"), LUA_OK);
  // Inside a script the failure is a Lua error, not an exception through the interpreter.
  EXPECT_NE(luaL_dostring(holder.State(), "print('x')"), LUA_OK);
  EXPECT_STREQ(lua_tostring(holder.State(), -1), "Assertion failure");
  EXPECT_TRUE(holder.printed.empty());
}

}  // namespace
}  // namespace qx::test
