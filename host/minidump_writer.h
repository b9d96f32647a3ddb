// The minidump: the documented crash-dump container that debuggers open on
// Linux as well ("lldb PROGRAM -c FILE"). It holds the machine, every thread
// with the registers and stack that can be had, the fault, the mapped
// executables and libraries with their build ids, memory the registers and
// stacks point into, and the process's memory map. x86-64 only.
#pragma once

#include "platform/platform.h"

// Writes a minidump of this process to path (replacing it): under a
// temporary name beside it (platform_temporary_path), renamed to path once
// whole, so path never names a partial dump. exception, when given, is the
// fault recorded with the calling thread's id. Safe in the fault handler: no
// allocation, no locks, only fixed buffers and write(2). Every thread is
// listed: those that answer are held still while their stacks are copied,
// the others have the registers the system shows for them, or none; the wait
// for answers is bounded as thread_answer_budget.h says. False, and no file
// left, when the dump cannot be written; *error, when given, is then the
// system's error number of what failed (0 when none applies), else 0.
bool minidump_write(const char *path, const PlatformCrashInfo *exception, int *error = nullptr);
