#pragma once
// Lua interpreter states tied to objects of the program: the state's registry holds (as a
// light pointer, under a key no script can reach) the holder that owns the state, and the
// state's `print` goes to the holder's Output through the process's output hook.

#include <cstddef>

#include "classlib/base/ansi_text.h"

struct lua_State;

namespace qx {

using zb::AnsiString;

// The base of state holders: owns its state (closed on destruction) and receives what
// scripts of the state print.
class TLua {
 public:
  // Takes over the state (may be null).
  explicit TLua(lua_State* state);
  virtual ~TLua();
  TLua(const TLua&) = delete;
  TLua& operator=(const TLua&) = delete;

  lua_State* State() const { return state_; }
  virtual void Output(const AnsiString& text) = 0;

 private:
  lua_State* state_;
};

// Stores the holder in the state's registry and makes the state's `print` write through
// the output hook.
void AttachLuaHolder(lua_State* state, TLua* holder);
// The holder stored in the state's registry. A state without one raises EAssertionFailed.
TLua* LuaHolderOf(lua_State* state);

// The output hook: passes the `length` bytes at `text` to Output of the state's holder.
void LuaOutputHook(lua_State* state, const char* text, size_t length);
// Installed at start-up, removed at shut-down; while none is installed printed text is
// dropped.
void InstallLuaOutputHook();
void RemoveLuaOutputHook();

}  // namespace qx
