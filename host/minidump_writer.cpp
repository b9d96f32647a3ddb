#include "host/minidump_writer.h"

#include <algorithm>
#include <cstring>

#include "host/report_writer.h"
#include "host/thread_answer_budget.h"

namespace {

// The container's fixed values.
constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr uint32_t kVersion = 0xA793;
constexpr uint64_t kDumpFlags = 0x40 | 0x800;  // referenced memory, full memory map
enum StreamType : uint32_t {
  kThreadListStream = 3,
  kModuleListStream = 4,
  kMemoryListStream = 5,
  kExceptionStream = 6,
  kSystemInfoStream = 7,
  kMiscInfoStream = 15,
  kMemoryInfoListStream = 16,
};
constexpr uint32_t kHeaderSize = 32, kDirectoryEntrySize = 12;
constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
// The code-view record of an ELF module: this signature, then its build id.
constexpr uint32_t kCodeViewElfBuildId = 0x4270454C;  // "BpEL"
constexpr uint32_t kMiscInfoProcessId = 1;
// The AMD64 context record.
constexpr uint32_t kContextSize = 0x4D0;
constexpr uint32_t kContextAmd64 = 0x00100000, kContextControl = 1, kContextInteger = 2, kContextSegments = 4,
                   kContextFloatingPoint = 8;
// Memory-map entries.
constexpr uint32_t kMemCommit = 0x1000, kMemReserve = 0x2000;
constexpr uint32_t kMemPrivate = 0x20000, kMemMapped = 0x40000, kMemImage = 0x1000000;
constexpr uint32_t kPageNoAccess = 0x01, kPageReadOnly = 0x02, kPageReadWrite = 0x04, kPageExecute = 0x10,
                   kPageExecuteRead = 0x20, kPageExecuteReadWrite = 0x40;

constexpr int kMaxMappings = 4096;
constexpr int kMaxThreads = 256;
constexpr int kMaxImages = 512;
// Memory around each pointer the registers and stacks hold, and how many
// such windows a dump keeps at most (2 MiB).
constexpr uint64_t kWindowBefore = 64, kWindowAfter = 192;
constexpr int kMaxWindows = 8192;
constexpr int kMaxRanges = kMaxThreads + kMaxWindows;
// Each stack from its pointer (and the red zone below it) up, at most this much.
constexpr uint64_t kMaxStackBytes = 1 << 20;
constexpr uint64_t kRedZone = 128;
constexpr uint64_t kOverflowGap = 64 * 1024;
constexpr int kThreadReleaseMs = 200;

// How much of a thread's registers the dump holds: all of them when it
// answered, else what the system shows (instruction and stack pointers) or
// nothing.
enum class Known { kAll, kPointers, kNothing };

struct DumpThread {
  uint64_t tid;
  Known known;
  PlatformRegisters registers;
  uint64_t stack_start, stack_end;
  uint32_t context_rva;
};

struct Range {
  uint64_t start, end;
  uint32_t rva;
};

struct Location {
  uint32_t size, rva;
};

struct Image {
  PlatformImage image;
  const char *path;
  Location name, code_view;
};

struct Stream {
  uint32_t type;
  Location location;
};

// Filled afresh by every dump; static so the fault handler allocates nothing.
PlatformMapping s_map[kMaxMappings];
int s_map_count = 0;
PlatformThread s_listed[kMaxThreads];
DumpThread s_threads[kMaxThreads];
int s_thread_count = 0;
Image s_images[kMaxImages];
int s_image_count = 0;
Range s_ranges[kMaxRanges];
int s_range_count = 0;
int s_window_count = 0;
Stream s_streams[8];
int s_stream_count = 0;

// The file, with the offset of the next byte written.
struct Output {
  ReportWriter writer;
  uint64_t offset;
};
Output s_out;

void put_bytes(Output *out, const void *data, size_t size) {
  report_put_bytes(&out->writer, static_cast<const char *>(data), size);
  out->offset += size;
}

// Little-endian, whatever the machine.
void put_le(Output *out, uint64_t value, int bytes) {
  uint8_t buffer[8];
  for (int i = 0; i < bytes; ++i) buffer[i] = uint8_t(value >> (8 * i));
  put_bytes(out, buffer, size_t(bytes));
}
void put_u16(Output *out, uint64_t value) { put_le(out, value, 2); }
void put_u32(Output *out, uint64_t value) { put_le(out, value, 4); }
void put_u64(Output *out, uint64_t value) { put_le(out, value, 8); }
void put_zeros(Output *out, uint64_t count) {
  for (; count > 0; --count) put_le(out, 0, 1);
}
void put_location(Output *out, Location location) {
  put_u32(out, location.size);
  put_u32(out, location.rva);
}

uint32_t align(Output *out, uint64_t alignment) {
  put_zeros(out, (alignment - out->offset % alignment) % alignment);
  return uint32_t(out->offset);
}

void store_le(uint8_t *at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

// Starts a stream here; end_stream records its size in the directory.
void begin_stream(Output *out, uint32_t type) {
  s_streams[s_stream_count] = Stream{type, Location{0, align(out, 8)}};
}
void end_stream(Output *out) {
  Stream &stream = s_streams[s_stream_count++];
  stream.location.size = uint32_t(out->offset - stream.location.rva);
}

// The first mapping that ends above address, or null.
const PlatformMapping *mapping_from(uint64_t address) {
  const PlatformMapping *begin = s_map, *end = s_map + s_map_count;
  const PlatformMapping *found =
      std::upper_bound(begin, end, address, [](uint64_t a, const PlatformMapping &m) { return a < m.end; });
  return found == end ? nullptr : found;
}

// The mapping holding address, or null.
const PlatformMapping *mapping_of(uint64_t address) {
  const PlatformMapping *mapping = mapping_from(address);
  return mapping && mapping->start <= address ? mapping : nullptr;
}

void add_range(uint64_t start, uint64_t end) {
  if (start < end && s_range_count < kMaxRanges) s_ranges[s_range_count++] = Range{start, end, 0};
}

// The memory around a value that points into writable memory: code and
// read-only data the debugger reads from the files themselves.
void add_window(uint64_t value) {
  if (s_window_count == kMaxWindows) return;
  const PlatformMapping *mapping = mapping_of(value);
  if (!mapping || !mapping->read || !mapping->write) return;
  const uint64_t start = value - mapping->start > kWindowBefore ? value - kWindowBefore : mapping->start;
  const uint64_t end = mapping->end - value > kWindowAfter ? value + kWindowAfter : mapping->end;
  ++s_window_count;
  add_range(start, end);
}

// Read in place, uninstrumented: other threads' stacks hold the address
// checker's poisoned red zones.
__attribute__((no_sanitize("address"))) void add_windows_from_stack(uint64_t start, uint64_t end) {
  for (uint64_t at = (start + 7) & ~uint64_t(7); at + 8 <= end && s_window_count < kMaxWindows; at += 8) {
    add_window(*reinterpret_cast<const volatile uint64_t *>(at));
  }
}

void add_thread(uint64_t tid, Known known, const PlatformRegisters &registers) {
  DumpThread &thread = s_threads[s_thread_count++];
  thread.tid = tid;
  thread.known = known;
  thread.registers = registers;
  thread.stack_start = thread.stack_end = 0;
  const uint64_t sp = registers.gpr[kPlatformRegisterRsp];
  // A stack that overflowed has its pointer in the gap just below it.
  const PlatformMapping *mapping = mapping_from(sp);
  if (!mapping || !mapping->read || (mapping->start > sp && mapping->start - sp > kOverflowGap)) return;
  const uint64_t from = mapping->start > sp ? mapping->start : sp;
  thread.stack_start = from - mapping->start > kRedZone ? from - kRedZone : mapping->start;
  thread.stack_end = mapping->end - from > kMaxStackBytes ? from + kMaxStackBytes : mapping->end;
}

// The calling thread first (the faulting one, from the fault's registers
// when it is handling one), then every other thread: held still when it
// answers, else with what the system shows of it.
void gather_threads(const PlatformCrashInfo *exception) {
  const uint64_t self = platform_current_thread_id();
  const PlatformCrashInfo *fault = exception ? exception : platform_active_crash();
  PlatformRegisters registers;
  if (fault) {
    platform_crash_registers(fault, &registers);
  } else {
    platform_current_registers(&registers);
  }
  s_thread_count = 0;
  add_thread(self, Known::kAll, registers);
  const ThreadAnswerBudget budget = thread_answer_budget();
  const int listed = platform_thread_list(s_listed, kMaxThreads);
  for (int i = 0; i < listed && s_thread_count < kMaxThreads; ++i) {
    const uint64_t tid = s_listed[i].tid;
    if (tid == self) continue;
    if (platform_hold_thread(tid, &registers, thread_answer_ms(budget))) {
      add_thread(tid, Known::kAll, registers);
    } else {
      const bool shown = platform_thread_waiting_registers(tid, &registers);
      add_thread(tid, shown ? Known::kPointers : Known::kNothing, registers);
    }
  }
}

// Stacks, and the windows their words and the registers point at, sorted
// and merged into disjoint ranges.
void gather_memory() {
  s_range_count = s_window_count = 0;
  for (int i = 0; i < s_thread_count; ++i) add_range(s_threads[i].stack_start, s_threads[i].stack_end);
  for (int i = 0; i < s_thread_count; ++i) {
    for (uint64_t value : s_threads[i].registers.gpr) add_window(value);
  }
  for (int i = 0; i < s_thread_count; ++i) add_windows_from_stack(s_threads[i].stack_start, s_threads[i].stack_end);
  std::sort(s_ranges, s_ranges + s_range_count, [](const Range &a, const Range &b) { return a.start < b.start; });
  int merged = 0;
  for (int i = 0; i < s_range_count; ++i) {
    if (merged && s_ranges[i].start <= s_ranges[merged - 1].end) {
      s_ranges[merged - 1].end = std::max(s_ranges[merged - 1].end, s_ranges[i].end);
    } else {
      s_ranges[merged++] = s_ranges[i];
    }
  }
  s_range_count = merged;
}

// Every ELF image whose first page is mapped (once per file).
void gather_images() {
  s_image_count = 0;
  for (int i = 0; i < s_map_count && s_image_count < kMaxImages; ++i) {
    const PlatformMapping &mapping = s_map[i];
    if (mapping.offset != 0 || mapping.path[0] != '/' || !mapping.read) continue;
    bool known = false;
    for (int j = 0; j < s_image_count && !known; ++j) known = std::strcmp(s_images[j].path, mapping.path) == 0;
    Image &image = s_images[s_image_count];
    if (known || !platform_image_at(mapping.start, s_map, s_map_count, &image.image)) continue;
    image.path = mapping.path;
    ++s_image_count;
  }
}

// The range's copy in the file that holds [start, start + size).
uint32_t rva_of_memory(uint64_t start) {
  for (int i = 0; i < s_range_count; ++i) {
    if (s_ranges[i].start <= start && start < s_ranges[i].end) return uint32_t(s_ranges[i].rva + (start - s_ranges[i].start));
  }
  return 0;
}

void write_memory(Output *out) {
  for (int i = 0; i < s_range_count; ++i) {
    Range &range = s_ranges[i];
    range.rva = align(out, 8);
    report_flush(&out->writer);
    if (!out->writer.failed &&
        !platform_file_write_memory(out->writer.fd, range.start, range.end - range.start)) {
      report_fail(&out->writer);
    }
    out->offset += range.end - range.start;
  }
}

void write_context(Output *out, Known known, const PlatformRegisters &registers) {
  uint8_t context[kContextSize] = {};
  uint32_t flags = known == Known::kAll        ? kContextAmd64 | kContextControl | kContextInteger | kContextSegments
                   : known == Known::kPointers ? kContextAmd64 | kContextControl
                                               : kContextAmd64;
  if (registers.has_fp) {
    flags |= kContextFloatingPoint;
    std::memcpy(context + 0x34, registers.fp + 24, 4);  // MXCSR
    std::memcpy(context + 0x100, registers.fp, sizeof registers.fp);
  }
  store_le(context + 0x30, flags, 4);
  store_le(context + 0x38, registers.cs, 2);
  store_le(context + 0x3E, registers.fs, 2);
  store_le(context + 0x40, registers.gs, 2);
  store_le(context + 0x42, registers.ss, 2);
  store_le(context + 0x44, registers.eflags, 4);
  for (int i = 0; i < 16; ++i) store_le(context + 0x78 + 8 * i, registers.gpr[i], 8);
  store_le(context + 0xF8, registers.rip, 8);
  put_bytes(out, context, sizeof context);
}

void write_threads(Output *out) {
  for (int i = 0; i < s_thread_count; ++i) {
    s_threads[i].context_rva = align(out, 16);
    write_context(out, s_threads[i].known, s_threads[i].registers);
  }
  begin_stream(out, kThreadListStream);
  put_u32(out, uint32_t(s_thread_count));
  for (int i = 0; i < s_thread_count; ++i) {
    const DumpThread &thread = s_threads[i];
    put_u32(out, thread.tid);
    put_zeros(out, 12);  // suspend count, priority class, priority
    put_u64(out, 0);     // environment block
    put_u64(out, thread.stack_start);
    const uint64_t stack_size = thread.stack_end - thread.stack_start;
    put_location(out, Location{uint32_t(stack_size), stack_size ? rva_of_memory(thread.stack_start) : 0});
    put_location(out, Location{kContextSize, thread.context_rva});
  }
  end_stream(out);
}

void write_exception(Output *out, const PlatformCrashInfo *exception) {
  begin_stream(out, kExceptionStream);
  put_u32(out, s_threads[0].tid);
  put_u32(out, 0);
  // As Linux dumps carry it: the signal number as the code, and the
  // address the fault concerned.
  put_u32(out, uint32_t(exception->signal));
  put_u32(out, 0);  // flags
  put_u64(out, 0);  // nested record
  put_u64(out, exception->fault_addr);
  put_u32(out, 0);  // parameters
  put_u32(out, 0);
  put_zeros(out, 15 * 8);
  put_location(out, Location{kContextSize, s_threads[0].context_rva});
  end_stream(out);
}

// One code point from UTF-8 (U+FFFD for a malformed byte); advances text.
uint32_t next_code_point(const unsigned char **text) {
  const unsigned char *s = *text;
  const unsigned char c = *s++;
  int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c <= 0xDF ? 1 : 0;
  if (c >= 0x80 && extra == 0) {
    *text = s;
    return 0xFFFD;
  }
  if (c >= 0xF5) extra = 0;
  uint32_t code = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
  for (int i = 0; i < extra; ++i, ++s) {
    if ((*s & 0xC0) != 0x80) {
      *text = *text + 1;
      return 0xFFFD;
    }
    code = code << 6 | (*s & 0x3F);
  }
  *text = s;
  const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
  return code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ? 0xFFFD : code;
}

// A length-prefixed UTF-16 string with its terminating zero.
Location write_string(Output *out, const char *text) {
  uint32_t units = 0;
  for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text); *s;) {
    units += next_code_point(&s) >= 0x10000 ? 2 : 1;
  }
  const uint32_t rva = align(out, 4);
  put_u32(out, units * 2);
  for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text); *s;) {
    const uint32_t code = next_code_point(&s);
    if (code >= 0x10000) {
      put_u16(out, 0xD800 + ((code - 0x10000) >> 10));
      put_u16(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put_u16(out, code);
    }
  }
  put_u16(out, 0);
  return Location{units * 2 + 6, rva};
}

void write_modules(Output *out) {
  for (int i = 0; i < s_image_count; ++i) {
    Image &image = s_images[i];
    image.name = write_string(out, image.path);
    image.code_view = Location{0, 0};
    if (image.image.build_id_size) {
      image.code_view.rva = align(out, 4);
      put_u32(out, kCodeViewElfBuildId);
      put_bytes(out, image.image.build_id, image.image.build_id_size);
      image.code_view.size = 4 + image.image.build_id_size;
    }
  }
  begin_stream(out, kModuleListStream);
  put_u32(out, uint32_t(s_image_count));
  for (int i = 0; i < s_image_count; ++i) {
    const Image &image = s_images[i];
    put_u64(out, image.image.base);
    put_u32(out, image.image.size);
    put_u32(out, 0);  // checksum
    put_u32(out, 0);  // time stamp
    put_u32(out, image.name.rva);
    put_zeros(out, 13 * 4);  // version information: none
    put_location(out, image.code_view);
    put_location(out, Location{0, 0});  // miscellaneous record
    put_u64(out, 0);
    put_u64(out, 0);
  }
  end_stream(out);
}

void write_memory_list(Output *out) {
  begin_stream(out, kMemoryListStream);
  put_u32(out, uint32_t(s_range_count));
  for (int i = 0; i < s_range_count; ++i) {
    put_u64(out, s_ranges[i].start);
    put_location(out, Location{uint32_t(s_ranges[i].end - s_ranges[i].start), s_ranges[i].rva});
  }
  end_stream(out);
}

uint32_t protection_of(const PlatformMapping &mapping) {
  if (mapping.execute) {
    return mapping.write ? kPageExecuteReadWrite : mapping.read ? kPageExecuteRead : kPageExecute;
  }
  return mapping.write ? kPageReadWrite : mapping.read ? kPageReadOnly : kPageNoAccess;
}

uint32_t kind_of(const PlatformMapping &mapping) {
  if (mapping.path[0] != '/') return kMemPrivate;
  for (int i = 0; i < s_image_count; ++i) {
    if (std::strcmp(s_images[i].path, mapping.path) == 0) return kMemImage;
  }
  return kMemMapped;
}

void write_memory_map(Output *out) {
  begin_stream(out, kMemoryInfoListStream);
  put_u32(out, 16);  // header size
  put_u32(out, 48);  // entry size
  put_u64(out, uint64_t(s_map_count));
  for (int i = 0; i < s_map_count; ++i) {
    const PlatformMapping &mapping = s_map[i];
    const uint32_t protection = protection_of(mapping);
    put_u64(out, mapping.start);
    put_u64(out, mapping.start);  // allocation base
    put_u32(out, protection);     // allocation protection
    put_u32(out, 0);
    put_u64(out, mapping.end - mapping.start);
    put_u32(out, protection == kPageNoAccess ? kMemReserve : kMemCommit);
    put_u32(out, protection);
    put_u32(out, kind_of(mapping));
    put_u32(out, 0);
  }
  end_stream(out);
}

void write_system(Output *out) {
  PlatformSystemInfo system;
  platform_system_info(&system);
  const Location service_pack = write_string(out, "");
  begin_stream(out, kSystemInfoStream);
  put_u16(out, kArchitectureAmd64);
  put_u16(out, 0);  // processor level
  put_u16(out, 0);  // processor revision
  put_le(out, system.cpus > 255 ? 255 : system.cpus, 1);
  put_le(out, 0, 1);  // product type
  for (uint32_t number : system.os_version) put_u32(out, number);
  put_u32(out, kPlatformLinux);
  put_u32(out, service_pack.rva);
  put_u16(out, 0);  // suite mask
  put_u16(out, 0);
  put_zeros(out, 24);  // processor identification: none
  end_stream(out);

  begin_stream(out, kMiscInfoStream);
  put_u32(out, 24);
  put_u32(out, kMiscInfoProcessId);
  put_u32(out, uint32_t(platform_process_id()));
  put_zeros(out, 12);  // process times: none
  end_stream(out);
}

bool write_file(const PlatformCrashInfo *exception) {
  Output *out = &s_out;
  out->offset = 0;
  s_stream_count = 0;
  const uint32_t streams = exception ? 7 : 6;
  put_zeros(out, kHeaderSize + streams * kDirectoryEntrySize);
  write_memory(out);
  write_threads(out);
  if (exception) write_exception(out, exception);
  write_modules(out);
  write_memory_list(out);
  write_memory_map(out);
  write_system(out);
  report_flush(&out->writer);

  uint8_t head[kHeaderSize + 8 * kDirectoryEntrySize] = {};
  int64_t now = 0;
  platform_utc_seconds(&now);
  store_le(head, kSignature, 4);
  store_le(head + 4, kVersion, 4);
  store_le(head + 8, uint32_t(s_stream_count), 4);
  store_le(head + 12, kHeaderSize, 4);
  store_le(head + 20, uint32_t(now), 4);
  store_le(head + 24, kDumpFlags, 8);
  for (int i = 0; i < s_stream_count; ++i) {
    uint8_t *entry = head + kHeaderSize + i * kDirectoryEntrySize;
    store_le(entry, s_streams[i].type, 4);
    store_le(entry + 4, s_streams[i].location.size, 4);
    store_le(entry + 8, s_streams[i].location.rva, 4);
  }
  if (!out->writer.failed && !platform_file_write_at(out->writer.fd, 0, head, kHeaderSize + streams * kDirectoryEntrySize)) {
    report_fail(&out->writer);
  }
  // The offsets are 32 bits wide: a dump that outgrew them is no dump.
  return report_writer_finish(&out->writer) && out->offset <= 0xFFFFFFFFu;
}

// The dump into the open temporary file, which it closes; false, with the
// error number (0 when none applies), when it fails.
bool write_dump(const PlatformCrashInfo *exception, int *error) {
  s_map_count = platform_memory_map(s_map, kMaxMappings);
  if (s_map_count < 0) {
    *error = platform_last_error();
    report_writer_finish(&s_out.writer);
    return false;
  }
  gather_threads(exception);
  gather_memory();
  gather_images();
  const bool written = write_file(exception);
  *error = s_out.writer.error;
  platform_release_threads(kThreadReleaseMs);
  return written;
}

}  // namespace

bool minidump_write(const char *path, const PlatformCrashInfo *exception, int *error) {
  if (!platform_active_crash()) platform_prepare_stack_capture();
  // Written under a temporary name and renamed when whole: a second fault
  // meanwhile ends the process and leaves only the temporary.
  static char s_temp_path[1024];
  int failure = 0;
  bool written = false;
  if (!platform_temporary_path(path, s_temp_path, sizeof s_temp_path)) {
    // a name too long to be had: nothing was created
  } else if (!report_writer_create(&s_out.writer, s_temp_path)) {
    failure = s_out.writer.error;
  } else {
    written = write_dump(exception, &failure);
    if (written && !platform_file_rename(s_temp_path, path)) {
      written = false;
      failure = platform_last_error();
    }
    if (!written) platform_file_remove(s_temp_path);
  }
  if (error) *error = written ? 0 : failure;
  return written;
}
