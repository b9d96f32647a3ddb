/*
 * Buffered text output to a descriptor for the run report. The put functions fill a fixed buffer
 * and flush it when full, and finish flushes, syncs and closes. The first failure is latched with
 * its error number, and bytes are then dropped unwritten, so callers check once at finish.
 */
#include "host/report_writer.h"

#include "base/util.h"
#include "platform/platform.h"

void report_fail(ReportWriter *w) {
  if (!w->failed) w->error = platform_last_error();
  w->failed = true;
}

void report_writer_attach(ReportWriter *w, int fd) {
  w->fd = fd;
  w->failed = false;
  w->error = 0;
  w->used = 0;
}

bool report_writer_create(ReportWriter *w, const char *path) {
  report_writer_attach(w, platform_file_create(path));
  if (w->fd < 0) report_fail(w);
  return !w->failed;
}

void report_flush(ReportWriter *w) {
  if (w->used && !w->failed && !platform_file_write(w->fd, w->buffer, w->used)) report_fail(w);
  // Emptied even when the write failed or was skipped, so later puts always find room.
  w->used = 0;
}

bool report_writer_finish(ReportWriter *w) {
  // A writer never opened or already finished gives false; setting fd to -1 makes a second call do
  // the same.
  if (w->fd < 0) return false;
  report_flush(w);
  if (!platform_file_sync_close(w->fd)) report_fail(w);
  w->fd = -1;
  return !w->failed;
}

void report_put_bytes(ReportWriter *w, const char *data, size_t size) {
  while (size > 0) {
    if (w->used == sizeof w->buffer) report_flush(w);
    size_t n = sizeof w->buffer - w->used;
    if (n > size) n = size;
    for (size_t i = 0; i < n; ++i) w->buffer[w->used + i] = data[i];
    w->used += uint32_t(n);
    data += n;
    size -= n;
  }
}

void report_put(ReportWriter *w, const char *text) {
  size_t length = 0;
  while (text[length]) ++length;
  report_put_bytes(w, text, length);
}

void report_put_u64(ReportWriter *w, uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    // Digits fill the array from its end, and 20 is the most a uint64_t needs: 305 stores 5, 0, 3
    // and writes "305", while 0 writes "0" through the do-while.
    digits[sizeof digits - 1 - n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  report_put_bytes(w, digits + sizeof digits - n, size_t(n));
}

void report_put_i64(ReportWriter *w, int64_t value) {
  if (value < 0) {
    report_put(w, "-");
    // Negating in unsigned arithmetic covers INT64_MIN, whose magnitude no int64_t holds.
    report_put_u64(w, 0 - uint64_t(value));
  } else {
    report_put_u64(w, uint64_t(value));
  }
}

void report_put_hex(ReportWriter *w, uint64_t value, int min_digits) {
  char digits[16];
  int n = 0;
  // Pads with zeros up to min_digits, never past 16: 0x1234 with 6 gives "001234", and 0 with 0
  // writes nothing.
  while ((value || n < min_digits) && n < 16) {
    digits[sizeof digits - 1 - n++] = "0123456789ABCDEF"[value & 15];
    value >>= 4;
  }
  report_put_bytes(w, digits + sizeof digits - n, size_t(n));
}

void report_put_quoted(ReportWriter *w, const char *text, size_t buffer_size) {
  char escaped[1024];
  // The escaped text, NUL included, is limited to buffer_size bytes and never beyond 1024.
  JsonEscape(escaped, buffer_size < sizeof escaped ? buffer_size : sizeof escaped, text ? text : "");
  report_put(w, "\"");
  report_put(w, escaped);
  report_put(w, "\"");
}

void JsonEscape(char *out, size_t size, const char *text) {
  if (size == 0) return;
  const auto *s = reinterpret_cast<const unsigned char *>(text ? text : "");
  size_t used = 0;
  while (*s) {
    char piece[6];
    int length = 0, consumed = 1;
    const unsigned char c = *s;
    if (c == '"' || c == '\\') {
      piece[0] = '\\';
      piece[1] = char(c);
      length = 2;
    } else if (c == '\n' || c == '\r' || c == '\t') {
      piece[0] = '\\';
      piece[1] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
      length = 2;
    } else if (c >= 0x20 && (consumed = int(Utf8CharacterLength(s, 4))) > 0) {  // stops at the final NUL
      for (int i = 0; i < consumed; ++i) piece[i] = char(s[i]);
      length = consumed;
    } else {
      consumed = 1;
      const char *hex = "0123456789abcdef";
      const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      for (int i = 0; i < 6; ++i) piece[i] = u[i];
      length = 6;
    }
    // Stops when fewer than seven bytes remain, which is room for the longest piece and the NUL,
    // so no piece is ever cut.
    if (used + 6 >= size) break;
    for (int i = 0; i < length; ++i) out[used++] = piece[i];
    s += consumed;
  }
  out[used] = 0;
}

void ReportUtcTextAt(char *out, int64_t seconds, bool iso) {
  // Days since 1970 to a civil date (proleptic Gregorian).
  int64_t days = seconds / 86400, rest = seconds % 86400;
  // Division truncates toward zero, so a negative remainder borrows a day: -1 gives days -1 and
  // rest 86399, which is 23:59:59 of the day before.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Years here begin in March. Seconds 0 gives days 719468, era 4, day_of_era 135080, year_of_era
  // 369, day_of_year 306 and mp 10. That makes month 1, day 1 and year 369 + 1600 + 1 = 1970.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2);
  const int64_t fields[6] = {year, month, day, rest / 3600, rest / 60 % 60, rest % 60};
  const char *separators_iso[6] = {"-", "-", "T", ":", ":", "Z"};
  const char *separators_compact[6] = {"", "", "_", "", "", ""};
  int used = 0;
  for (int i = 0; i < 6; ++i) {
    // Only the lowest width digits are written, and negative fields print as zeros; output is
    // "YYYY-MM-DDTHH:MM:SSZ" (20 characters) or "YYYYMMDD_HHMMSS" (15), plus the NUL.
    const int width = i == 0 ? 4 : 2;
    int64_t value = fields[i] < 0 ? 0 : fields[i];
    for (int d = width - 1; d >= 0; --d) {
      out[used + d] = char('0' + value % 10);
      value /= 10;
    }
    used += width;
    for (const char *sep = (iso ? separators_iso : separators_compact)[i]; *sep; ++sep) out[used++] = *sep;
  }
  out[used] = 0;
}

void ReportUtcText(char *out, bool iso) {
  int64_t seconds = 0;
  if (!platform_utc_seconds(&seconds)) {
    const char *fallback = iso ? "?" : "unknown";
    int i = 0;
    for (; fallback[i]; ++i) out[i] = fallback[i];
    out[i] = 0;
    return;
  }
  ReportUtcTextAt(out, seconds, iso);
}
