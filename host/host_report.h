// The host's report pieces: the breadcrumb log (a short timestamped history
// echoed on standard error), the fatal message, the environment part of the
// JSON report, the time-stamped copy of a crash report and the crash drill.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "host/report_writer.h"
#include "platform/platform.h"

struct Breadcrumb {
  uint32_t t_ms;  // since the first breadcrumb
  char msg[192];
};
constexpr int kBreadcrumbRingSize = 160;
extern Breadcrumb g_bc_ring[kBreadcrumbRingSize];
// Every breadcrumb ever written; entry = index modulo the ring size.
extern uint32_t g_bc_write_idx;
extern char g_fatal_msg[512];
extern bool g_has_fatal;
extern char g_game_name[64];
extern char g_build_version[64];
extern char g_output_directory[512];

// Stores an already formatted message (cut to 191 characters) with its time
// and echoes "[host +s.mmms] message" on standard error. Safe in the fault
// handler, where the lock is only tried.
void host_report_add_breadcrumb(const char *message);
// Formats into 192 bytes, then the same.
void host_report_vbreadcrumb(const char *format, va_list args);
void host_report_init(const char *game, const char *version);
void host_report_fatal(const char *message);
bool host_report_has_fatal();
// Where the reports go: the directory the program keeps its files in.
void host_report_set_output_directory(const char *dir);
// "<output directory>/<name><suffix>" into out, cut to size - 1; returns out.
// Safe in the fault handler.
const char *host_report_output_path(const char *name, const char *suffix, char *out, size_t size);
// The environment keys: build, os, sdl, modules, breadcrumbs (and fatal).
// Safe in the fault handler: the breadcrumb lock is only tried there.
void host_report_dump_json(ReportWriter *w, bool in_fault_handler);
// A crash's own files in the output directory share one name stem, the UTC
// time "%Y%m%d_%H%M%S", or when files of that stem exist the same with
// "_2", "_3", ... after it: "crash_report_<stem>.json" (the copy of its
// report) and "crash_minidump_<stem>.dmp".
// Claims the first free stem by creating the copy's file, exclusively, so
// that two processes ending in the same second never share one; it stays
// empty until host_report_preserve_crash_copy fills it. With a minidump to
// follow the report, adds the breadcrumb "minidump to follow: <path>", so
// that the report names the file that will hold the dump once it is whole.
// False when no file can be created. Safe in the fault handler.
bool host_report_claim_crash_files(bool minidump_follows);
// Ends the claim; a claimed file that no copy filled is removed.
void host_report_release_crash_files();
// Writes the minidump (see minidump_writer.h) as "crash_minidump_<stem>.dmp"
// with the claimed stem, or the first free one when none is claimed, and
// adds the breadcrumb "minidump written: <path>", or "minidump not written:
// <path> (<reason>)"; the path (static storage), or null with no file left
// when it fails. Safe in the fault handler.
const char *host_report_write_minidump(const PlatformCrashInfo *info);
// A crash cut off while its minidump was written (a second fault, the
// process killed) leaves the dump's temporary file. Removes from the output
// directory those whose writing process is gone, with one line on standard
// error when there were any; the count removed. Not signal-safe.
int host_report_remove_unfinished_minidumps();
// Copies a report into the claimed "crash_report_<stem>.json" (claiming a
// stem for it alone when none is claimed); the copy's path (static storage),
// or null when it cannot be made. Safe in the fault handler.
const char *host_report_preserve_crash_copy(const char *path);
// The crash drill (TARVIX_CRASH_TEST), called once per main-loop iteration.
void host_report_crash_test_tick();

// Back to the state at start (tests).
void host_report_reset();
