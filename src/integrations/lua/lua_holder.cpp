#include "integrations/lua/lua_holder.h"

#include <atomic>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "classlib/base/exception.h"

namespace qx {

namespace {

using LuaOutputHookFn = void (*)(lua_State*, const char*, size_t);
std::atomic<LuaOutputHookFn> gLuaOutputHook{nullptr};

// `print`: the arguments as tostring gives them, separated by tabs, then a line feed, as
// one piece of output.
int LuaHolderPrint(lua_State* state) {
  const int count = lua_gettop(state);
  luaL_Buffer buffer;
  luaL_buffinit(state, &buffer);
  for (int i = 1; i <= count; ++i) {
    if (i > 1) luaL_addchar(&buffer, '\t');
    luaL_tolstring(state, i, nullptr);  // pushes the text
    luaL_addvalue(&buffer);
  }
  luaL_addchar(&buffer, '\n');
  luaL_pushresult(&buffer);
  size_t length = 0;
  const char* text = lua_tolstring(state, -1, &length);
  // A C++ exception must not cross the interpreter's frames: it becomes a Lua error.
  bool failed = false;
  try {
    if (LuaOutputHookFn hook = gLuaOutputHook.load()) hook(state, text, length);
  } catch (const std::exception& e) {
    lua_pushstring(state, e.what());
    failed = true;
  }
  if (failed) lua_error(state);
  return 0;
}

}  // namespace

TLua::~TLua() {
  if (state_) lua_close(state_);
}

void AttachLuaHolder(lua_State* state, TLua* holder) {
  lua_pushlightuserdata(state, holder);
  lua_setglobal(state, "cookie");
  lua_pushcfunction(state, &LuaHolderPrint);
  lua_setglobal(state, "print");
}

TLua* LuaHolderOf(lua_State* state) {
  lua_getglobal(state, "cookie");
  const void* pointer = lua_topointer(state, -1);
  lua_pop(state, 1);
  zb::ZbAssert(pointer != nullptr);
  return static_cast<TLua*>(const_cast<void*>(pointer));
}

void LuaOutputHook(lua_State* state, const char* text, size_t length) {
  LuaHolderOf(state)->Output(AnsiString(text, length));
}

void InstallLuaOutputHook() { gLuaOutputHook = &LuaOutputHook; }
void RemoveLuaOutputHook() { gLuaOutputHook = nullptr; }

}  // namespace qx
