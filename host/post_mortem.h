// The run report: "last_run_report.json" in the working directory, written
// at every normal exit and from the fault handler, and kept under a
// time-stamped name after a crash or a fatal error.
#pragma once

#include <cstdio>

#include "platform/platform.h"

constexpr const char *kRunReportName = "last_run_report.json";
// Interpreter steps the report lists.
constexpr int kReportInterpSteps = 64;

// reason: "atexit", "seh" (a fault, with its details) or "signal" (abort,
// crash null); null is "unknown". "seh" and "signal" are written from the
// fault handler: only async-signal-safe calls are made then.
void recomp_post_mortem_dump(const char *reason, const PlatformCrashInfo *crash);

// The title's own report section, written into the open report.
using PostMortemGameSection = void (*)(std::FILE *report);
void recomp_post_mortem_set_game_section(PostMortemGameSection hook);

// A run cut off while its report was written leaves the report's temporary
// file. Removes those whose writing process is gone, with one line on
// standard error when there were any; the count removed. Not signal-safe.
int post_mortem_remove_unfinished_reports();

// Prepares what the report needs before any crash can happen (the stream the
// runtime's sections are printed through). Not signal-safe; idempotent.
void post_mortem_prepare();
