// The one place that knows the operating system. Everything above it calls
// these functions; the POSIX implementation lives in platform_posix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A monotonic tick counter and its rate, for measuring intervals.
uint64_t platform_perf_counter();
uint64_t platform_perf_frequency();

// The size of an open regular file in bytes; false for anything else (a
// directory, a pipe, a device) or when the size cannot be read.
bool platform_regular_file_size(std::FILE *file, uint64_t *size);

// What a path names, its links followed (kNone also when it cannot be
// looked at, a link leading nowhere included).
enum class PlatformFileKind : uint8_t { kNone, kRegular, kDirectory, kFifo, kDevice, kSocket };
PlatformFileKind platform_file_kind(const char *path);
// Opens path for reading ("rb") only when it names a regular file, its links
// followed. A FIFO is never waited on and a device never opened (opening one
// can act on it): what is there is looked at first, opened without waiting,
// and what was opened looked at again, so a file swapped meanwhile is
// refused too. Null otherwise; platform_last_error says why when the system
// refused, platform_file_kind what is there when it is no regular file.
std::FILE *platform_open_regular_file(const char *path);
// Why a symbolic link at path leads to no file: its links end at a name
// nothing has, go round in a loop, or pass through a file (one taken as a
// folder); kOther when the system refuses them for another reason (a folder
// that may not be searched). kNone when path is no such link. Signal-safe.
enum class PlatformDeadLink : uint8_t { kNone, kNowhere, kLoop, kThroughFile, kOther };
PlatformDeadLink platform_dead_link(const char *path);
// Whether path is such a link: a name that is there, though no file opens at
// it. platform_last_error says why. Signal-safe.
bool platform_link_leads_nowhere(const char *path);
// Whether a file the program writes may be written at path: a regular file
// or nothing is there, its links followed, and no link that leads nowhere
// (writing through one would create its target, or fail). False, with
// platform_last_error set, otherwise. Signal-safe.
bool platform_output_path_allowed(const char *path);
// Opens path for writing as mode says ("w", "a", with "b" or "+"; a missing
// file is created, a link leading to a regular file followed) only when
// platform_output_path_allowed. A FIFO is never waited on and a device never
// opened; what was opened is looked at again before anything is emptied, so
// a file swapped meanwhile is refused too, and left as it is. Null
// otherwise; platform_last_error says why (FileFailureText names what is
// there).
std::FILE *platform_open_output_file(const char *path, const char *mode);

// Milliseconds of a monotonic clock (the sound pacing's wall-clock credit).
uint64_t platform_tick_ms();
// Tests drive the millisecond clock themselves; null restores the system clock.
using PlatformTickMsSource = uint64_t (*)();
void platform_set_tick_ms_source(PlatformTickMsSource source);

// Files written so that a crash or power loss never leaves a damaged one
// under the final name.
// Flushes the stream and commits its file to the disk.
bool platform_sync_file(std::FILE *file);
// Commits the directory holding path (its entries: a rename or a new file).
bool platform_sync_directory_of(const char *path);
// Whether a file may be made at a fixed temporary name, taking the place of
// what is there: nothing, or a regular file (no link) this user may read,
// left by a write that was cut off. False, with platform_last_error set, for
// anything else, which is no leftover of the program's and stays.
bool platform_temporary_name_usable(const char *path);
// What stopped platform_backup_file: what is at backup, or at its temporary
// name; path itself (no regular file, or one that can be neither linked nor
// read); or the copy's making (a full disk, a failed rename).
enum class PlatformBackupFault { kNone, kBackupName, kTemporaryName, kSource, kCopy };
// Makes backup a copy of path's current content while path stays in place:
// a hard link where the file system has them (which needs no read access,
// so a file its owner may not read is kept as well), else a byte copy, made
// at "<backup>.tmp" first and renamed. Only a regular file is copied, only
// over a regular file or none, and only where that temporary name is
// usable (platform_temporary_name_usable): false when either is anything
// else, a link at backup that leads to no file included (the copy would
// take the link's place), as is a file at backup this user may not read
// (its bytes were never seen); *fault, when given, says where.
bool platform_backup_file(const char *path, const char *backup, PlatformBackupFault *fault = nullptr);

// The executable's absolute path (from /proc/self/exe). False when it cannot
// be had or does not fit in size bytes with its NUL.
bool platform_exe_path(char *out, size_t size);
// Tests place the executable elsewhere; null restores the real path.
void platform_set_exe_path_override(const char *path);

// The absolute form of a path, worked out lexically from the current
// directory: "." and ".." are folded and repeated separators merged, but no
// link is followed and the path need not exist. False for an empty path or a
// result that does not fit.
bool platform_absolute_path(const char *path, char *out, size_t size);
// The current working directory; false when unknown or too long.
bool platform_current_dir(char *out, size_t size);
bool platform_change_dir(const char *path);

// Why a link gives no file to write.
enum class PlatformLinkFault { kNone, kLoop, kMissingFolder, kThroughFile, kOther };
// The file a write to path replaces: path itself, or for a symbolic link the
// absolute path of the file it leads to, so the link stays; a link to a file
// not made yet gives where that file goes when its folder exists. False when
// the links go round in a loop, the folder is missing, a file stands where
// a folder of the way should be, or the result does not fit in size bytes
// with its NUL; *fault, when given, says which.
bool platform_link_target(const char *path, char *out, size_t size, PlatformLinkFault *fault = nullptr);
// Gives a file written to replace another the permission bits of the one it
// replaces, when that exists, with read and write for the owner added;
// false when they cannot be set.
bool platform_keep_mode(const char *replaced, std::FILE *replacement);

// Replaces the file at path with the bytes: written to a temporary file beside
// it, flushed to disk and closed, each step checked, then renamed over it. The
// new file keeps the old one's mode as platform_keep_mode does.
// Only a regular file (or none) is replaced: a path leading to anything else
// is refused. On any failure the old file is left as it was and false comes
// back, with platform_last_error telling the system's reason and
// *create_failed whether the temporary file could not even be made.
bool platform_write_file_replacing(const char *path, const void *bytes, size_t size, bool *create_failed = nullptr);
// The name such a replacement is written under first:
// "<path>.tmp<process id>_<count>", new for each call. False when it does not
// fit in size bytes with its NUL. Signal-safe.
bool platform_temporary_path(const char *path, char *out, size_t size);
// A process killed while replacing a file leaves its temporary file for good.
// Removes from directory the regular files that platform_write_file_replacing
// named for a file the filter accepts (by its name) and whose writing process
// no longer exists; a live process's, this one's and any other file stay.
// The count removed.
using PlatformNameFilter = bool (*)(void *context, const char *name);
int platform_remove_stale_temporaries(const char *directory, PlatformNameFilter ours, void *context);
// The same for the one file at path: its temporaries beside it and, when it
// is a link, beside the file it leads to.
int platform_remove_stale_temporaries_of(const char *path);

// Whether a dialog or message box may be shown, and so block: false without a
// display, under SDL's dummy or offscreen video driver, and in CI when
// standard input is not a terminal.
bool platform_dialogs_possible();

// Runs a program found on PATH with the argument array (never through a
// shell), capturing what it writes on standard output. True when it ran and
// exited with status 0.
bool platform_run_capture(const char *const *argv, char *out, size_t size);

// One entry of a file chooser's filter list: a label and patterns such as
// "*.sfc" separated by blanks.
struct PlatformFileFilter {
  const char *label;
  const char *patterns;
};
// Whether platform_open_file_dialog can show a chooser: dialogs are possible
// and zenity or kdialog is installed.
bool platform_open_file_dialog_available();
// A file chooser for one existing file, through zenity or kdialog when one is
// installed and dialogs are possible. The chosen path goes to out (empty
// first); false when cancelled, unavailable or the path does not fit.
bool platform_open_file_dialog(const char *title, const PlatformFileFilter *filters, size_t filter_count, char *out,
                               size_t size);

// A dialog in a child process, waited for: the program argv (found on PATH)
// when argv is not null, else show(context) in a copy of this process. The
// child leads a process group of its own (Ctrl+C on the terminal reaches only
// this process) with the default handling of SIGTERM and SIGINT. When one of
// those reaches this process meanwhile, the child's group (the dialog and
// whatever it started) is ended and signal says which; its handling before
// the call is in force again on return. status: the child's exit status, -1
// when it could not start or did not exit by itself.
struct PlatformDialogEnd {
  int status;
  int signal;  // 0 when the dialog ended by itself
};
PlatformDialogEnd platform_run_dialog(const char *const *argv, int (*show)(void *context), void *context);
// A message box that waits for the user, as platform_run_dialog runs it:
// zenity, else kdialog when one is installed, else show(context), which
// shows it in the child and returns the exit status.
enum class PlatformBoxKind { kError, kWarning, kInformation };
PlatformDialogEnd platform_message_box(PlatformBoxKind kind, const char *title, const char *text,
                                       int (*show)(void *context), void *context);
// Delivers the signal to this process as its handling stands.
void platform_raise_signal(int signal);

// Creates one directory; true when it exists afterwards (also when it already did).
bool platform_make_directory(const char *path);
// True when path names an existing file or directory.
bool platform_path_exists(const char *path);
// True when anything has the name path: a file or directory, or a link even
// when it leads to no file (platform_link_leads_nowhere). Signal-safe.
bool platform_name_exists(const char *path);
bool platform_is_directory(const char *path);
// Calls visit with the name of each entry of the directory ("." and ".."
// left out), in the order the system lists them; false when it cannot be read.
using PlatformDirectoryVisitor = void (*)(void *context, const char *name);
bool platform_list_directory(const char *path, PlatformDirectoryVisitor visit, void *context);
// The id of this process.
long platform_process_id();
// Sets an environment variable of this process (replacing it); false on failure.
bool platform_set_env(const char *name, const char *value);

// ---- crash path: everything below is async-signal-safe unless it says not ----

// Process exit without exit handlers or stdio flushing.
[[noreturn]] void platform_exit_now(int code);
// Plain file descriptors for the report files (created replacing, mode 0644).
int platform_file_create(const char *path);
// The same for a name that must be new: never replaces a file. -1 when it
// cannot be created, *taken telling whether that is because the name exists.
int platform_file_create_new(const char *path, bool *taken);
int platform_file_open_read(const char *path);
// Writes all of it; false on any error.
bool platform_file_write(int fd, const void *data, uint64_t size);
// Bytes read, 0 at the end, -1 on error.
int64_t platform_file_read(int fd, void *data, uint64_t size);
// Flushes to the disk and closes; false when either failed.
bool platform_file_sync_close(int fd);
void platform_file_close(int fd);
bool platform_file_rename(const char *from, const char *to);
// A rename that never replaces: false with EEXIST when something is at to.
bool platform_file_rename_new(const char *from, const char *to);
bool platform_file_remove(const char *path);
constexpr int kPlatformStderrFd = 2;
// Seconds since 1970 of the real-time clock; false when it cannot be read.
bool platform_utc_seconds(int64_t *seconds);
// Tests fix the real-time clock; null restores the system's.
using PlatformUtcSecondsSource = bool (*)(int64_t *seconds);
void platform_set_utc_seconds_source(PlatformUtcSecondsSource source);
// By default the file-size limit's signal (SIGXFSZ) ends the process. While
// it is ignored, a write past the limit fails (EFBIG) as one on a full disk
// does, and the writer goes on to its next file. Ignores it only where the
// default action is in force (a handler the program set stays); the restore
// puts the default back.
void platform_ignore_file_size_signal();
void platform_restore_file_size_signal();
// Flushes the standard streams only when no other thread holds their locks.
void platform_try_flush_stdio();

// What the fault handler learned about a crash.
enum class PlatformAccess : int8_t { kNone = -1, kRead = 0, kWrite = 1, kExecute = 2 };
struct PlatformCrashInfo {
  int signal;
  uint64_t ip, sp, bp;  // registers of the interrupted context
  uint64_t fault_addr;
  PlatformAccess access;  // only for memory faults
  const void *context;    // the interrupted context, while the handler runs; may be null
};
using PlatformCrashHandler = void (*)(const PlatformCrashInfo *info);
// The fault the calling thread is handling (its handler runs), or null.
const PlatformCrashInfo *platform_active_crash();
// Routes SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT to the handler, run on
// an alternate stack so a stack overflow still reports. Not signal-safe.
void platform_install_crash_handler(PlatformCrashHandler handler);

uint64_t platform_current_thread_id();

// A thread's registers and the code addresses of its native frames,
// innermost first (the first is the thread's own instruction pointer).
constexpr int kPlatformMaxStackFrames = 64;
struct PlatformStack {
  uint64_t ip, sp, bp;
  int frame_count;
  uint64_t frames[kPlatformMaxStackFrames];
};
// A thread's full register set as the x86-64 processor holds it.
struct PlatformRegisters {
  // rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8-r15: the instruction set's numbering.
  uint64_t gpr[16];
  uint64_t rip;
  uint32_t eflags;
  uint16_t cs, fs, gs, ss;
  bool has_fp;
  uint8_t fp[512];  // the FXSAVE image: x87, MXCSR, XMM0-15
};
constexpr int kPlatformRegisterRsp = 4, kPlatformRegisterRbp = 5;
// The interrupted registers of a fault (only rip, rsp and rbp without its context).
void platform_crash_registers(const PlatformCrashInfo *crash, PlatformRegisters *out);
// The calling thread's registers, here.
void platform_current_registers(PlatformRegisters *out);

// Loads the stack walker and answers other threads' capture requests from
// now on. Not signal-safe; call it before any capture. Idempotent.
void platform_prepare_stack_capture();
// The captures below are signal-safe; without the walker (its library
// missing) they give the registers and no frames.
// The calling thread, from its caller's frame.
void platform_capture_current_stack(PlatformStack *out, int max_frames);
// The thread that faulted, from the context the fault handler received.
void platform_capture_crash_stack(const PlatformCrashInfo *crash, PlatformStack *out, int max_frames);
// Another thread of this process: a signal stops it in a handler that copies
// its registers and holds it there while its stack is walked, then lets it
// go. False at once when it blocks the signal, else when it did not answer
// within timeout_ms (the thread is gone). One capture at a time.
bool platform_capture_thread_stack(uint64_t tid, PlatformStack *out, int max_frames, int timeout_ms);

// Stops another thread of this process in the capture signal's handler and
// copies its registers; it stays there, its stack untouched, until
// platform_release_threads (or for two seconds at most). Several may be held
// at once. False as platform_capture_thread_stack says.
bool platform_hold_thread(uint64_t tid, PlatformRegisters *out, int timeout_ms);
// Lets every held thread go on; waits up to timeout_ms for them to leave.
void platform_release_threads(int timeout_ms);

// What the executable's and libraries' symbols say of a code address: the
// function ("?" when unknown), the source file ("?" without line
// information, empty when it names no file) and line (0 when unknown).
struct PlatformSymbol {
  char name[256];
  char file[512];
  uint32_t line;
};
// Not signal-safe. False when no symbol covers the address.
bool platform_symbolize(uint64_t pc, PlatformSymbol *out);

// Threads of this process (from the kernel's task list): id and name.
struct PlatformThread {
  uint64_t tid;
  char name[32];
};
// Count listed (at most max), or -1 when the list cannot be read.
int platform_thread_list(PlatformThread *out, int max);
// Whether a thread of this process blocks the signal (its task's SigBlk
// mask), so that it would never answer it; false when unknown.
bool platform_thread_blocks_signal(uint64_t tid, int signal);
// What the system shows of a thread that does not answer: its instruction
// and stack pointers while it waits in the kernel (its task's "syscall"
// line), everything else zero. False, all zero, while it runs or when the
// system shows nothing.
bool platform_thread_waiting_registers(uint64_t tid, PlatformRegisters *out);

// The machine, for crash reports. Text fields are empty when unknown.
struct PlatformSystemInfo {
  uint32_t os_version[3];  // the kernel release's leading major, minor and patch numbers
  char machine[32];
  char cpu_brand[128];
  uint32_t cpus;
  uint64_t ram_total_mb, ram_avail_mb;
  int64_t executable_mtime;  // seconds since 1970, 0 when unknown
};
void platform_system_info(PlatformSystemInfo *info);

// Loaded modules: each mapped file with its lowest address and mapped span.
struct PlatformModule {
  uint64_t base, size;
  char path[512];
};
// Count listed (at most max), or -1 when the list cannot be read.
int platform_module_list(PlatformModule *out, int max);

// One mapping of this process's address space, as the kernel's map lists it.
struct PlatformMapping {
  uint64_t start, end, offset;  // offset: into the mapped file
  bool read, write, execute, shared;
  char path[512];  // the file, or "[stack]" and the like; empty when anonymous
};
// Count listed in address order (at most max), or -1 when the map cannot be read.
int platform_memory_map(PlatformMapping *out, int max);

// An ELF executable or library whose first page is mapped at an address.
struct PlatformImage {
  uint64_t base, size;  // first page, and the span of its loadable segments
  uint32_t build_id_size;  // 0 when it carries no build id
  uint8_t build_id[64];
};
// Reads the image's headers in this process's memory, touching only what the
// map says is readable. False when no ELF image starts at base.
bool platform_image_at(uint64_t base, const PlatformMapping *map, int count, PlatformImage *out);
// Writes size bytes of this process's memory from address to fd: zeros where
// a page cannot be read, so the file's layout never depends on it. False when
// the file cannot be written.
bool platform_file_write_memory(int fd, uint64_t address, uint64_t size);
// Writes the bytes at an offset of the file, leaving its position alone.
bool platform_file_write_at(int fd, uint64_t offset, const void *data, uint64_t size);

// A stdio stream whose output goes to write(context, data, size), unbuffered,
// so that functions printing to a FILE can feed another writer. Not signal-safe
// to create; writing to it allocates nothing.
using PlatformStreamWrite = void (*)(void *context, const char *data, uint64_t size);
std::FILE *platform_callback_stream(void *context, PlatformStreamWrite write);

// Reads the FIFO at path (a named one, or a pipe reached as /dev/stdin or
// /dev/fd/N) until its writers have closed it, giving what arrives to
// take(context, ...); it stops once more than max bytes came, so at most
// max + 1 are given. Opening never waits for a writer, and what was opened
// is looked at, so a path swapped for anything else is refused. While it
// waits, SIGTERM and SIGINT are only noted, as platform_run_dialog notes
// them (one this process ignores stays ignored): one of them ends the read,
// signal says which, and their handling before the call is in force again on
// return, for the caller to raise it.
// Neither set: the writers closed it, or more than max bytes came.
struct PlatformFifoRead {
  int signal;  // the signal that ended the read, else 0
  int error;   // the system's error when it could not be opened or read, else 0
};
PlatformFifoRead platform_read_fifo(const char *path, uint64_t max, void *context, PlatformStreamWrite take);

// ---- processes -----------------------------------------------------------

// Starts path with the argument vector (argv[0] first, null-terminated), no
// shell, sharing nothing but the environment; 0 or the system's error code.
int platform_spawn_detached(const char *path, char *const argv[]);

// The error number of the last failed call and its text (untranslated, from
// a constant table, so safe in the fault handler).
int platform_last_error();
const char *platform_error_text(int error);
void platform_sleep_ms(uint32_t ms);
// User plus kernel processor time of this process in seconds; false when it
// cannot be read.
bool platform_process_cpu_seconds(double *seconds);
