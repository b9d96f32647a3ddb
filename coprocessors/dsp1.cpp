// The DSP-1 as the cartridge sees it: the firmware search, the choice between
// running the player's firmware and the firmware-free model, running to a
// master-clock time, the two-port host interface, reset and the save block.
#include "coprocessors/dsp1.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/util.h"
#include "coprocessors/dsp1_internal.h"
#include "platform/platform.h"
#include "runtime/apu_bridge.h"

namespace {

// The firmware file's exact size; a file of any other length is refused, and unpackFirmware reads
// the program words and then the data-ROM words from it.
constexpr size_t kFirmwareSize = 8192;
constexpr size_t kProgramBytes = kDsp1ProgramWords * 3;
constexpr uint32_t kFirmwareMarker = 0x97C000;  // the first word of the chip's firmware
// Extra steps runFirmware allows beyond the count at entry; since each step takes one from both
// counters, the guard can trip only if pendingCycles grows while the loop runs.
constexpr int64_t kGuardSlack = 4096;
// What a loaded pending count may owe: one frame of DSP cycles.
constexpr int64_t kPendingCap = static_cast<int64_t>(kMasterClocksPerFrame * kDsp1ClockHz / kDsp1MasterHz);
// Longest image path whose folder is searched.
constexpr size_t kImagePathLimit = 1004;

// Tried in this order, as relative paths, after the environment variable and before the image's
// folder; the first file that loads ends the search.
constexpr const char *kFixedNames[] = {"dsp1b.rom", "dsp1.rom", "dsp1.bin",
                                       "firmware/dsp1b.rom", "firmware/dsp1.rom", "firmware/dsp1.bin"};

// Module state: once-per-process messages and the trace switch.
int s_trace_state = -1;  // -1 not read yet
// Set once the guard message has printed, so it prints at most once until dsp1_reset_diagnostics
// clears it.
bool s_guard_reported = false;

// Reads the first three bytes as a 24-bit word both low-byte-first and high-byte-first. An exact
// marker match decides. Otherwise the order whose word has bits 23 and 22 both set wins,
// low-byte-first checked first, and low-byte-first is chosen when neither has them. For bytes 00
// C0 97 the low-first word is $97C000, so the result is true.
bool littleEndianWins(const uint8_t *bytes) {
  const uint32_t little = bytes[0] | bytes[1] << 8 | uint32_t{bytes[2]} << 16;
  const uint32_t big = uint32_t{bytes[0]} << 16 | bytes[1] << 8 | bytes[2];
  if (little == kFirmwareMarker) return true;
  if (big == kFirmwareMarker) return false;
  if (little >> 22 == 3) return true;
  return big >> 22 != 3;
}

// Program words take three bytes each from offset 0, and data-ROM words take two bytes each from
// kProgramBytes; forward means lowest byte first for both.
void unpackFirmware(Dsp1 *d, const uint8_t *bytes, bool forward) {
  for (int i = 0; i < kDsp1ProgramWords; ++i) {
    const uint8_t *w = bytes + 3 * i;
    d->programRom[i] = forward ? (w[0] | w[1] << 8 | uint32_t{w[2]} << 16) : (uint32_t{w[0]} << 16 | w[1] << 8 | w[2]);
  }
  for (int i = 0; i < kDsp1DataRomWords; ++i) {
    const uint8_t *w = bytes + kProgramBytes + 2 * i;
    d->dataRom[i] = static_cast<uint16_t>(forward ? (w[0] | w[1] << 8) : (w[0] << 8 | w[1]));
  }
}

// Master clocks to DSP cycles with the remainder carried; no product can
// overflow, whatever the gap.
uint64_t convertClocks(Dsp1 *d, uint64_t masterClocks) {
  // Whole multiples of kDsp1MasterHz convert exactly; only the leftover below it is multiplied,
  // with the carried remainder added, so the fraction lost on one call is paid on a later one.
  const uint64_t whole = masterClocks / kDsp1MasterHz;
  const uint64_t part = (masterClocks % kDsp1MasterHz) * kDsp1ClockHz + d->clockRemainder;
  d->clockRemainder = static_cast<uint32_t>(part % kDsp1MasterHz);
  return whole * kDsp1ClockHz + part / kDsp1MasterHz;
}

void runFirmware(Dsp1 *d, uint64_t cycles) {
  // The added count is capped so that pendingCycles, when it held no more than kPendingCap, plus
  // kGuardSlack for the guard, cannot pass INT64_MAX.
  d->pendingCycles += static_cast<int64_t>(std::min<uint64_t>(cycles, INT64_MAX - kGuardSlack - kPendingCap));
  if (d->pendingCycles <= 0) return;
  // Without firmware the owed cycles are dropped rather than kept, so a later load starts with no
  // backlog; the message prints only on the first such call for this record.
  if (!d->firmwareLoaded) {
    if (d->missingFirmwareCount++ == 0)
      std::fprintf(stderr,
                   "[dsp1] firmware missing; DSP-1 will not execute. Set TARVIX_DSP1_ROM or place "
                   "dsp1b.rom/dsp1.rom nearby.\n");
    d->pendingCycles = 0;
    return;
  }
  // While this is set, dsp1_sync returns at once, so a sync reached during a step cannot start a
  // nested run.
  d->running = 1;
  int64_t guard = d->pendingCycles + kGuardSlack;
  while (d->pendingCycles > 0) {
    // On a trip the remaining count is cleared, so the next sync starts from zero.
    if (--guard <= 0) {
      if (!s_guard_reported) std::fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
      s_guard_reported = true;
      d->pendingCycles = 0;
      break;
    }
    dsp1_step(d);
    --d->pendingCycles;
  }
  d->running = 0;
}

// With tracing on, a completed transfer moves the stage and the mark.
void traceTransfer(Dsp1 *d) {
  // The stage counts completed transfers since the last command byte; the mark is the instruction
  // count at the latest one, which dsp1_trace_rqm_raised measures from.
  if (!dsp1_timing_trace_enabled()) return;
  ++d->traceStage;
  d->traceMark = d->instructionsExecuted;
}

// Port 1 gives the status high byte and changes nothing. With drc set, a transfer is one byte: the
// read returns dr's low byte and drops rqm. Otherwise it takes two reads, low byte first: the
// first only sets drs, and the second returns the high byte, clears drs and rqm, and counts as one
// traced transfer.
uint8_t readFirmwarePort(Dsp1 *d, uint8_t port) {
  ++d->hostReads;
  if (port) return static_cast<uint8_t>(dsp1_status_pack(d) >> 8);
  if (d->sr.drc) {
    d->sr.rqm = 0;
    return static_cast<uint8_t>(d->dr);
  }
  if (!d->sr.drs) {
    d->sr.drs = 1;
    return static_cast<uint8_t>(d->dr);
  }
  d->sr.drs = 0;
  d->sr.rqm = 0;
  traceTransfer(d);
  return static_cast<uint8_t>(d->dr >> 8);
}

// With drc set, one byte goes into dr's low half, and if rqm is set at that moment the byte counts
// as a new command, restarting the trace's stage and inputs. Otherwise the low byte comes first
// and sets drs; the high byte completes the word, clears drs and rqm, and the word is kept as one
// of at most seven traced inputs.
void writeFirmwarePort(Dsp1 *d, uint8_t value) {
  ++d->hostWrites;
  if (d->sr.drc) {
    if (d->sr.rqm) {
      ++d->commandCounts[value];
      d->traceCommand = value;
      d->traceStage = 0;
      d->traceInputCount = 0;
    }
    d->dr = static_cast<uint16_t>((d->dr & 0xFF00) | value);
    d->sr.rqm = 0;
    traceTransfer(d);
    return;
  }
  if (!d->sr.drs) {
    d->dr = static_cast<uint16_t>((d->dr & 0xFF00) | value);
    d->sr.drs = 1;
    return;
  }
  d->dr = static_cast<uint16_t>((d->dr & 0x00FF) | value << 8);
  d->sr.drs = 0;
  d->sr.rqm = 0;
  traceTransfer(d);
  if (dsp1_timing_trace_enabled() && d->traceInputCount < 7) d->traceInputs[d->traceInputCount++] = d->dr;
}

// The HLE state is reset only when the HLE is the active engine.
void resetEngine(Dsp1 *d) {
  dsp1_clear_processor(d);
  if (d->hleActive) dsp1_hle_reset(d);
}

// A loaded block holds whatever the file held: every index into the record
// is masked and every flag made 0 or 1.
void checkLoaded(Dsp1 *d) {
  d->pc &= 0x7FF;
  d->rp &= 0x3FF;
  d->dp &= 0xFF;
  d->sp &= 15;
  uint8_t *flags[] = {&d->sr.p0, &d->sr.p1, &d->sr.ei, &d->sr.sic, &d->sr.soc, &d->sr.drc, &d->sr.dma,
                      &d->sr.drs, &d->sr.usf0, &d->sr.usf1, &d->sr.rqm, &d->sr.siack, &d->sr.soack,
                      &d->flagsA.ov0, &d->flagsA.ov1, &d->flagsA.z, &d->flagsA.c, &d->flagsA.s0, &d->flagsA.s1,
                      &d->flagsB.ov0, &d->flagsB.ov1, &d->flagsB.z, &d->flagsB.c, &d->flagsB.s0, &d->flagsB.s1};
  // Any nonzero byte becomes 1.
  for (uint8_t *flag : flags) *flag = *flag != 0;
  // A loaded count is held between zero and one frame of DSP cycles, so a file can neither queue a
  // huge run nor leave a negative count; the remainder is brought back below kDsp1MasterHz so
  // convertClocks keeps its bound.
  d->pendingCycles = std::clamp<int64_t>(d->pendingCycles, 0, kPendingCap);
  d->clockRemainder %= kDsp1MasterHz;
  dsp1_hle_check_loaded(d);
}

// The folder keeps its trailing separator, so "/games/pilot.sfc" gives "/games/dsp1b.rom"; a path
// with no separator gives the bare names.
bool tryFolder(Dsp1 *d, const char *imagePath) {
  if (!imagePath || !*imagePath || std::strlen(imagePath) >= kImagePathLimit) return false;
  const std::string path(imagePath);
  const size_t separator = path.find_last_of("/\\");
  const std::string folder = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
  for (const char *name : {"dsp1b.rom", "dsp1.rom", "dsp1.bin"})
    if (dsp1_load_firmware_file(d, (folder + name).c_str())) return true;
  return false;
}

}  // namespace

// Read once and cached; only a value whose first character is '1' turns tracing on, and
// dsp1_reset_diagnostics makes the next call read it again.
bool dsp1_timing_trace_enabled() {
  if (s_trace_state < 0) {
    const char *value = std::getenv("TARVIX_DSP1_TIMING_TRACE");
    s_trace_state = value && value[0] == '1';
  }
  return s_trace_state == 1;
}

// Prints the cycles since traceMark. The compute line prints only when the stage equals the
// command's inputs plus one; the command byte is transfer 1, so for $00 with two inputs that is
// stage 3, once every input has arrived.
void dsp1_trace_rqm_raised(Dsp1 *d) {
  const unsigned long long cycles = d->instructionsExecuted - d->traceMark;
  std::fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", d->traceCommand,
               static_cast<unsigned>(d->traceStage), cycles);
  int inputs = 0;
  if (!dsp1_hle_command_shape(d->traceCommand, &inputs, nullptr) || d->traceStage != inputs + 1) return;
  std::fprintf(stderr, "[dsp1-compute] command=%02x input=", d->traceCommand);
  for (int i = 0; i < d->traceInputCount; ++i) std::fprintf(stderr, "%s%04x", i ? "," : "", d->traceInputs[i]);
  std::fprintf(stderr, " dsp_cycles=%llu\n", cycles);
}

void dsp1_reset_diagnostics() {
  s_trace_state = -1;
  s_guard_reported = false;
}

// calloc zeroes every field: no firmware, no HLE, time 0. A failed allocation gives null, which
// every function here accepts.
Dsp1 *dsp1_create() { return static_cast<Dsp1 *>(std::calloc(1, sizeof(Dsp1))); }

void dsp1_destroy(Dsp1 *dsp) { std::free(dsp); }

int dsp1_load_firmware_file(Dsp1 *dsp, const char *path) {
  if (!dsp || !path) return 0;
  std::FILE *file = platform_open_regular_file(path);
  if (!file) {
    if (const char *kind = NonRegularFileKind(path))
      std::fprintf(stderr, "[dsp1] %s is %s, not a regular file - ignoring\n", path, kind);
    return 0;
  }
  // A file of another size is refused before it is read (one whose size
  // cannot be had counts as empty); one byte more read still catches a file
  // that grew meanwhile.
  uint64_t size = 0;
  if (!platform_regular_file_size(file, &size)) size = 0;
  uint8_t bytes[kFirmwareSize];
  // Below 8192 bytes nothing is read and got holds the size for the message; above it, got is 8192
  // and longer is set.
  size_t got = size < kFirmwareSize ? size_t(size) : kFirmwareSize;
  bool longer = size > kFirmwareSize;
  if (size == kFirmwareSize) {
    got = std::fread(bytes, 1, kFirmwareSize, file);
    longer = got == kFirmwareSize && std::fgetc(file) != EOF;
  }
  std::fclose(file);
  if (got != kFirmwareSize || longer) {
    std::fprintf(stderr, "[dsp1] %s is %u bytes, expected 8192 - ignoring\n", path,
                 static_cast<unsigned>(got + (longer ? 1 : 0)));
    return 0;
  }
  // hleActive is not changed here, so while the HLE is active the ports and dsp1_sync keep using
  // it and only its state is reset.
  const bool forward = littleEndianWins(bytes);
  unpackFirmware(dsp, bytes, forward);
  dsp1_clear_processor(dsp);
  dsp->firmwareLoaded = 1;
  if (dsp->hleActive) dsp1_hle_reset(dsp);
  std::fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", path, forward ? "forward" : "reversed");
  return 1;
}

int dsp1_load_firmware(Dsp1 *dsp, const char *path) {
  if (!dsp) return 0;
  // Both flags are cleared first, so a search that finds nothing leaves only the HLE enabled.
  dsp->firmwareLoaded = 0;
  dsp->hleActive = 0;
  const char *fromEnvironment = std::getenv("TARVIX_DSP1_ROM");
  if (fromEnvironment && *fromEnvironment && dsp1_load_firmware_file(dsp, fromEnvironment)) return 1;
  for (const char *name : kFixedNames)
    if (dsp1_load_firmware_file(dsp, name)) return 1;
  if (tryFolder(dsp, path)) return 1;
  // Fallback: the processor is cleared and the HLE answers commands itself; 0 tells the caller
  // that no file was loaded.
  dsp1_clear_processor(dsp);
  dsp->hleActive = 1;
  dsp1_hle_reset(dsp);
  std::fprintf(stderr,
               "[dsp1] no firmware found; using firmware-free HLE. Unverified commands stop execution and request "
               "firmware.\n");
  return 0;
}

void dsp1_reset(Dsp1 *dsp) {
  if (dsp) resetEngine(dsp);
}

void dsp1_saveload(Dsp1 *dsp, SaveLoadStream *stream) {
  if (!dsp || !stream) return;
  // Save and load share this routine and its fixed order. The second transfer copies the raw bytes
  // of every field from stack up to flagsA, so reordering Dsp1's fields there changes the format.
  // checkLoaded runs in both directions and only bounds values.
  stream->transfer(stream, dsp->dataRam, sizeof dsp->dataRam);
  stream->transfer(stream, dsp->stack, offsetof(Dsp1, flagsA) - offsetof(Dsp1, stack));
  saveload_transfer(stream, dsp->flagsA);
  saveload_transfer(stream, dsp->flagsB);
  saveload_transfer(stream, dsp->pendingCycles);
  saveload_transfer(stream, dsp->clockRemainder);
  saveload_transfer(stream, dsp->hle);
  checkLoaded(dsp);
}

void dsp1_sync(Dsp1 *dsp, uint64_t masterTime) {
  // While running, the call returns before touching lastSyncTime, so that gap is counted by the
  // next sync.
  if (!dsp || dsp->running) return;
  // A time at or before the last one rebases the clock without running and keeps the remainder.
  if (masterTime <= dsp->lastSyncTime) {
    dsp->lastSyncTime = masterTime;
    return;
  }
  const uint64_t cycles = convertClocks(dsp, masterTime - dsp->lastSyncTime);
  dsp->lastSyncTime = masterTime;
  if (dsp->hleActive)
    dsp1_hle_advance(dsp, cycles);
  else
    runFirmware(dsp, cycles);
}

// Rebases the clock without running anything, so the gap since the last sync is never owed.
void dsp1_set_time(Dsp1 *dsp, uint64_t masterTime) {
  if (dsp) dsp->lastSyncTime = masterTime;
}

uint8_t dsp1_read(Dsp1 *dsp, uint8_t port) {
  if (!dsp) return 0;
  // Port bit 0 picks the port. In HLE mode the status byte comes from the same pack and data reads
  // go to the HLE; hostReads counts only firmware-mode reads.
  if (dsp->hleActive) return port & 1 ? static_cast<uint8_t>(dsp1_status_pack(dsp) >> 8) : dsp1_hle_read(dsp);
  return readFirmwarePort(dsp, port & 1);
}

void dsp1_write(Dsp1 *dsp, uint8_t port, uint8_t value) {
  // Port 1 is read only, so writes to any odd port are dropped.
  if (!dsp || (port & 1)) return;
  if (dsp->hleActive)
    dsp1_hle_write(dsp, value);
  else
    writeFirmwarePort(dsp, value);
}

uint8_t dsp1_read_data_ram(Dsp1 *dsp, uint16_t address) {
  if (!dsp) return 0;
  // The word index wraps at 256 words: address $0003 is word 1's high byte, and $0200 lands back
  // on word 0.
  const uint16_t word = dsp->dataRam[(address >> 1) & 0xFF];
  return static_cast<uint8_t>(address & 1 ? word >> 8 : word);
}

void dsp1_write_data_ram(Dsp1 *dsp, uint16_t address, uint8_t value) {
  if (!dsp) return;
  uint16_t &word = dsp->dataRam[(address >> 1) & 0xFF];
  word = static_cast<uint16_t>(address & 1 ? (word & 0x00FF) | value << 8 : (word & 0xFF00) | value);
}

int dsp1_firmware_loaded(const Dsp1 *dsp) { return dsp && dsp->firmwareLoaded ? 1 : 0; }
int dsp1_hle_active(const Dsp1 *dsp) { return dsp && dsp->hleActive ? 1 : 0; }
int dsp1_hle_failed(const Dsp1 *dsp) { return dsp && dsp->hle.phase == kDsp1HleStopped ? 1 : 0; }
uint8_t dsp1_hle_failed_command(const Dsp1 *dsp) { return dsp ? dsp->hle.failedCommand : 0; }
uint64_t dsp1_instructions_executed(const Dsp1 *dsp) { return dsp ? dsp->instructionsExecuted : 0; }
uint64_t dsp1_host_reads(const Dsp1 *dsp) { return dsp ? dsp->hostReads : 0; }
uint64_t dsp1_host_writes(const Dsp1 *dsp) { return dsp ? dsp->hostWrites : 0; }
// Counted only by firmware-mode writes that arrive as a new command.
uint64_t dsp1_command_count(const Dsp1 *dsp, uint8_t command) { return dsp ? dsp->commandCounts[command] : 0; }
