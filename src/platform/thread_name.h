#pragma once
// Thread identity on Linux: the kernel's thread IDs and thread names.
//
// The kernel keeps at most 15 bytes of a thread's name, so the full names given here are
// also kept in a process-wide table by thread ID, where crash texts and status output can
// read them. Every function may be called from any thread.

#include <cstdint>
#include <string>

namespace zb::platform {

// The kernel's ID of the calling thread (gettid).
uint32_t CurrentThreadId() noexcept;
// True on the process's initial thread (its thread ID is the process ID).
bool IsMainThread() noexcept;
// Names a thread: the full name goes into the table. The kernel's name of the calling
// thread is set from the first name it is given and then left alone (one system call per
// thread); the kernel's name of another thread is never touched.
void SetNativeThreadName(uint32_t threadId, const std::string& name);
// The full name given to that thread, or "" when it was never named.
std::string NativeThreadName(uint32_t threadId);

}  // namespace zb::platform
