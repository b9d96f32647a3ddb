#include "runtime/common_rtl_savestate.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/cart.h"
#include "console/dsp.h"
#include "console/ppu.h"
#include "console/ppu_raster.h"
#include "console/snes.h"
#include "platform/host_contract.h"
#include "platform/platform.h"
#include "runtime/audio_output.h"
#include "runtime/cpu_state.h"
#include "runtime/execution_residue.h"
#include "base/le_bytes.h"
#include "runtime/common_rtl.h"
#include "base/saveload_stream.h"
#include "base/util.h"
#include "runtime/snapshot_guard.h"
#include "runtime/state_owner.h"

namespace {

constexpr char kStateMagic[4] = {'S', 'L', 'T', 'R'};
constexpr size_t kStateHeaderSize = 8;
constexpr int kMaxRefusalLines = 20;

int s_refusal_lines = 0;
bool s_refusals_held = false;
char s_held_refusal[256];
// Why the last state file load was refused, in the few words the screen has
// room for; null after one that loaded.
const char *s_load_refusal = nullptr;
constexpr char kRefusedOtherCartridge[] = "other cart";
constexpr char kRefusedDamaged[] = "damaged";
constexpr char kRefusedBatterySize[] = "SRAM size";
constexpr char kRefusedNotAFile[] = "not a file";
constexpr char kRefusedMissing[] = "no file";
constexpr char kRefusedUnreadable[] = "unreadable";
// Why the last state file save failed, in as few words; null after one that
// was written.
const char *s_save_failure = nullptr;
constexpr char kSaveFailedNoState[] = "no state";
// The machine as it was before a load, put back when the load fails.
std::vector<uint8_t> s_backup;
// The output ring kept aside while a rollback load or a blanked save runs.
uint8_t s_ring[kOutputRingSaveSize];
constexpr uint8_t kEmptyRing[kOutputRingSaveSize] = {};

const RtlGameInfo *title() { return g_rtl_game_info; }

const char *identity() {
  const RtlGameInfo *t = title();
  return t && t->guard_identity ? t->guard_identity() : nullptr;
}

bool vetoed(const char *path, const uint8_t *buffer, size_t size) {
  const RtlGameInfo *t = title();
  return t && t->veto_saveload && !t->veto_saveload(path, buffer, size);
}

void refuse(const char *format, ...) __attribute__((format(printf, 1, 2)));
void refuse(const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (s_refusals_held) {
    std::vsnprintf(s_held_refusal, sizeof s_held_refusal, format, args);
    va_end(args);
    return;
  }
  if (s_refusal_lines < kMaxRefusalLines) {
    ++s_refusal_lines;
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    std::printf("[savestate] %s\n", text);
  }
  va_end(args);
}

bool header_acceptable(const uint8_t *state, size_t size, uint32_t *version) {
  if (size < kStateHeaderSize || std::memcmp(state, kStateMagic, sizeof kStateMagic) != 0) return false;
  *version = le_get<uint32_t>(state + 4);
  const RtlGameInfo *t = title();
  const uint32_t oldest = t ? t->min_state_version : 0;
  return *version >= kStateOldestVersion && *version <= kStateVersion && *version >= oldest;
}

// Console stream, then (for files and memory states) the execution residue,
// then the title's block. The caller holds the audio lock.
void save_body(SaveLoadStream *stream, bool with_residue) {
  snes_saveload_set_version(kStateVersion);
  snes_saveload(g_snes, stream);
  if (with_residue) RtlSaveExecutionState(stream);
  const RtlGameInfo *t = title();
  if (t && t->state_ext_write) t->state_ext_write(stream);
}

void load_title_block(SaveLoadStream *stream, uint32_t version) {
  const RtlGameInfo *t = title();
  if (t && t->state_ext_read && !RtlStateStreamFailed(stream) && RtlStateBytesRemaining(stream) > 0)
    t->state_ext_read(stream, version);
}

// Keeps what a load overwrites before it can fail: the console and the
// title's block. The caller holds the audio lock.
void take_backup() {
  MemorySaveLoadStream count = memory_saveload_stream(nullptr, 0, 0, true);
  save_body(&count.base, false);
  s_backup.resize(count.position);
  MemorySaveLoadStream out = memory_saveload_stream(s_backup.data(), s_backup.size(), 0, true);
  save_body(&out.base, false);
}

void restore_backup() {
  MemorySaveLoadStream in = memory_saveload_stream(s_backup.data(), s_backup.size(), 0, false);
  snes_saveload_set_version(kStateVersion);
  snes_saveload(g_snes, &in.base);
  load_title_block(&in.base, kStateVersion);
}

size_t save_to_memory(uint8_t *buffer, size_t capacity, bool with_residue) {
  if (!g_snes || vetoed(nullptr, buffer, capacity)) return 0;
  const char *id = identity();
  size_t offset = 0;
  if (id) {
    if (!snes_snapshot_guard_identity_valid(id) || (buffer && capacity < kSnapshotGuardHeaderSize)) return 0;
    offset = kSnapshotGuardHeaderSize;
  }
  if (buffer) {
    if (capacity - offset < kStateHeaderSize) return 0;
    std::memcpy(buffer + offset, kStateMagic, sizeof kStateMagic);
    le_put<uint32_t>(buffer + offset + 4, kStateVersion);
  }
  MemorySaveLoadStream out = memory_saveload_stream(buffer, capacity, offset + kStateHeaderSize, true);
  // The chips owe nothing at the save point: their blocks hold them at the
  // CPU's time.
  cart_sync_coprocessors(g_snes->cart, g_cpu.master_clock);
  RtlApuLock();
  save_body(&out.base, with_residue);
  RtlApuUnlock();
  if (out.failed) return 0;
  return id ? snes_snapshot_guard_finish(buffer, capacity, out.position - offset, id) : out.position;
}

std::vector<uint8_t> save_to_vector() {
  std::vector<uint8_t> state(RtlSaveSnapshotToMemory(nullptr, 0));
  if (!state.empty() && RtlSaveSnapshotToMemory(state.data(), state.size()) != state.size()) state.clear();
  return state;
}

// Checked before the console stream runs: a state that fails here changes nothing.
bool open_state(const uint8_t *data, size_t size, const uint8_t **state, size_t *state_size, uint32_t *version) {
  const char *id = identity();
  // Whatever refuses it from here on, the state is not whole (or none); its
  // battery RAM's size is told apart once the streams have run.
  s_load_refusal = kRefusedDamaged;
  if (!snes_snapshot_guard_open(data, size, id, state, state_size)) {
    if (id)
      refuse("state is not an intact save of this title (identity envelope \"%s\" missing or damaged)", id);
    else
      refuse("state carries an identity envelope, but this title has no identity");
    return false;
  }
  if (!header_acceptable(*state, *state_size, version)) {
    refuse("not a save state of a supported version (%u to %u)", kStateOldestVersion, kStateVersion);
    return false;
  }
  const RtlGameInfo *t = title();
  if (t && t->validate_load && !t->validate_load(*state, *state_size)) {
    refuse("state refused by the title's check");
    return false;
  }
  return true;
}

using AfterStreamCheck = bool (*)(const void *context);

// How a load treats the state. A rollback's own state carries no residue (the
// buffer ends with one) and keeps the sound output playing on: it restores
// the output ring itself, and priming again after every run-ahead frame
// would starve the device.
struct LoadKind {
  bool rollback;
  AfterStreamCheck check;  // runs after the streams, before anything is finished
  const void *context;
};

// Reads the state's blocks; the reason it is not whole, or null. Every block
// must end where the next begins and the last at the state's end, so a
// damaged state is never taken half.
const char *read_blocks(MemorySaveLoadStream *in, uint32_t version, bool rollback) {
  SaveLoadStream *stream = &in->base;
  snes_saveload_set_version(version);
  snes_saveload(g_snes, stream);
  if (in->failed) return "its console state is cut short or has a block this build does not know";
  // Writers from version 10 on put the residue into every state.
  if (!rollback && version >= kStateFirstVersionWithResidue) {
    RtlLoadExecutionState(stream);
    if (in->failed) {
      const char *damage = rtl_execution_state_damage();
      return damage ? damage : "its execution residue is missing or damaged";
    }
  }
  load_title_block(stream, version);
  if (in->failed) return "its title block is cut short";
  if (RtlStateBytesRemaining(stream) != 0) return "bytes follow its last block";
  return nullptr;
}

// A state saved over battery RAM of another size reads every later block from
// the wrong place. The battery RAM is the one block of the console stream
// whose length the cartridge decides, so the distance between where this
// machine's stream ends and where the state's residue really starts is the
// difference in size. The refusal naming both sizes, or null when the state's
// residue is where it belongs or the distance gives no battery size.
const char *battery_size_damage(const uint8_t *state, size_t size, uint32_t version) {
  MemorySaveLoadStream count = memory_saveload_stream(nullptr, 0, kStateHeaderSize, true);
  snes_saveload_set_version(version);
  snes_saveload(g_snes, &count.base);
  uint8_t head[12];
  le_put<uint32_t>(head, uint32_t(kResidueSize));
  std::memcpy(head + 4, kResidueTag, sizeof kResidueTag);
  le_put<uint32_t>(head + 8, kResidueVersion);
  const uint8_t *found = std::find_end(state, state + size, head, head + sizeof head);
  if (count.failed || found == state + size) return nullptr;
  const int64_t ours = g_snes->cart ? int64_t(g_snes->cart->ramSize) : 0;
  const int64_t held = ours + (int64_t(found - state) - int64_t(count.position));
  const bool battery_size =
      held == 0 || (held >= 1024 && held <= kCartMaxRamSize && std::has_single_bit(uint64_t(held)));
  if (held == ours || !battery_size) return nullptr;
  static char text[96];
  std::snprintf(text, sizeof text, "it holds %lld bytes of battery RAM, not this cartridge's %lld", (long long)held,
                (long long)ours);
  return text;
}

// Loads an opened state; a failure puts the machine back as it was.
bool load_state(const uint8_t *state, size_t size, uint32_t version, const LoadKind &kind) {
  RtlApuLock();
  take_backup();
  MemorySaveLoadStream in = memory_saveload_stream(const_cast<uint8_t *>(state), size, kStateHeaderSize, false);
  const char *damage = read_blocks(&in, version, kind.rollback);
  if (!damage && kind.check && !kind.check(kind.context)) damage = "the title refused its rollback block";
  if (damage) {
    restore_backup();
    rtl_execution_state_reset();
    if (!kind.rollback && version >= kStateFirstVersionWithResidue)
      if (const char *battery = battery_size_damage(state, size, version)) {
        damage = battery;
        s_load_refusal = kRefusedBatterySize;
      }
    RtlApuUnlock();
    refuse("state refused: %s; the machine was left as it was", damage);
    return false;
  }
  if (!kind.rollback) RtlAudioResetOutput();
  RtlApuUnlock();
  RtlApplyExecutionState();
  g_snes->masterClock = g_cpu.master_clock;
  cart_after_state_load(g_snes->cart, g_cpu.master_clock);
  RtlSilenceAddOns();
  PpuResetWidescreenOamHistory(g_snes->ppu);
  // The recorded field still holds the registers of before the load.
  ppu_rasterRebase(g_snes->ppu);
  const RtlGameInfo *t = title();
  if (t && t->after_load) t->after_load(version);
  ++g_rtl_state_generation;
  s_load_refusal = nullptr;
  return true;
}

bool load_from_memory(const uint8_t *data, size_t size, const LoadKind &kind) {
  if (!g_snes || vetoed(nullptr, data, size)) return false;
  const uint8_t *state = nullptr;
  size_t state_size = 0;
  uint32_t version = 0;
  if (!open_state(data, size, &state, &state_size, &version)) return false;
  return load_state(state, state_size, version, kind);
}

bool write_state_file(const char *path, const std::vector<uint8_t> &state) {
  if (state.empty()) {
    s_save_failure = kSaveFailedNoState;
    std::printf("Save write error: %s\n", path);
    return false;
  }
  // The record first, naming both the state there and this one until this
  // one is in place: a cut at any step leaves a state the record names.
  StateRecordWrite record;
  bool create_failed = false;
  const char *failed = path;
  int error = 0;
  if (rtl_state_owner_claim_running(path, state, &record, &create_failed)) {
    if (platform_write_file_replacing(path, state.data(), state.size(), &create_failed)) {
      platform_sync_directory_of(path);
      rtl_state_owner_written(path, record);
      return true;
    }
    error = platform_last_error();
    rtl_state_owner_failed(record);
  } else {
    error = platform_last_error();
    failed = record.path.c_str();
  }
  // A record that cannot be read is no failure of the disk's: the load's word for it serves.
  s_save_failure = record.unreadable.empty() ? WriteFailureWords(failed, error) : "unreadable";
  const std::string why = record.unreadable.empty()
                              ? FileFailureText(failed, error)
                              : "it cannot be read (" + record.unreadable + "): it and its state are kept as they are";
  if (create_failed)
    std::printf("Failed fopen for save: %s: %s\n", failed, why.c_str());
  else
    std::printf("Save write error: %s: %s\n", failed, why.c_str());
  return false;
}

// Runs fn with the output ring emptied, then puts the real ring back.
template <typename Fn>
auto with_ring_blanked(Fn fn) {
  Dsp *dsp = g_snes ? g_snes->apu->dsp : nullptr;
  RtlApuLock();
  dsp_output_ring_save(dsp, s_ring);
  dsp_output_ring_restore(dsp, kEmptyRing);
  auto result = fn();
  dsp_output_ring_restore(dsp, s_ring);
  RtlApuUnlock();
  return result;
}

struct RollbackBlock {
  const uint8_t *data;
  size_t length;
};

bool read_rollback_block(const void *context) {
  const auto *block = static_cast<const RollbackBlock *>(context);
  if (block->length == 0) return true;
  const RtlGameInfo *t = title();
  return t && t->rollback_ext_read && t->rollback_ext_read(block->data, block->length);
}

}  // namespace

size_t RtlSaveSnapshotToMemory(uint8_t *buffer, size_t capacity) { return save_to_memory(buffer, capacity, true); }

bool RtlLoadSnapshotFromMemory(const uint8_t *data, size_t size) { return load_from_memory(data, size, LoadKind{}); }

bool RtlSaveSnapshot(const char *path) {
  s_save_failure = nullptr;
  if (vetoed(path, nullptr, 0)) return false;
  return write_state_file(path, save_to_vector());
}

bool RtlLoadSnapshot(const char *path) {
  s_load_refusal = nullptr;
  if (vetoed(path, nullptr, 0)) return false;
  if (NonRegularFileKind(path) || platform_link_leads_nowhere(path)) {
    s_load_refusal = kRefusedNotAFile;
    refuse("%s %s: it is left as it is", path, UnreadableFileText(path));
    return false;
  }
  std::FILE *probe = platform_open_regular_file(path);
  if (!probe) {
    const int error = platform_last_error();
    s_load_refusal = platform_path_exists(path) ? kRefusedUnreadable : kRefusedMissing;
    if (s_load_refusal == kRefusedUnreadable)
      refuse("%s cannot be read (%s)", path, platform_error_text(error));
    return false;
  }
  std::fclose(probe);
  // Every state file load passes here: a crash inside the load still names
  // the state, while the line does not claim that it loaded.
  host_report_breadcrumb("savestate load started: %s", path);
  const std::vector<uint8_t> bytes = rtl_read_state_file(path);
  CartClaim claim = CartClaim::kNone;
  const std::string refusal = rtl_state_owner_refusal(path, bytes, &claim);
  if (!refusal.empty()) {
    s_load_refusal = claim == CartClaim::kOther        ? kRefusedOtherCartridge
                     : claim == CartClaim::kUnreadable ? kRefusedUnreadable
                                                       : kRefusedDamaged;
    refuse("state refused: %s; the machine was left as it was", refusal.c_str());
    return false;
  }
  const RtlGameInfo *t = title();
  const bool whole = snes_snapshot_guard_present(bytes.data(), bytes.size()) ||
                     (t && (t->guard_identity || t->validate_load));
  uint32_t version = 0;
  if (!whole && !header_acceptable(bytes.data(), bytes.size(), &version)) {
    s_load_refusal = kRefusedDamaged;
    std::printf("Save file %s: bad magic/version (legacy StateRecorder format no longer supported)\n", path);
    return false;
  }
  if (!g_snes || !load_from_memory(bytes.data(), bytes.size(), LoadKind{})) {
    std::printf("Save read error: %s\n", path);
    return false;
  }
  return true;
}

size_t RtlRollbackSaveToMemory(uint8_t *buffer, size_t capacity) {
  if (!buffer || !g_snes) return 0;
  const size_t a = save_to_memory(buffer, capacity, false);
  if (a == 0 || capacity - a < kRollbackTrailerSize) return 0;
  const size_t room = capacity - a - kRollbackTrailerSize;
  size_t n = 0;
  const RtlGameInfo *t = title();
  if (t && t->rollback_ext_write) {
    n = t->rollback_ext_write(buffer + a, room);
    if (n == 0 || n > room || n > UINT32_MAX) return 0;
  }
  le_put<uint32_t>(buffer + a + n, uint32_t(n));
  RtlApuLock();
  rtl_rb_residue_capture(buffer + a + n + 4);
  RtlApuUnlock();
  return a + n + kRollbackTrailerSize;
}

bool RtlRollbackLoadFromMemory(const uint8_t *data, size_t size) {
  if (!data || !g_snes || size <= kRollbackTrailerSize) {
    refuse("rollback buffer refused: %zu bytes is too short", size);
    return false;
  }
  const uint8_t *residue = data + size - kResidueSize;
  if (!rtl_rb_residue_is(residue, kResidueVersion)) {
    refuse("rollback buffer refused: its residue is not version %u", kResidueVersion);
    return false;
  }
  if (const char *damage = rtl_rb_residue_damage(residue, kResidueVersion)) {
    refuse("rollback buffer refused: %s", damage);
    return false;
  }
  const uint32_t n = le_get<uint32_t>(residue - 4);
  if (n > size - kRollbackTrailerSize) {
    refuse("rollback buffer refused: title block of %u bytes does not fit", n);
    return false;
  }
  RtlApuLock();
  dsp_output_ring_save(g_snes->apu->dsp, s_ring);
  RtlApuUnlock();
  const uint32_t generation = g_rtl_state_generation;
  const size_t state_size = size - kRollbackTrailerSize - n;
  const RollbackBlock block{data + state_size, n};
  const bool ok = load_from_memory(data, state_size, LoadKind{true, read_rollback_block, &block});
  g_rtl_state_generation = generation;
  RtlApuLock();
  dsp_output_ring_restore(g_snes->apu->dsp, s_ring);
  if (ok) {
    rtl_rb_residue_apply(residue, kResidueVersion);
    g_snes->masterClock = g_cpu.master_clock;
  }
  RtlApuUnlock();
  return ok;
}

size_t RtlRollbackSnapshotBound() {
  const size_t measured = save_to_memory(nullptr, 0, false) + kRollbackTrailerSize;
  const RtlGameInfo *t = title();
  return (measured > kRollbackSnapshotBound ? measured : kRollbackSnapshotBound) +
         (t && t->rollback_ext_bound ? t->rollback_ext_bound() : 0);
}

size_t RtlSnapshotGuestSize(uint32_t *version) {
  if (!g_snes) return 0;
  MemorySaveLoadStream count = memory_saveload_stream(nullptr, 0, kStateHeaderSize, true);
  RtlApuLock();
  snes_saveload_set_version(kStateVersion);
  snes_saveload(g_snes, &count.base);
  RtlApuUnlock();
  if (count.failed) return 0;
  if (version) *version = kStateVersion;
  return count.position;
}

bool RtlSaveSnapshotRingBlanked(const char *path) {
  if (vetoed(path, nullptr, 0)) return false;
  return write_state_file(path, with_ring_blanked([] { return save_to_vector(); }));
}

size_t RtlNetplaySnapshotToMemory(uint8_t *buffer, size_t capacity) {
  return with_ring_blanked([=] { return RtlRollbackSaveToMemory(buffer, capacity); });
}

size_t RtlNetplaySnapshotHashedBytes(size_t size) { return size < kResidueSize ? 0 : size - kResidueSize; }

uint64_t RtlStateGeneration() { return g_rtl_state_generation; }

void RtlHoldStateRefusals(bool hold) {
  s_refusals_held = hold;
  s_held_refusal[0] = 0;
}

const char *RtlHeldStateRefusal() { return s_held_refusal; }

const char *RtlStateLoadRefusal() { return s_load_refusal; }
const char *RtlStateSaveFailure() { return s_save_failure; }

void rtl_savestate_reset() {
  g_rtl_state_generation = 0;
  s_refusal_lines = 0;
  RtlHoldStateRefusals(false);
  s_load_refusal = nullptr;
  s_save_failure = nullptr;
  std::vector<uint8_t>().swap(s_backup);
  rtl_execution_state_reset();
}
