#include "integrations/lua/lua_holder.h"

#include <atomic>
#include <mutex>
#include <set>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "classlib/base/exception.h"

namespace qx {

namespace {

using LuaOutputHookFn = void (*)(lua_State*, const char*, size_t);
std::atomic<LuaOutputHookFn> gLuaOutputHook{nullptr};

// The registry key of a state's holder: the address of this object. A global would be
// open to every script, which could overwrite it with any value.
const char kLuaHolderKey = 0;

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

// The holders alive in the process: a pointer found in a state is used only when it is one
// of them (a script with the debug library can reach the registry too).
std::mutex& LuaHoldersMutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<const TLua*>& LuaHolders() {
  static std::set<const TLua*> holders;
  return holders;
}

}  // namespace

TLua::TLua(lua_State* state) : state_(state) {
  std::lock_guard lock(LuaHoldersMutex());
  LuaHolders().insert(this);
}

TLua::~TLua() {
  {
    std::lock_guard lock(LuaHoldersMutex());
    LuaHolders().erase(this);
  }
  if (state_) lua_close(state_);
}

void AttachLuaHolder(lua_State* state, TLua* holder) {
  lua_pushlightuserdata(state, holder);
  lua_rawsetp(state, LUA_REGISTRYINDEX, &kLuaHolderKey);
  lua_pushcfunction(state, &LuaHolderPrint);
  lua_setglobal(state, "print");
}

TLua* LuaHolderOf(lua_State* state) {
  // Only a light pointer stored by AttachLuaHolder is a holder.
  const bool stored = lua_rawgetp(state, LUA_REGISTRYINDEX, &kLuaHolderKey) == LUA_TLIGHTUSERDATA;
  auto* holder = static_cast<TLua*>(stored ? lua_touserdata(state, -1) : nullptr);
  lua_pop(state, 1);
  bool alive = false;
  {
    std::lock_guard lock(LuaHoldersMutex());
    alive = holder && LuaHolders().count(holder);
  }
  zb::ZbAssert(alive);
  return holder;
}

void LuaOutputHook(lua_State* state, const char* text, size_t length) {
  LuaHolderOf(state)->Output(AnsiString(text, length));
}

void InstallLuaOutputHook() { gLuaOutputHook = &LuaOutputHook; }
void RemoveLuaOutputHook() { gLuaOutputHook = nullptr; }

}  // namespace qx
