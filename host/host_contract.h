// Everything the runtime, the console model and the coprocessors call on the
// host. The desktop host implements it; tests link a recording double.
#pragma once

#include <cstdarg>

// Records the message for the crash report, shows it and exits with code 1.
[[noreturn]] void Die(const char *message);

// The guest-audio lock: the host's audio mutex, re-entrant per thread. Taken
// around every access to the sound unit, its ports and its output ring.
void RtlApuLock();
void RtlApuUnlock();

// One line in the breadcrumb ring of the crash report, echoed to stdout.
void host_report_breadcrumb(const char *format, ...) __attribute__((format(printf, 1, 2)));
