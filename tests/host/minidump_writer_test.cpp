// The minidump read back as a debugger reads it: header and stream
// directory, every thread with a context and the stack memory its stack
// pointer lies in (one that blocks every signal with what the system shows), memory the stacks point into, the modules with their build
// ids, the memory map, the machine, the fault; and the failures that leave
// no file. lldb opening a real crash's dump is checked in host_exit_test.
#include "host/minidump_writer.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/host_fixture.h"
#include "host/host_report.h"
#include "support/thread_waits.h"

namespace {

// Little-endian fields of the file, checked against its size.
struct Dump {
  // The whole file as read; each offset below indexes into it.
  std::string bytes;
  // Filled by read_dump, where a second directory entry of the same type fails the emplace and is
  // reported.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> streams;  // type: size, offset

  // Builds the value from the highest byte down, so the bytes 4D 44 4D 50 at offset 0 read as
  // 0x504D444D; a field running past the end fails the expectation, skips the loop and returns 0.
  uint64_t field(uint64_t offset, int size) const {
    EXPECT_LE(offset + uint64_t(size), bytes.size());
    uint64_t value = 0;
    for (int i = size - 1; i >= 0 && offset + uint64_t(size) <= bytes.size(); --i) {
      value = value << 8 | uint8_t(bytes[offset + uint64_t(i)]);
    }
    return value;
  }
  uint32_t u32(uint64_t offset) const { return uint32_t(field(offset, 4)); }
  uint64_t u64(uint64_t offset) const { return field(offset, 8); }
  // The offset of a stream of the given type, or 0 when the directory has none, which the tests
  // read as an absent stream.
  uint32_t stream(uint32_t type) const {
    auto found = streams.find(type);
    return found == streams.end() ? 0 : found->second.second;
  }
  // The module name: UTF-16 code units, ASCII in these tests.
  std::string text(uint32_t offset) const {
    std::string out;
    // The u32 at offset counts bytes, so a length of 8 reads four units at offset+4, +6, +8 and
    // +10, each cut to its low byte.
    for (uint32_t i = 0; i < u32(offset) / 2; ++i) out += char(field(offset + 4 + 2 * i, 2));
    return out;
  }
  // The memory list's copy of [address, address + size), or empty.
  std::string memory(uint64_t address, uint64_t size) const {
    // Stream 5 is the memory list: a u32 count, then 16-byte entries of start address (u64), size
    // (u32 at +8) and file offset (u32 at +12).
    const uint32_t list = stream(5);
    for (uint32_t i = 0; i < u32(list); ++i) {
      const uint64_t entry = list + 4 + 16 * uint64_t(i);
      const uint64_t start = u64(entry);
      // The whole range must lie inside one entry; a range split over two entries gives the empty
      // string.
      if (start <= address && address + size <= start + u32(entry + 8)) {
        return bytes.substr(u32(entry + 12) + (address - start), size);
      }
    }
    return "";
  }
};

Dump read_dump(const std::filesystem::path &path) {
  // Stream offsets are filled in below only after the header checks pass.
  Dump dump{host_test::read_file(path), {}};
  EXPECT_GE(dump.bytes.size(), 32u);
  // Shorter than the 32-byte header: stop before reading fields, leaving no streams.
  if (dump.bytes.size() < 32) return dump;
  EXPECT_EQ(dump.u32(0), 0x504D444Du) << "MDMP";
  // Only the low 16 bits of the version field are checked.
  EXPECT_EQ(dump.u32(4) & 0xFFFF, 0xA793u);
  const uint32_t directory = dump.u32(12);
  // The count of directory entries is at offset 8 and the directory's offset at 12; each entry is
  // 12 bytes of type, size and offset.
  for (uint32_t i = 0; i < dump.u32(8); ++i) {
    const uint64_t entry = directory + 12 * uint64_t(i);
    const uint32_t size = dump.u32(entry + 4), offset = dump.u32(entry + 8);
    // Every stream must lie wholly within the file.
    EXPECT_LE(uint64_t(offset) + size, dump.bytes.size());
    EXPECT_TRUE(dump.streams.emplace(dump.u32(entry), std::make_pair(size, offset)).second) << "one of each";
  }
  return dump;
}

constexpr uint32_t kContextSize = 0x4D0;
// The fill byte that marks the worker's heap block, so the test can recognise its copy in the
// dump.
constexpr uint8_t kPattern = 0xA5;

// Shared between the test thread and the workers, and reset by SetUp so one test's values do not
// carry into the next.
std::atomic<bool> s_release{false};
std::atomic<uint64_t> s_worker_tid{0};
std::atomic<uintptr_t> s_worker_buffer{0};
std::atomic<uint64_t> s_blocking_tid{0};

// Keeps a pointer to a heap block only in its own stack frame: the
// published copy is scrambled, and the registers that outlive calls are
// cleared.
__attribute__((noinline)) void worker() {
  // volatile makes the pointer live in the frame's stack slot, where the dump's copy of this
  // thread's stack can point at the block.
  uint8_t *volatile kept = new uint8_t[64];
  std::memset(kept, kPattern, 64);
  // Only the complement is published, so no global holds the block's address and the dump can
  // reach it only through the worker's stack.
  s_worker_buffer = ~reinterpret_cast<uintptr_t>(kept);
  // The callee-saved registers are zeroed so none of them can keep the pointer.
  asm volatile("xor %%ebx, %%ebx\n\txor %%r12d, %%r12d\n\txor %%r13d, %%r13d\n\txor %%r14d, %%r14d\n\t"
               "xor %%r15d, %%r15d" ::: "rbx", "r12", "r13", "r14", "r15");
  // Published last: once the test sees the tid, the buffer and the register clearing are already
  // done.
  s_worker_tid = platform_current_thread_id();
  while (!s_release) std::this_thread::yield();
  // Freed only after the test sets s_release, which it does after the dump is written.
  delete[] kept;
}

// Blocks every signal, so it cannot be stopped, and waits in the kernel.
void blocking_worker(ThreadGate *gate) {
  sigset_t all;
  sigfillset(&all);
  // Blocking every signal comes before the tid is published, so the test only sees a thread that
  // is already blocking.
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  s_blocking_tid = platform_current_thread_id();
  gate->wait();
}

class MinidumpWriterTest : public host_test::HostFilesTest {
 protected:
  // The base fixture's SetUp runs first.
  void SetUp() override {
    HostFilesTest::SetUp();
    s_release = false;
    s_worker_tid = 0;
    s_worker_buffer = 0;
    s_blocking_tid = 0;
  }
};

// Each entry under /proc/self/task is one thread of this process.
size_t process_threads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return size_t(std::distance(begin(tasks), end(tasks)));
}

TEST_F(MinidumpWriterTest, ThreadsStacksModulesMemoryAndMachine) {
  ThreadGate gate;
  std::thread parked(worker), blocking(blocking_worker, &gate);
  while (s_worker_tid == 0 || s_blocking_tid == 0) std::this_thread::yield();
  const bool waits = wait_until_thread_waits_at_gate(s_blocking_tid);
  // Counted while both workers are alive, which is the number of threads the dump must list.
  const size_t process = process_threads();
  // If the blocking thread never waits, no dump is written at all.
  const bool written = waits && minidump_write("a.dmp", nullptr);
  // Both threads are released and joined before any ASSERT can return early, since destroying a
  // joinable std::thread terminates the program.
  s_release = true;
  gate.open();
  parked.join();
  blocking.join();
  ASSERT_TRUE(waits) << "the blocking thread never reached its wait";
  ASSERT_TRUE(written);
  const Dump dump = read_dump(root_ / "a.dmp");
  EXPECT_EQ(dump.streams.size(), 6u);
  EXPECT_EQ(dump.stream(6), 0u) << "no fault given: no exception";

  // Stream 3 holds a u32 count and then 48-byte entries: tid at +0, stack start at +24, stack size
  // at +32, its file offset at +36, context size at +40 and context offset at +44.
  const uint32_t threads = dump.stream(3);
  ASSERT_NE(threads, 0u);
  EXPECT_EQ(dump.u32(threads), process) << "every thread of the process";
  EXPECT_EQ(dump.u32(threads + 4), platform_current_thread_id()) << "the calling thread first";
  // Whether /proc/self/syscall can be read decides how much the dump can hold for the blocked
  // thread.
  const bool system_shows = std::ifstream("/proc/self/syscall").good();
  bool worker_listed = false, blocking_listed = false;
  for (uint32_t i = 0; i < dump.u32(threads); ++i) {
    const uint64_t entry = threads + 4 + 48 * uint64_t(i);
    const uint32_t tid = dump.u32(entry);
    worker_listed = worker_listed || tid == s_worker_tid;
    const uint64_t stack_start = dump.u64(entry + 24);
    const uint32_t stack_size = dump.u32(entry + 32), stack_rva = dump.u32(entry + 36);
    ASSERT_EQ(dump.u32(entry + 40), kContextSize);
    const uint32_t context = dump.u32(entry + 44);
    // The context flags lie at +0x30 of the context record.
    const uint32_t flags = dump.u32(context + 0x30);
    if (i == 0 || tid == s_worker_tid) {
      EXPECT_EQ(flags, 0x0010000Fu) << "AMD64: control, integer, segments, floats";
    }
    if (tid == s_blocking_tid) {
      blocking_listed = true;
      // Only what the system shows while it waits: instruction and stack pointers.
      EXPECT_EQ(flags, system_shows ? 0x00100001u : 0x00100000u);
      EXPECT_EQ(dump.u64(context + 0x78), 0u) << "rax unknown";
    }
    // Threads that carry only the base flag have no registers to check.
    if (flags == 0x00100000u) continue;  // a thread the system shows nothing of
    // rip is at +0xF8 and rsp at +0x98 of the context.
    EXPECT_NE(dump.u64(context + 0xF8), 0u) << "rip";
    const uint64_t rsp = dump.u64(context + 0x98);
    EXPECT_GE(rsp, stack_start);
    EXPECT_LT(rsp, stack_start + stack_size);
    // The thread's stack bytes must equal the memory list's copy of the same range.
    EXPECT_EQ(dump.memory(stack_start, stack_size), dump.bytes.substr(stack_rva, stack_size))
        << "the stack is part of the memory list";
  }
  EXPECT_TRUE(worker_listed);
  EXPECT_TRUE(blocking_listed);
  // Undoes the complement the worker stored.
  const uint64_t block = ~s_worker_buffer.load();
  EXPECT_EQ(dump.memory(block, 64), std::string(64, char(kPattern))) << "the block the worker's stack points at";

  // Stream 4 holds a u32 count and then 108-byte entries: base at +0, size at +8, name offset at
  // +20, and the build id record's size and offset at +76 and +80.
  const uint32_t modules = dump.stream(4);
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const uint64_t code = reinterpret_cast<uint64_t>(&minidump_write);
  bool exe_listed = false;
  for (uint32_t i = 0; i < dump.u32(modules); ++i) {
    const uint64_t entry = modules + 4 + 108 * uint64_t(i);
    if (dump.text(dump.u32(entry + 20)) != exe) continue;
    exe_listed = true;
    const uint64_t base = dump.u64(entry);
    // The dump is of this process, so the recorded base can be read directly in its own memory.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(base), "\x7f" "ELF", 4), 0);
    // The address of minidump_write must fall inside the executable's recorded range.
    EXPECT_GE(code, base);
    EXPECT_LT(code, base + dump.u32(entry + 8));
    const uint32_t code_view_size = dump.u32(entry + 76), code_view = dump.u32(entry + 80);
    ASSERT_GT(code_view_size, 4u) << "the build id";
    EXPECT_EQ(dump.u32(code_view), 0x4270454Cu) << "BpEL";
  }
  EXPECT_TRUE(exe_listed);

  // The map: the heap block read-write, the code executable and read, part of an image.
  const uint32_t map = dump.stream(16);
  ASSERT_EQ(dump.u32(map), 16u);
  ASSERT_EQ(dump.u32(map + 4), 48u);
  // These stay 0 when no region holds the address, which fails the checks below.
  uint32_t block_protection = 0, code_protection = 0, code_kind = 0;
  for (uint64_t i = 0; i < dump.u64(map + 8); ++i) {
    const uint64_t entry = map + 16 + 48 * i;
    const uint64_t start = dump.u64(entry), size = dump.u64(entry + 24);
    if (start <= block && block < start + size) block_protection = dump.u32(entry + 36);
    if (start <= code && code < start + size) {
      code_protection = dump.u32(entry + 36);
      code_kind = dump.u32(entry + 40);
    }
  }
  EXPECT_EQ(block_protection, 0x04u);
  EXPECT_EQ(code_protection, 0x20u);
  EXPECT_EQ(code_kind, 0x1000000u);

  // Stream 7 holds the architecture as a u16 at +0, the processor count as a byte at +6 and the
  // platform id at +20.
  const uint32_t system = dump.stream(7);
  EXPECT_EQ(dump.field(system, 2), 9u) << "AMD64";
  EXPECT_GE(dump.field(system + 6, 1), 1u) << "processors";
  EXPECT_EQ(dump.u32(system + 20), 0x8201u) << "Linux";
  // Stream 15 carries the process id at +8.
  EXPECT_EQ(dump.u32(dump.stream(15) + 8), uint32_t(platform_process_id()));
}

TEST_F(MinidumpWriterTest, AFaultIsTheExceptionWithTheCallingThreadsRegisters) {
  volatile uint64_t here = 0;
  // The address of a local, so sp points into this test's own stack frame.
  const uint64_t sp = reinterpret_cast<uint64_t>(&here);
  const PlatformCrashInfo crash{11, 0x401000, sp, sp + 64, 0xDEAD0, PlatformAccess::kWrite, nullptr};
  ASSERT_TRUE(minidump_write("fault.dmp", &crash));
  const Dump dump = read_dump(root_ / "fault.dmp");
  const uint32_t exception = dump.stream(6);
  ASSERT_NE(exception, 0u);
  // The exception stream gives the thread id at +0, the signal at +8, the address at +24, the
  // context size at +160 and the context offset at +164.
  EXPECT_EQ(dump.u32(exception), platform_current_thread_id());
  EXPECT_EQ(dump.u32(exception + 8), 11u) << "the signal";
  EXPECT_EQ(dump.u64(exception + 24), 0xDEAD0u) << "the address it concerned";
  const uint32_t context = dump.u32(exception + 164);
  EXPECT_EQ(dump.u32(exception + 160), kContextSize);
  const uint32_t threads = dump.stream(3);
  // The exception's context is not a separate record: it has the same offset as the first thread's
  // context.
  EXPECT_EQ(context, dump.u32(threads + 4 + 44)) << "the calling thread's own context";
  EXPECT_EQ(dump.u64(context + 0xF8), 0x401000u);
  EXPECT_EQ(dump.u64(context + 0x98), sp);
  // The fourth field of the crash info ends up at +0xA0 of the context.
  EXPECT_EQ(dump.u64(context + 0xA0), sp + 64);
}

TEST_F(MinidumpWriterTest, NamedInTheOutputDirectoryWithABreadcrumbOrNullAndNoFile) {
  host_report_set_output_directory((root_ / "missing").c_str());
  // Snapshot of the breadcrumb index; each write attempt must add exactly one breadcrumb.
  uint32_t crumbs = g_bc_write_idx;
  // The writer's stderr output is captured and thrown away.
  testing::internal::CaptureStderr();
  EXPECT_EQ(host_report_write_minidump(nullptr), nullptr);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(g_bc_write_idx, crumbs + 1);
  // The index wraps around the ring, so the slot is taken modulo its size.
  const std::string failed = g_bc_ring[crumbs % kBreadcrumbRingSize].msg;
  EXPECT_EQ(failed.rfind("minidump not written: " + (root_ / "missing" / "crash_minidump_").string(), 0), 0u) << failed;
  EXPECT_TRUE(failed.ends_with(".dmp (No such file or directory)")) << failed;
  // A missing output directory is not created.
  EXPECT_FALSE(std::filesystem::exists(root_ / "missing"));

  crumbs = g_bc_write_idx;
  host_report_set_output_directory(root_.c_str());
  testing::internal::CaptureStderr();
  const char *path = host_report_write_minidump(nullptr);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(path, nullptr);
  const std::string name = std::filesystem::path(path).filename().string();
  EXPECT_EQ(std::filesystem::path(path).parent_path(), root_);
  // A name with no number after the time: 15 characters of prefix, 8 digits, an underscore, 6
  // digits and ".dmp", 34 characters in all.
  EXPECT_EQ(name.size(), std::string("crash_minidump_20261216_000917.dmp").size()) << name;
  EXPECT_EQ(name.rfind("crash_minidump_", 0), 0u) << name;
  EXPECT_TRUE(name.ends_with(".dmp"));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::string(g_bc_ring[crumbs % kBreadcrumbRingSize].msg), std::string("minidump written: ") + path);
}

// Dumps within one second have names of their own: the second and later
// with a number after the time, never the stem of another crash's report,
// nor one whose dump's name is a link that leads nowhere (the dump replaced
// the link).
TEST_F(MinidumpWriterTest, DumpsOfOneSecondAreNumbered) {
  // A fixed clock puts all three dumps in the same second.
  platform_set_utc_seconds_source([](int64_t *seconds) {
    *seconds = 1797379757;  // 2026-12-16 00:09:17
    return true;
  });
  host_report_set_output_directory(".");
  // A report already holds number 3, so a dump may not use that number either.
  host_test::write_file(root_ / "crash_report_20261216_000917_3.json", "another crash's report");
  // A link that leads nowhere holds number 2, so the second dump skips 2 and 3 and takes 4, and
  // the third takes 5.
  std::filesystem::create_symlink("missing/dump", root_ / "crash_minidump_20261216_000917_2.dmp");
  testing::internal::CaptureStderr();
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    const char *path = host_report_write_minidump(nullptr);
    // A failed write is stored as "(none)", so it shows in the vector comparison below.
    paths.push_back(path ? path : "(none)");
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(paths, (std::vector<std::string>{"./crash_minidump_20261216_000917.dmp",
                                             "./crash_minidump_20261216_000917_4.dmp",
                                             "./crash_minidump_20261216_000917_5.dmp"}));
  // Each path must read back as a valid dump.
  for (const std::string &path : paths) read_dump(path);
  EXPECT_EQ(host_test::read_file(root_ / "crash_report_20261216_000917_3.json"), "another crash's report");
  EXPECT_EQ(std::filesystem::read_symlink(root_ / "crash_minidump_20261216_000917_2.dmp"), "missing/dump");
}

}  // namespace
