// Text output for the crash and run reports. Everything here is
// async-signal-safe: a fixed buffer over a plain file descriptor, numbers
// formatted by hand, no allocation and no stdio, so the fault handler can
// write a report with the same code as a normal exit.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReportWriter {
  int fd = -1;
  bool failed = false;
  int error = 0;  // the system's error number of the first failure
  uint32_t used = 0;
  char buffer[4096];
};

// Creates (replacing) the file; false when it cannot be created.
bool report_writer_create(ReportWriter *w, const char *path);
// Writes to a descriptor the caller keeps open (standard error).
void report_writer_attach(ReportWriter *w, int fd);
void report_flush(ReportWriter *w);
// Marks the writer failed by the system call just made on its descriptor
// (the first failure's error number is the one kept).
void report_fail(ReportWriter *w);
// Flushes, syncs and closes a created file; false when anything failed.
bool report_writer_finish(ReportWriter *w);

void report_put(ReportWriter *w, const char *text);
void report_put_bytes(ReportWriter *w, const char *data, size_t size);
void report_put_u64(ReportWriter *w, uint64_t value);
void report_put_i64(ReportWriter *w, int64_t value);
// Upper-case hexadecimal, at least min_digits digits.
void report_put_hex(ReportWriter *w, uint64_t value, int min_digits);
// The text JSON-escaped into a buffer of buffer_size bytes (so cut as
// JsonEscape cuts it), between double quotes.
void report_put_quoted(ReportWriter *w, const char *text, size_t buffer_size);

// JSON string escaping: backslash and double quote escaped, line feed,
// carriage return and tab as \n \r \t, other bytes below $20 as \u00xx.
// Well-formed UTF-8 is copied; a byte that is not part of a well-formed
// sequence becomes \u00xx, its Latin-1 reading, so the result is always
// valid JSON. Stops before the output comes within 6 bytes of the buffer's
// end, never cutting an escape or a character; always terminated.
void JsonEscape(char *out, size_t size, const char *text);

// UTC time as "%Y-%m-%dT%H:%M:%SZ" (iso) or "%Y%m%d_%H%M%S"; "?" (iso) or
// "unknown" when the clock cannot be read. out holds at least 24 bytes.
void ReportUtcText(char *out, bool iso);
// The same for a given number of seconds since 1970.
void ReportUtcTextAt(char *out, int64_t seconds, bool iso);
