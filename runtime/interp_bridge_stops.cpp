/*
 * Recognises wait patterns of the game before each interpreted instruction and either ends the run
 * at a resumable site or advances guest time directly. The idle-loop path emulates LDA $D9 / BEQ
 * pair by pair, charging clocks until the IRQ flag, the deadline, the flag byte or a bound ends
 * it. The vblank fast-forward jumps the master clock across whole iterations of a $4212 poll and
 * flushes the APU in chunks. The poll gate compares guest state at short backward jumps and spots
 * controller waits. Environment switches, read once and cached, turn each check off.
 */
#include "runtime/interp_bridge_stops.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/apu_bridge.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_deadline.h"

namespace {

constexpr uint8_t kIdleLoopBytes[] = {0xA5, 0xD9, 0xF0, 0xFC};  // LDA $D9 / BEQ -4
constexpr uint32_t kIdleFlagByte = 0x00D9;
// The vertical IRQ line the idle loop must be running under. Any other timer value leaves the loop
// to the interpreter.
constexpr uint16_t kIdleLoopVTimer = 216;
// The poll gate counts a repeat only when the earlier sighting was at most 256 steps before.
constexpr uint32_t kStateWindow = 256;

// The game's loops that poll $4212 for the start or the end of vertical blank.
constexpr uint32_t kVblankPollLoops[] = {
    0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87, 0xC2DB39, 0xC2DB3E, 0xC618D1,
    0xC618D6, 0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A, 0xCA6D13, 0xCA6D18, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553,
};
constexpr uint32_t kVffMinFrame = 10;
constexpr uint64_t kVffFlushChunk = 188220;
constexpr int kVffFlushChunks = 64;
constexpr uint64_t kVblankStartClock = 306900;  // line 225 × 1364

// The controller wait ahead of a BEQ: LDA $4218 / BNE +5 / LDA $4219.
constexpr uint8_t kJoypadWaitBytes[] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};

// A tri-state cache, so the ROM bytes are compared once per reset instead of at every step.
enum class Known : uint8_t { Unknown, Yes, No };
Known s_idle_loop_bytes = Known::Unknown;

bool s_switches_read = false;
InterpStopSwitches s_switches;

// A switch is on when the variable is present, non-empty and does not start with '0'. yield_diag
// only needs the variable to be present.
bool switch_on(const char *name) {
  const char *value = std::getenv(name);
  return value && value[0] && value[0] != '0';
}

uint32_t pc24_of(const Interp816 *in) { return static_cast<uint32_t>(in->k) << 16 | in->pc; }

// A missing cart or an unmapped byte counts as a mismatch, which keeps the fast path off.
bool idle_loop_bytes_match() {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart) return false;
  for (uint32_t i = 0; i < std::size(kIdleLoopBytes); ++i) {
    const uint8_t *p = cart_getRomPtr(cart, kIdleLoopLda >> 16, static_cast<uint16_t>((kIdleLoopLda & 0xFFFF) + i));
    if (!p || *p != kIdleLoopBytes[i]) return false;
  }
  return true;
}

// Charges one instruction of the loop and brings beam and coprocessor up to it.
void charge_and_advance(CpuState *cpu, uint64_t cycles, uint64_t clocks) {
  cpu->cycles += cycles;
  cpu->master_clock += clocks;
  snes_sync_master_clock(g_snes, cpu->master_clock);
  if (g_snes->cart) cart_sync_coprocessors(g_snes->cart, cpu->master_clock);
  cpu->block_master_clock = cpu->master_clock;
}

bool deadline_reached(const CpuState *cpu) {
  // A deadline of 0 means that none is set.
  const uint64_t deadline = g_interp_bridge_lle.lle_master_deadline;
  return deadline != 0 && cpu->master_clock >= deadline;
}

// A look at guest code that leaves the progress epochs that matter alone.
uint8_t peek8(CpuState *cpu, uint32_t address) {
  // The open-bus value and the volatile-read epoch are put back, so whatever the read does to them
  // is undone. A peek then does not look like guest activity to the poll gate.
  const uint64_t volatile_epoch = interp_bridge_volatile_read_epoch();
  const uint8_t open_bus = cpu->open_bus;
  const uint8_t value = bridge_bus_read(cpu, address & 0xFFFFFF);
  cpu->open_bus = open_bus;
  interp_bridge_set_volatile_read_epoch(volatile_epoch);
  return value;
}

// The 16-bit offset wraps inside the bank: $C0FFFF + 1 gives $C00000.
uint32_t same_bank(uint32_t pc24, int32_t delta) {
  return (pc24 & 0xFF0000) | static_cast<uint16_t>(static_cast<int32_t>(pc24 & 0xFFFF) + delta);
}

}  // namespace

const InterpStopSwitches &interp_stop_switches() {
  if (!s_switches_read) {
    s_switches_read = true;
    s_switches.no_idle_loop = switch_on("TARVIX_NO_D9FF");
    s_switches.no_vblank_ff = switch_on("TARVIX_NO_VBLANK_FF");
    s_switches.no_pollgate = switch_on("TARVIX_NO_POLLGATE");
    s_switches.vff_log = switch_on("TARVIX_VFF_LOG");
    s_switches.yield_diag = std::getenv("TARVIX_YIELD_DIAG") != nullptr;
  }
  return s_switches;
}

void interp_idle_loop_reset() { s_idle_loop_bytes = Known::Unknown; }

void interp_stops_reset() {
  s_switches_read = false;
  s_switches = InterpStopSwitches{};
  interp_idle_loop_reset();
}

InterpIdleLoop interp_idle_loop_fast_path(Interp816 *in, CpuState *cpu, uint64_t *pairs_left, uint64_t clock_bound,
                                          uint8_t *stop_site) {
  if (interp_stop_switches().no_idle_loop || !g_snes) return InterpIdleLoop::kNotHere;
  const uint32_t pc = pc24_of(in);
  if (pc != kIdleLoopLda && pc != kIdleLoopBeq) return InterpIdleLoop::kNotHere;
  if (!in->mf || in->e || in->dp != 0 || !g_snes->vIrqEnabled || g_snes->vTimer != kIdleLoopVTimer)
    return InterpIdleLoop::kNotHere;
  if (s_idle_loop_bytes == Known::Unknown) s_idle_loop_bytes = idle_loop_bytes_match() ? Known::Yes : Known::No;
  if (s_idle_loop_bytes == Known::No) return InterpIdleLoop::kNotHere;

  // first records whether anything has been charged yet. An immediate exit at the bound can then
  // still return kNotHere, so that the instruction is interpreted.
  for (bool first = true;; first = false) {
    if (g_snes->irqFlag) {
      *stop_site = kResumeSiteD9Irq;
      return InterpIdleLoop::kStop;
    }
    if (deadline_reached(cpu)) {
      *stop_site = kResumeSiteD9Deadline;
      return InterpIdleLoop::kStop;
    }
    // At the BEQ, Z decides the branch. A non-zero value leaves the loop for 2 cycles and 12
    // clocks; a zero branches back for 3 cycles and 18 clocks. A full waiting pair therefore costs
    // 6 cycles and 36 clocks.
    if (in->pc == (kIdleLoopBeq & 0xFFFF)) {
      if (!in->z) {
        in->pc = kIdleLoopExit & 0xFFFF;
        charge_and_advance(cpu, 2, 12);
        return InterpIdleLoop::kStepDone;
      }
      in->pc = kIdleLoopLda & 0xFFFF;
      charge_and_advance(cpu, 3, 18);
      continue;
    }
    // A missing interrupt must not hold the run here: past the bound the
    // loop is interpreted (and counted) like any other code.
    if (*pairs_left == 0 || cpu->master_clock >= clock_bound) {
      return first ? InterpIdleLoop::kNotHere : InterpIdleLoop::kStepDone;
    }
    *pairs_left -= 1;
    // Emulates LDA $D9 straight from RAM: only A's low byte changes, together with Z and N.
    const uint8_t flag = g_ram[kIdleFlagByte];
    in->a = static_cast<uint16_t>((in->a & 0xFF00) | flag);
    in->z = flag == 0;
    in->n = flag >> 7;
    charge_and_advance(cpu, 3, 18);
    // A stop after the load leaves the PC at the BEQ, so the resumed run branches on the flags
    // just set.
    if (g_snes->irqFlag || deadline_reached(cpu)) {
      in->pc = kIdleLoopBeq & 0xFFFF;
      *stop_site = g_snes->irqFlag ? kResumeSiteD9Irq : kResumeSiteD9Deadline;
      return InterpIdleLoop::kStop;
    }
    if (!in->z) {
      in->pc = kIdleLoopExit & 0xFFFF;
      charge_and_advance(cpu, 2, 12);
      return InterpIdleLoop::kStepDone;
    }
    // The flag is zero: the branch is taken and the PC stays at the LDA.
    charge_and_advance(cpu, 3, 18);
  }
}

void interp_vblank_fast_forward(const Interp816 *in, CpuState *cpu) {
  // The fast-forward is skipped when a deadline is set, when H-IRQ is enabled, in the first 10
  // frames, or at any PC not in the list.
  if (interp_stop_switches().no_vblank_ff || !g_snes || g_interp_bridge_lle.lle_master_deadline != 0) return;
  const uint32_t pc = pc24_of(in);
  if (std::find(std::begin(kVblankPollLoops), std::end(kVblankPollLoops), pc) == std::end(kVblankPollLoops)) return;
  if (snes_frame_counter <= kVffMinFrame || g_snes->hIrqEnabled) return;
  uint8_t code[5];
  for (int i = 0; i < 5; ++i) code[i] = peek8(cpu, same_bank(pc, i));
  uint64_t iteration;
  uint8_t branch;
  // The two accepted load forms differ in length, so the branch opcode sits at byte 3 or byte 4.
  // Each form has its own iteration cost in master clocks.
  if (code[0] == 0xAD && code[1] == 0x12 && code[2] == 0x42) {
    iteration = 42;
    branch = code[3];
  } else if (code[0] == 0xAF && code[1] == 0x12 && code[2] == 0x42) {
    iteration = 48;
    branch = code[4];
  } else {
    return;
  }
  const uint64_t m = cpu->master_clock;
  const uint64_t f = m % kMasterClocksPerFrame;
  const uint32_t line = g_snes->vPos;
  const bool log = interp_stop_switches().vff_log;
  if (log) {
    std::fprintf(stderr, "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
                 static_cast<int>(snes_frame_counter), pc, static_cast<unsigned long long>(m),
                 static_cast<unsigned long long>(f), line, g_snes->hPos,
                 static_cast<unsigned long long>(g_snes->masterClock),
                 static_cast<unsigned long long>(g_interp_bridge_bus.apu_pending_master));
  }
  const uint64_t vtimer = g_snes->vTimer;
  uint64_t skip = 0;
  if (branch == 0x10 && line >= 1 && line <= 224) {
    if (g_snes->vIrqEnabled && line < vtimer && vtimer < 225 && f < vtimer * kSnesDotsPerLine) {
      skip = vtimer * kSnesDotsPerLine - f - 1;
      // A skip shorter than one iteration does nothing.
      if (skip < iteration) return;
    } else {
      if (f > kVblankStartClock || kVblankStartClock - f < iteration) return;
      skip = kVblankStartClock - 1 + iteration - f;
    }
  } else if (branch == 0x30 && line >= 225 && line <= 261 &&
             !(g_snes->vIrqEnabled && line <= vtimer && vtimer <= 261)) {
    skip = kMasterClocksPerFrame - f;
    if (skip < iteration) return;
  } else {
    return;
  }
  // Rounding down to whole iterations leaves the PC exactly where the loop would be after that
  // many passes.
  skip = skip / iteration * iteration;
  if (skip == 0) return;
  // Makes at most 64 flushes of at most kVffFlushChunk clocks each. Any remainder stays pending
  // for later flushes.
  uint64_t pending = g_interp_bridge_bus.apu_pending_master + skip;
  for (int chunk = 0; chunk < kVffFlushChunks && pending > 0; ++chunk) {
    const uint64_t part = pending < kVffFlushChunk ? pending : kVffFlushChunk;
    g_interp_bridge_bus.apu_pending_master = part;
    pending -= part;
    bridge_apu_flush(cpu);
  }
  g_interp_bridge_bus.apu_pending_master += pending;
  // The PC is untouched, so the loop's next read of $4212 happens at the new time.
  cpu->master_clock = m + skip;
  snes_sync_master_clock(g_snes, cpu->master_clock);
  if (log) {
    std::fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n",
                 static_cast<int>(snes_frame_counter), pc, static_cast<unsigned long long>(m), g_snes->vPos,
                 g_snes->hPos, static_cast<unsigned long long>(iteration),
                 static_cast<unsigned long long>(cpu->master_clock), static_cast<unsigned long long>(skip));
  }
}

bool interp_poll_gate(InterpPollCache *cache, const Interp816 *in, CpuState *cpu, uint32_t prev_pc, uint32_t step,
                      uint32_t *resume_pc, uint8_t *site) {
  if (interp_stop_switches().no_pollgate) return false;
  const uint32_t pc = pc24_of(in);
  const uint8_t opcode = peek8(cpu, pc);
  // A backward jump of at most 64 bytes within the bank marks pc as a loop head.
  if ((prev_pc & 0xFF0000) == (pc & 0xFF0000) && prev_pc >= pc && prev_pc - pc <= 64) {
    // The state includes both epochs, so any write or volatile read between two sightings prevents
    // a match.
    const InterpGuestState now = interp_capture_state(in, g_interp_bridge_write_epoch, interp_bridge_volatile_read_epoch());
    int slot = -1;
    // On a miss, the round-robin slot next is taken, which evicts the oldest of the 4 entries.
    for (int i = 0; i < kPollCacheSize; ++i) {
      if (cache->used[i] && cache->pc[i] == pc) slot = i;
    }
    if (slot >= 0 && step - cache->step[slot] <= kStateWindow && interp_same_state(cache->state[slot], now)) {
      *resume_pc = pc;
      *site = kResumeSiteStablePoll;
      return true;
    }
    if (slot < 0) {
      slot = cache->next;
      cache->next = (cache->next + 1) % kPollCacheSize;
    }
    cache->used[slot] = 1;
    cache->pc[slot] = pc;
    cache->step[slot] = step;
    cache->state[slot] = now;
  }
  // A controller wait is a taken BEQ with a backward offset whose preceding 8 bytes match. The
  // resume address is the branch target: for example, pc $C01010 with offset -12 gives $C01006.
  if (opcode == 0xF0 && in->z) {
    const auto offset = static_cast<int8_t>(peek8(cpu, same_bank(pc, 1)));
    if (offset >= 0) return false;
    for (int i = 0; i < 8; ++i) {
      if (peek8(cpu, same_bank(pc, i - 8)) != kJoypadWaitBytes[i]) return false;
    }
    *resume_pc = same_bank(pc, 2 + offset);
    *site = kResumeSiteJoypadWait;
    return true;
  }
  return false;
}
