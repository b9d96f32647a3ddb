// How the host ends abnormally: the fault and abort handlers, the exit hook
// that writes the run report, and the window title fatal messages carry.
#pragma once

#include <cstddef>

extern char g_window_title[256];

// Routes the fault signals and abort to the handlers below (on an alternate
// stack) and registers post_mortem_atexit with the exit handlers.
void tarvix_install_crash_handlers();

// The abort signal: prints the processor line and the translated call stack,
// writes the report with reason "signal" and exits with signal + 128.
[[noreturn]] void crash_handler(int signal);
// Every normal process exit: the report with reason "atexit".
void post_mortem_atexit();
