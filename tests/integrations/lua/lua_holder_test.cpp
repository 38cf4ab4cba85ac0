#include "integrations/lua/lua_holder.h"

#include <gtest/gtest.h>

#include <string>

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

TEST_F(LuaHolderTest, AStateWithoutHolderIsAnAssertionFailure) {
  RecordingLuaHolder holder;
  EXPECT_THROW(LuaHolderOf(holder.State()), zb::EAssertionFailed);
  // Inside a script the failure is a Lua error, not an exception through the interpreter:
  // the holder's `print` in a state that has no holder.
  AttachLuaHolder(holder.State(), &holder);
  RecordingLuaHolder unattached;
  lua_getglobal(holder.State(), "print");
  lua_register(unattached.State(), "print", lua_tocfunction(holder.State(), -1));
  lua_pop(holder.State(), 1);
  EXPECT_NE(luaL_dostring(unattached.State(), "print('x')"), LUA_OK);
  EXPECT_STREQ(lua_tostring(unattached.State(), -1), "Assertion failure");
  EXPECT_TRUE(unattached.printed.empty());
}

TEST_F(LuaHolderTest, ScriptsThatOverwriteGlobalsCannotMisleadTheHolderLookup) {
  // Values of every kind in the global that once held the holder, and in other globals:
  // printing still reaches the holder, and nothing ends the process.
  const char* const scripts[] = {
      "cookie = 'x'",
      "cookie = nil",
      "cookie = 42",
      "cookie = {}",
      "cookie = print",
      "cookie = io.stdout",
      "cookie = coroutine.create(function() end)",
      "_G.cookie = 'y'; holder = 'z'",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    RecordingLuaHolder holder;
    AttachLuaHolder(holder.State(), &holder);
    ASSERT_EQ(luaL_dostring(holder.State(), (std::string(script) + "; print('after')").c_str()),
              LUA_OK)
        << lua_tostring(holder.State(), -1);
    EXPECT_EQ(holder.printed, "after\n");
    EXPECT_EQ(LuaHolderOf(holder.State()), &holder);
  }
  // From a coroutine of the state, too.
  RecordingLuaHolder holder;
  AttachLuaHolder(holder.State(), &holder);
  ASSERT_EQ(luaL_dostring(holder.State(),
                          "cookie = 'x'; coroutine.wrap(function() print('inside') end)()"),
            LUA_OK);
  EXPECT_EQ(holder.printed, "inside\n");
  // A registry entry overwritten through the debug library is refused, not followed.
  ASSERT_EQ(luaL_dostring(holder.State(),
                          "for k, v in pairs(debug.getregistry()) do "
                          "  if type(k) == 'userdata' then debug.getregistry()[k] = k end "
                          "end"),
            LUA_OK);
  EXPECT_NE(luaL_dostring(holder.State(), "print('lost')"), LUA_OK);
  EXPECT_STREQ(lua_tostring(holder.State(), -1), "Assertion failure");
  EXPECT_EQ(holder.printed, "inside\n");
}

}  // namespace
}  // namespace qx::test
