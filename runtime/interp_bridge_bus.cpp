/*
 * Holds the bridge bus's out-of-line half: reads the inline paths hand over, register and word
 * accesses, the register copy into CpuState, the sound-unit flush and the module resets. Accesses
 * are routed by bank and offset. Registers that change without a CPU write bump the
 * continuous-read epoch and record their value in the progress cache. Sound-port accesses flush
 * pending sound time before touching the port, and port writes sync the sound unit afterwards.
 * Environment switches are read once on first use and cached until interp_bridge_bus_reset. Run
 * begin and end bracket the span in which a plain-board ROM page may be recorded.
 */
#include "runtime/interp_bridge_bus.h"

#include <cstdio>
#include <cstdlib>

#include "console/apu.h"
#include "console/cart.h"
#include "console/snes.h"
#include "platform/host_contract.h"
#include "runtime/apu_bridge.h"
#include "runtime/common_cpu_infra.h"

uint32_t g_interp_wlog_pc24 = 0;
InterpRomPage g_interp_rom_page;

namespace {

// Diagnostic caps: port writes stop printing after this many lines, and $2140 word reads stop
// after 256 printed changes.
constexpr uint64_t kApuPortDiagWriteLimit = 131072;
constexpr int kApuPortDiagReadLimit = 256;

// Bumped by volatile byte reads in bridge_bus_read_other and by every word read this bus handles;
// callers can save and restore it through the getter and setter below.
uint64_t s_interp_volatile_read_epoch = 0;

// The cached switches; Unread until first use.
enum class Switches : uint8_t { Unread, Read };
struct BusSwitches {
  Switches state = Switches::Unread;
  bool noapu = false;
  bool regwrite_diag = false;
  bool apu_port_diag = false;
};
BusSwitches s_switches;

struct PortDiag {
  uint64_t writes = 0;
  int reads = 0;
  bool read_known = false;
  uint16_t last_read = 0;
};
PortDiag s_port_diag;

// Only its being above zero matters, since ROM pages are recorded only then; run_end never takes
// it below zero.
int s_runs_active = 0;  // runs in progress, nested ones included

// A switch is on when its variable merely exists, whatever its value; after a reset the state is
// Unread again and the environment is read anew.
const BusSwitches &switches() {
  if (s_switches.state == Switches::Unread) {
    s_switches.state = Switches::Read;
    s_switches.noapu = std::getenv("TARVIX_INTERP_NOAPU") != nullptr;
    s_switches.regwrite_diag = std::getenv("TARVIX_REGWRITE_DIAG") != nullptr;
    s_switches.apu_port_diag = std::getenv("TARVIX_APU_PORT_DIAG") != nullptr;
  }
  return s_switches;
}

InterpBridgeBusState &bus() { return g_interp_bridge_bus; }

// Bit 6 decides: bank $80 counts as low, $C0 does not.
inline bool is_low_bank(uint8_t bank) { return !(bank & 0x40); }
inline bool is_sound_port(uint16_t offset) { return offset >= 0x2140 && offset < 0x2180; }
// Registers whose value changes without a CPU write: the picture unit's
// latches and counters, the sound ports, the coprocessor window, the
// controller ports and the beam status.
inline bool is_tracked_register(uint16_t offset) {
  return (offset >= 0x2134 && offset < 0x2180) || (offset >= 0x3000 && offset < 0x3300) || offset == 0x4016 ||
         offset == 0x4017 || offset == 0x4212;
}

Cart *bus_cart() { return g_snes ? g_snes->cart : nullptr; }
bool is_sdd1(const Cart *cart) { return cart && cart->type == kCartSdd1; }

// Bumps the continuous-read epoch, flushes pending sound time first when a low bank's sound port
// is read so the port reflects the sound unit's progress, then notes the value so that a changed
// value counts as progress.
uint8_t tracked_read(CpuState *cpu, uint8_t bank, uint16_t offset, uint32_t address) {
  bus().interp_continuous_read_epoch += 1;
  if (is_low_bank(bank) && is_sound_port(offset)) bridge_apu_flush(cpu);
  const uint8_t value = cpu_read8(cpu, bank, offset);
  interp_bridge_note_dynamic_value(address, value);
  return value;
}

// TARVIX_APU_PORT_DIAG: one line per port write, the first 131,072.
void report_port_write(const char *kind, uint16_t offset, unsigned value, int digits, uint64_t master) {
  if (!switches().apu_port_diag || s_port_diag.writes >= kApuPortDiagWriteLimit) return;
  s_port_diag.writes += 1;
  std::fprintf(stderr, "[apu_port] %s $%04X=%0*X master=%llu\n", kind, offset, digits, value,
               static_cast<unsigned long long>(master));
}

// Takes the sound lock around the sync and does nothing without a console or sound unit.
void sync_sound_unit_after_port_write() {
  if (!g_snes || !g_snes->apu) return;
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
}

bool sa1_present(const Cart *cart) { return cart && cart->type == kCartSa1 && cart->sa1; }

// True only with a valid frame time and either an SA-1 cart or extended frame timing with an
// anchored sound unit; then bridge_apu_flush skips the debt and catch-up step and only syncs.
bool timeline_flush_applies() {
  if (!g_apu_frame_time_valid) return false;
  if (sa1_present(bus_cart())) return true;
  return g_apu_extended_frame_timing && g_snes && g_snes->apu && g_snes->apu->anchored;
}


// Plain boards map nothing but ROM from $8000 up in every bank.
inline bool plain_rom_board(const Cart *cart) { return cart->type == kCartLorom || cart->type == kCartHirom; }

}  // namespace

uint8_t bridge_bus_read_other(CpuState *cpu, Cart *cart, uint32_t address) {
  const uint8_t bank = address >> 16 & 0xFF;
  const uint16_t offset = address & 0xFFFF;
  const bool sdd1 = is_sdd1(cart);
  // Work-RAM banks arriving here take the tracked path, so their reads feed the progress cache.
  if (bank == 0x7E || bank == 0x7F) return tracked_read(cpu, bank, offset, address);
  bool is_volatile;
  if (is_low_bank(bank) && offset < 0x8000) {
    is_volatile = true;
  } else {
    const uint8_t *rom = cart ? cart_getRomPtr(cart, bank, offset) : nullptr;
    // The recorded base is rom minus the address's offset within its 4 KiB page, so base[address &
    // 0xFFF] reaches any byte of the page; for $808123 the offset is $123 and base is rom - $123.
    if (rom && offset >= 0x8000 && plain_rom_board(cart)) {
      if (s_runs_active > 0) {
        g_interp_rom_page = InterpRomPage{interp_rom_page_key(address), cpu_region_speed(address),
                                          rom - (address & ~kInterpRomPageMask), cart};
      }
      cart->cpuBusAddress = address;
      cpu->open_bus = *rom;
      return *rom;
    }
    // Below $8000 in a high bank, a mapped byte is volatile only on S-DD1 carts in banks $C0 and
    // up.
    is_volatile = !rom || (sdd1 && bank >= 0xC0);
  }
  if (is_volatile) s_interp_volatile_read_epoch += 1;
  // High-bank reads are tracked only on S-DD1 carts; others go straight to the decoder.
  if (!is_low_bank(bank)) {
    return sdd1 ? tracked_read(cpu, bank, offset, address) : cpu_read8(cpu, bank, offset);
  }
  // Low banks below $8000: only the registers listed by is_tracked_register are tracked, and plain
  // RAM or cartridge space is read untracked.
  if (is_tracked_register(offset)) return tracked_read(cpu, bank, offset, address);
  return cpu_read8(cpu, bank, offset);
}

uint8_t bridge_bus_read(void *ctx, uint32_t address) {
  return bridge_bus_read_inline<false>(static_cast<CpuState *>(ctx), address);
}

namespace {

// Register-space writes that the diagnostics report, and the sound ports;
// out of line so that the plain path needs no saved registers.
[[gnu::noinline]] void write_register(CpuState *cpu, uint8_t bank, uint16_t offset, uint8_t value) {
  // The diagnostic lines cover only offsets $2100-$43FF, printed before and after the write so
  // that a write that hangs is visible.
  const bool regwrite_diag = switches().regwrite_diag && offset >= 0x2100 && offset < 0x4400;
  if (regwrite_diag) std::fprintf(stderr, "[regwrite] -> $%04X = %02X\n", offset, value);
  if (is_sound_port(offset)) {
    report_port_write("write", offset, value, 2, cpu->master_clock);
    // Flush, write, sync: the sound unit is brought up to the interpreter's time before the port
    // changes and synced to the CPU's clock after it.
    bridge_apu_flush(cpu);
    cpu_write8(cpu, bank, offset, value);
    sync_sound_unit_after_port_write();
  } else {
    cpu_write8(cpu, bank, offset, value);
  }
  if (regwrite_diag) std::fprintf(stderr, "[regwrite]    $%04X done\n", offset);
}

}  // namespace

void bridge_bus_write(void *ctx, uint32_t address, uint8_t value) {
  auto *cpu = static_cast<CpuState *>(ctx);
  // The charge counts only while an instruction's bus timing is active; the write epoch rises for
  // every write, whatever its target.
  interp_bridge_charge(address);
  g_interp_bridge_write_epoch += 1;
  const uint8_t bank = address >> 16 & 0xFF;
  const uint16_t offset = address & 0xFFFF;
  if (is_low_bank(bank) && offset >= 0x2100 && offset < 0x4400) {
    write_register(cpu, bank, offset, value);
    return;
  }
  cpu_write8(cpu, bank, offset, value);
}

bool bridge_bus_read_word(void *ctx, uint32_t address_low, uint32_t address_high, uint16_t *value) {
  // Returning false leaves the access to two byte reads.
  if (!bridge_bus_word_handled(address_low, address_high)) return false;
  auto *cpu = static_cast<CpuState *>(ctx);
  interp_bridge_charge(address_low);
  interp_bridge_charge(address_high);
  s_interp_volatile_read_epoch += 1;
  const uint8_t bank = address_low >> 16 & 0xFF;
  const uint16_t offset = address_low & 0xFFFF;
  const uint16_t offset_high = address_high & 0xFFFF;
  // Only when neither byte is a tracked register does the word bypass the epoch, the flush and the
  // progress cache.
  if (!is_tracked_register(offset) && !is_tracked_register(offset_high)) {
    *value = cpu_read16(cpu, bank, offset);
    return true;
  }
  bus().interp_continuous_read_epoch += 1;
  if (is_sound_port(offset)) bridge_apu_flush(cpu);
  const uint16_t word = cpu_read16(cpu, bank, offset);
  // Each byte is noted under its own address, so a change in either counts as progress.
  interp_bridge_note_dynamic_value(address_low, static_cast<uint8_t>(word));
  interp_bridge_note_dynamic_value(address_high, static_cast<uint8_t>(word >> 8));
  // Prints only when $2140's word differs from the last printed one, so a guest polling an
  // unchanged port yields one line.
  if (offset == 0x2140 && switches().apu_port_diag && s_port_diag.reads < kApuPortDiagReadLimit &&
      (!s_port_diag.read_known || s_port_diag.last_read != word)) {
    s_port_diag.reads += 1;
    s_port_diag.read_known = true;
    s_port_diag.last_read = word;
    std::fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", word,
                 static_cast<unsigned long long>(cpu->master_clock),
                 static_cast<unsigned long long>(bus().apu_pending_master));
  }
  *value = word;
  return true;
}

bool bridge_bus_write_word(void *ctx, uint32_t address_low, uint32_t address_high, uint16_t value, bool high_first) {
  // Words written high byte first are left to two byte writes so that the requested order holds.
  if (high_first || !bridge_bus_word_handled(address_low, address_high)) return false;
  auto *cpu = static_cast<CpuState *>(ctx);
  interp_bridge_charge(address_low);
  interp_bridge_charge(address_high);
  g_interp_bridge_write_epoch += 1;
  const uint8_t bank = address_low >> 16 & 0xFF;
  const uint16_t offset = address_low & 0xFFFF;
  if (!is_sound_port(offset)) {
    cpu_write16(cpu, bank, offset, value);
    return true;
  }
  report_port_write("writew", offset, value, 4, cpu->master_clock);
  bridge_apu_flush(cpu);
  cpu_write16(cpu, bank, offset, value);
  sync_sound_unit_after_port_write();
  return true;
}

void sync_interp_to_cpu(const Interp816 *interp, CpuState *cpu) {
  cpu->A = interp->a;
  cpu->X = interp->x;
  cpu->Y = interp->y;
  cpu->S = interp->sp;
  cpu->D = interp->dp;
  cpu->DB = interp->db;
  cpu->PB = interp->k;
  cpu->c = interp->c;
  cpu->z = interp->z;
  cpu->v = interp->v;
  cpu->n = interp->n;
  cpu->i = interp->i;
  cpu->d = interp->d;
  cpu->m = interp->mf;
  cpu->x = interp->xf;
  cpu->e = interp->e;
  // Packed from the instance's flags: reading back the bytes just stored
  // would stall on them.
  cpu->P = cpu_pack_p(interp->c, interp->z, interp->i, interp->d, interp->xf, interp->mf, interp->v, interp->n);
}

// Without NOAPU, under the sound lock, it records the CPU clock as the last sync point. Unless the
// timeline form applies, it adds pending × kApuStepsPerFrame / kMasterClocksPerFrame to the sound
// debt and catches up, then syncs to the CPU and clears the pending time.
void bridge_apu_flush(CpuState *cpu) {
  InterpBridgeBusState &b = bus();
  if (switches().noapu) {
    b.apu_pending_master = 0;
    return;
  }
  // Nothing pending means no lock is taken.
  if (b.apu_pending_master == 0) return;
  RtlApuLock();
  g_apu_last_sync_master = cpu->master_clock;
  if (!timeline_flush_applies() && g_snes) {
    g_snes->apuCatchupDebt += static_cast<double>(b.apu_pending_master) * static_cast<double>(kApuStepsPerFrame) /
                              static_cast<double>(kMasterClocksPerFrame);
    snes_catchupApu(g_snes);
  }
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
  b.apu_pending_master = 0;
}

bool bridge_apu_flush_on_progress_in_timeline() { return !switches().noapu && !timeline_flush_applies(); }

void interp_bridge_reset_dynamic_cache() {
  InterpBridgeBusState &b = bus();
  for (BridgeDynamicValue &slot : b.bridge_dynamic_values) slot = BridgeDynamicValue{};
  g_interp_bridge_write_epoch = 0;
  s_interp_volatile_read_epoch = 0;
  b.interp_continuous_read_epoch = 0;
  b.interp_dynamic_progress_epoch = 0;
}

uint64_t interp_bridge_volatile_read_epoch() { return s_interp_volatile_read_epoch; }
void interp_bridge_set_volatile_read_epoch(uint64_t epoch) { s_interp_volatile_read_epoch = epoch; }

bool interp_bridge_noapu() { return switches().noapu; }

void interp_bridge_bus_reset() {
  g_interp_bridge_bus = InterpBridgeBusState{};
  g_interp_bridge_write_epoch = 0;
  s_interp_volatile_read_epoch = 0;
  g_interp_wlog_pc24 = 0;
  s_switches = BusSwitches{};
  s_port_diag = PortDiag{};
  s_runs_active = 0;
  g_interp_rom_page = InterpRomPage{};
}

// A nested begin raises the count and still forgets the page, so the inner run starts without one.
void interp_bridge_bus_run_begin() {
  ++s_runs_active;
  g_interp_rom_page = InterpRomPage{};
}

void interp_bridge_bus_run_end() {
  if (s_runs_active > 0) --s_runs_active;
  g_interp_rom_page = InterpRomPage{};
}
