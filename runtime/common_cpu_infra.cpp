/*
 * Routes each guest CPU byte and word access by 24-bit address to work RAM, the register space, a
 * coprocessor, battery RAM, open bus or the ROM image, in that order of precedence, and keeps the
 * CPU's open-bus byte as the last value driven. Word accesses take fast paths for work RAM and
 * registers, and split into two byte accesses where the second byte falls in another region, so
 * each half reaches its own owner. The paced entry points first add region access times to the
 * master clock. RomPtr and the indirect-pointer helpers hand out host pointers, falling back to
 * the start of the ROM and setting g_fail when an address has none. Writes feed two diagnostic
 * logs that read their environment variables on first use: a per-routine scope log bracketed by
 * wlog_scope_enter and wlog_scope_exit, and an address-range log that can end the process when a
 * watched work-RAM byte is written.
 */
#include "runtime/common_cpu_infra.h"

#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/cx4.h"
#include "platform/host_contract.h"
#include "platform/platform.h"
#include "base/util.h"
#include "runtime/interp816.h"
#include "runtime/recomp_hw.h"
#include "runtime/recomp_stack.h"

// Indexed directly by wram_offset results, which stay below 0x20000 for every address that reaches
// work RAM.
uint8_t g_ram[0x20000];
namespace {
// Stands in for the ROM until a cartridge is loaded, so ROM pointers are
// never null: a whole bank of zeros.
uint8_t s_zero_rom_page[0x10000];
}  // namespace
// Points at the zero page rather than null, so RomPtr always has a byte to return before a
// cartridge is loaded.
uint8_t *g_rom = s_zero_rom_page;
uint8_t *g_sram = nullptr;
// A null g_sram or a size of zero or less turns off every battery-RAM path in cpu_sram_offset; the
// offset mask there is size minus one, so a size that is not a power of two leaves some offsets
// unreachable.
int32_t g_sram_size = 0;
bool g_fail = false;
uint64_t g_main_cpu_cycles_estimate = 0;
uint64_t g_apu_pace_cycles_estimate = 0;
StageWindowStoreHook g_stage_window_store_hook = nullptr;
InterpRecentDumpHook g_interp_recent_dump_hook = nullptr;

namespace {

constexpr uint32_t kWramMask = 0x1FFFF;
// No real offset can take this value, since every work-RAM offset is below 0x20000.
constexpr uint32_t kNoWram = 0xFFFFFFFF;

// A switch that is on unless unset, empty or beginning with "0".
bool env_switch_on(const char *name) {
  const char *value = std::getenv(name);
  return value && value[0] && value[0] != '0';
}

// Bit 6 clear means banks $00-$3F and $80-$BF: the banks that carry the work-RAM mirror, the
// registers and the $6000-$7FFF window.
bool is_low_bank(uint8_t bank) { return !(bank & 0x40); }
bool is_register_space(uint8_t bank, uint16_t addr) { return is_low_bank(bank) && addr >= 0x2000 && addr < 0x6000; }
bool is_sound_port(uint16_t addr) { return addr >= 0x2140 && addr < 0x2180; }
bool is_cart_ram_window(uint16_t addr) { return addr >= 0x6000 && addr < 0x8000; }

// Null until a console exists; every decoder then treats the access as having no cartridge and
// skips all chip and open-bus cases.
Cart *bus_cart() { return g_snes ? g_snes->cart : nullptr; }

// Work-RAM offset of a guest address, or kNoWram.
uint32_t wram_offset(uint8_t bank, uint16_t addr) {
  // Example: $7F:1234 gives 0x11234 and $7E:1234 gives 0x01234.
  if (bank == 0x7E || bank == 0x7F) return static_cast<uint32_t>(bank - 0x7E) << 16 | addr;
  // The low mirror: $00:1234 and $80:1234 both give 0x1234, the same byte as $7E:1234.
  if (is_low_bank(bank) && addr < 0x2000) return addr;
  return kNoWram;
}

uint8_t *rom_fallback() { return g_rom ? g_rom : s_zero_rom_page; }

// ---- off-rails report -------------------------------------------------------

void report_off_rails(uint32_t addr24) {
  // Read once, at the first report; the print is skipped once g_fail is set, so only the first
  // off-rails address of a run is printed.
  static const bool s_print = env_switch_on("TARVIX_OFFRAILS_STDERR");
  if (!g_fail && s_print) {
    std::fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n", addr24,
                 g_cpu.PB, g_cpu.DB, g_cpu.S, g_last_recomp_func ? g_last_recomp_func : "<none>",
                 g_interp816_cur_pc);
  }
  g_fail = true;
}

// The cartridge's pointer for an address (Cx4 RAM first in its window), or null.
uint8_t *cart_memory_ptr(uint8_t bank, uint16_t addr) {
  Cart *cart = bus_cart();
  if (!cart) return nullptr;
  // Cx4 RAM is checked only in the low banks' $6000-$7FFF window; if cx4_ram_ptr yields null
  // there, the ROM map is used.
  if (cart->type == kCartCx4 && cart->cx4 && is_low_bank(bank) && is_cart_ram_window(addr)) {
    if (uint8_t *ram = cx4_ram_ptr(cart->cx4, addr)) return ram;
  }
  return cart_getRomPtr(cart, bank, addr);
}

// ---- write logs ------------------------------------------------------------

struct ScopeLog {
  // Set on the first call whatever the outcome, so the environment is read only once.
  bool initialised = false;
  FILE *file = nullptr;
  // How many scopes that wrote something may be logged before wlog_scope_available turns false; a
  // non-numeric TARVIX_WLOG_MAXCALLS gives 0 and so logs none.
  int max_calls = 3;
  // A routine name must start with this text to open a scope; an empty TARVIX_WLOG_FUNC_PREFIX
  // matches every name.
  char prefix[128] = "vram_payload_handler_M";
  // True between a successful wlog_scope_enter and wlog_scope_exit; log_bus_write writes to the
  // scope log only then.
  bool open = false;
  bool wrote = false;
  int written = 0;  // scopes that wrote something
  char name[80] = {};
  // Registers taken at scope entry, printed later in the CALL header.
  uint16_t A = 0, X = 0, Y = 0;
  uint8_t m = 0, x = 0, DB = 0, PB = 0;
};
ScopeLog s_scope;

void scope_log_init() {
  if (s_scope.initialised) return;
  s_scope.initialised = true;
  const char *path = std::getenv("TARVIX_WLOG");
  // With no path the file stays null, and wlog_scope_available never returns true.
  if (!path || !path[0]) return;
  s_scope.file = platform_open_output_file(path, "w");
  if (!s_scope.file) {
    std::fprintf(stderr, "[wlog] cannot open %s: %s\n", path, FileFailureText(path, platform_last_error()));
    return;
  }
  if (const char *max = std::getenv("TARVIX_WLOG_MAXCALLS"); max && max[0]) s_scope.max_calls = std::atoi(max);
  if (const char *prefix = std::getenv("TARVIX_WLOG_FUNC_PREFIX"); prefix) {
    std::snprintf(s_scope.prefix, sizeof s_scope.prefix, "%s", prefix);
  }
}

void scope_log_write(uint8_t bank, uint16_t addr, uint16_t value, int width) {
  // The CALL header is printed only at a scope's first write, so a scope that writes nothing
  // leaves no lines.
  if (!s_scope.wrote) {
    s_scope.wrote = true;
    std::fprintf(s_scope.file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", s_scope.written,
                 s_scope.name, s_scope.A, s_scope.X, s_scope.Y, s_scope.m, s_scope.x, s_scope.DB, s_scope.PB);
  }
  // The digit count is twice the width: a word write prints as "00:1234=ABCD w2".
  std::fprintf(s_scope.file, "%02X:%04X=%0*X w%d\n", bank, addr, width * 2, value, width);
}

// Read on the first write; Off costs the bus one test per write.
enum class LogSwitch : uint8_t { Unread, Off, On };

struct AddressLog {
  LogSwitch state = LogSwitch::Unread;
  FILE *file = nullptr;
  // An inclusive range of 16-bit addresses compared without the bank, so it matches the same
  // offsets in every bank.
  unsigned lo = 0, hi = 0;
  uint64_t cap = 2000000;
  uint64_t lines = 0;
  bool with_registers = false;
  // halt_addr is compared with work-RAM offsets, not bus addresses; the process exits when a byte
  // of at least halt_min is written there.
  bool halt = false;
  unsigned halt_addr = 0, halt_min = 0;
};
AddressLog s_addr_log;

void address_log_init() {
  if (s_addr_log.state != LogSwitch::Unread) return;
  // Off is set before parsing, so a bad setting leaves the log off and this function does nothing
  // on later calls.
  s_addr_log.state = LogSwitch::Off;
  const char *setting = std::getenv("TARVIX_WLOG_ADDR");
  if (!setting || !setting[0]) return;
  char path[512] = {};
  // Example: "1E00:1E7F:/tmp/w.log" gives lo 0x1E00, hi 0x1E7F and that path; the path may contain
  // colons.
  if (std::sscanf(setting, "%x:%x:%511[^\n]", &s_addr_log.lo, &s_addr_log.hi, path) != 3) {
    std::fprintf(stderr, "[wlog_addr] TARVIX_WLOG_ADDR is not lo:hi:path; ignored\n");
    return;
  }
  s_addr_log.file = platform_open_output_file(path, "w");
  if (!s_addr_log.file) {
    std::fprintf(stderr, "[wlog_addr] cannot open %s: %s\n", path, FileFailureText(path, platform_last_error()));
    return;
  }
  // Unbuffered, so each line is in the file as soon as it is printed.
  std::setvbuf(s_addr_log.file, nullptr, _IONBF, 0);
  if (const char *cap = std::getenv("TARVIX_WLOG_ADDR_CAP"); cap && cap[0]) s_addr_log.cap = std::strtoull(cap, nullptr, 0);
  s_addr_log.with_registers = env_switch_on("TARVIX_WLOG_STATE");
  if (const char *halt = std::getenv("TARVIX_WLOG_ADDR_HALT"); halt && halt[0]) {
    // A malformed halt setting leaves halting off while the log itself stays on.
    s_addr_log.halt = std::sscanf(halt, "%x:%x", &s_addr_log.halt_addr, &s_addr_log.halt_min) == 2;
  }
  s_addr_log.state = LogSwitch::On;
}

// Direct-page fields of the state suffix, read through the bus as the game
// would read them; the suffix puts the open-bus byte back afterwards.
uint16_t dp_word(uint16_t offset) { return cpu_read16(&g_cpu, 0, static_cast<uint16_t>(g_cpu.D + offset)); }
uint8_t dp_byte(uint16_t offset) { return cpu_read8(&g_cpu, 0, static_cast<uint16_t>(g_cpu.D + offset)); }

void address_log_state_suffix() {
  // Saved because each dp_byte and dp_word read goes through bus_read8, which replaces open_bus;
  // without the restore, logging would change what later undriven reads return.
  const uint8_t open_bus = g_cpu.open_bus;
  std::fprintf(s_addr_log.file, " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X", g_cpu.A, g_cpu.X,
               g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.m, g_cpu.x, g_interp816_cur_pc);
  // p34 prints the byte at +$36 and then the word at +$34, so it reads as one 24-bit value.
  std::fprintf(s_addr_log.file,
               " p34=%02X%04X p38=%04X p3C=%04X p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X "
               "p54=%04X p56=%02X p57=%02X",
               dp_byte(0x36), dp_word(0x34), dp_word(0x38), dp_word(0x3C), dp_word(0x3E), dp_byte(0x42),
               dp_byte(0x46), dp_byte(0x4A), dp_byte(0x4E), dp_byte(0x52), dp_byte(0x53), dp_word(0x54),
               dp_byte(0x56), dp_byte(0x57));
  g_cpu.open_bus = open_bus;
}

// Exits with status 42 after the recent-step dump (when a hook is installed) and a flush of every
// output stream, so nothing printed is lost.
[[noreturn]] void address_log_halt(uint8_t value, uint32_t offset) {
  std::fprintf(stderr, "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for post-mortem\n",
               value, static_cast<unsigned long>(offset), static_cast<int>(snes_frame_counter),
               g_last_recomp_func ? g_last_recomp_func : "?", g_interp816_cur_pc);
  if (g_interp_recent_dump_hook) g_interp_recent_dump_hook(512, stderr);
  std::fflush(nullptr);
  std::exit(42);
}

void address_log_check_halt(uint32_t offset, uint8_t value) {
  if (s_addr_log.halt && offset == s_addr_log.halt_addr && value >= s_addr_log.halt_min) address_log_halt(value, offset);
}

// One write of width 1 or 2 at bank:addr; wram is its work-RAM offset or
// kNoWram; via is the console's tag or null.
void address_log_write(uint8_t bank, uint16_t addr, uint16_t value, int width, uint32_t wram, const char *via) {
  address_log_init();
  // Returns without logging unless the log is on, addr is in range and the line cap has not been
  // reached.
  if (s_addr_log.state != LogSwitch::On || addr < s_addr_log.lo || addr > s_addr_log.hi || s_addr_log.lines >= s_addr_log.cap) return;
  s_addr_log.lines++;
  std::fprintf(s_addr_log.file, "f%-6d %02X:%04X=%0*X w%d %s%s%s", static_cast<int>(snes_frame_counter), bank, addr,
               width * 2, value, width, g_last_recomp_func ? g_last_recomp_func : "?", via ? " via=" : "",
               via ? via : "");
  if (s_addr_log.with_registers) address_log_state_suffix();
  std::fputc('\n', s_addr_log.file);
  // Only work-RAM writes can halt; register and cartridge writes are logged but never stop the
  // run.
  if (wram == kNoWram) return;
  address_log_check_halt(wram, value & 0xFF);
  if (width != 2) return;
  // The high byte of a word at the mirror's end lands in a register, not work RAM.
  const uint32_t wram_high = wram_offset(bank, static_cast<uint16_t>(addr + 1));
  // Example: a word at $00:1FFF puts its high byte at $00:2000, which gives kNoWram and is not
  // checked; at $7E:FFFF the address wraps to $7E:0000, offset 0.
  if (wram_high != kNoWram) address_log_check_halt(wram_high, value >> 8);
}

void log_bus_write(uint8_t bank, uint16_t addr, uint16_t value, int width) {
  if (s_scope.open) scope_log_write(bank, addr, value, width);
  // Unread also passes, so the first write runs address_log_init; after that, Off costs one
  // comparison per write.
  if (s_addr_log.state != LogSwitch::Off) address_log_write(bank, addr, value, width, wram_offset(bank, addr), nullptr);
}

// ---- work RAM --------------------------------------------------------------

void notify_stage_window_byte(uint8_t bank, uint32_t offset) {
  // Watches work-RAM offsets $1E72-$1E79 when they are reached through bank $7E or the low mirror.
  if (!g_stage_window_store_hook || bank == 0x7F) return;
  if (offset >= 0x1E72 && offset <= 0x1E79) g_stage_window_store_hook(offset, g_interp816_cur_pc);
}

void notify_stage_window_word(uint8_t bank, uint32_t start) {
  if (!g_stage_window_store_hook || bank == 0x7F) return;
  if (start < 0x1E71 || start > 0x1E79) return;
  // A word starting at $1E74 or $1E78 is reported at its high byte ($1E75, $1E79); any other start
  // from $1E71 to $1E79 is reported at itself, so $1E71 is reported here though the byte hook
  // skips it.
  const uint32_t reported = start == 0x1E74 || start == 0x1E78 ? start + 1 : start;
  g_stage_window_store_hook(reported, g_interp816_cur_pc);
}

void store_wram_byte(uint8_t bank, uint32_t offset, uint8_t value) {
  // Taken before the store, so the debug hook receives both the old and the new value.
  const uint8_t old = g_ram[offset];
  g_ram[offset] = value;
  notify_stage_window_byte(bank, offset);
  debug_on_wram_write_byte(offset, old, value);
}

// ---- byte decoding ---------------------------------------------------------

// The chip answers the whole bus (SuperFX, SA-1) or its $6000-$7FFF window.
bool chip_owns(const Cart *cart, uint8_t bank, uint16_t addr) {
  switch (cart->type) {
    case kCartSuperFx:
    case kCartSa1:
      return true;
    case kCartCx4:
      // Its window, and the vectors it supplies while it holds the bus.
      return (is_low_bank(bank) && is_cart_ram_window(addr)) || ((bank & 0x7F) == 0 && addr >= 0xFFC0);
    // Banks with bits 5 and 6 clear, $00-$1F and $80-$9F.
    case kCartDsp1:
    case kCartDsp1Hirom:
      return (bank & 0x60) == 0 && is_cart_ram_window(addr);
    case kCartSdd1:
      // A decompression stream may answer before the bank map.
      return cart->sdd1 && bank >= 0xC0 && addr >= 0x8000;
    default:
      return false;
  }
}

// Low-mapped boards, and high-mapped ones without battery RAM, leave
// $6000-$7FFF of the low banks undriven.
bool reads_open_bus(const Cart *cart, uint8_t bank, uint16_t addr) {
  if (!is_low_bank(bank) || !is_cart_ram_window(addr)) return false;
  return cart->type == kCartLorom || (cart->type == kCartHirom && !cart->ram);
}

void note_register_access(uint16_t addr) {
  // A fixed 256 per register access, whatever the register.
  g_main_cpu_cycles_estimate += 256;
  if (is_sound_port(addr)) g_apu_pace_cycles_estimate += 256;
}

uint8_t cart_space_read8(CpuState *cpu, Cart *cart, uint8_t bank, uint16_t addr) {
  // A chip that owns the address wins over battery RAM, which wins over open bus; so a HiROM board
  // with RAM never returns open bus in its window.
  if (cart && chip_owns(cart, bank, addr)) return cart_read(cart, bank, addr);
  const int32_t sram = cpu_sram_offset(bank, addr);
  if (sram >= 0) return g_sram[sram];
  if (cart && reads_open_bus(cart, bank, addr)) return cpu->open_bus;
  // Anything left is ROM; RomPtr never returns null, so an unmapped address yields the fallback
  // byte and sets g_fail.
  return *RomPtr(static_cast<uint32_t>(bank) << 16 | addr);
}

// Steps 1-8 of the byte decoder; the caller keeps the open-bus byte.
uint8_t decode_read8(CpuState *cpu, uint8_t bank, uint16_t addr) {
  Cart *cart = bus_cart();
  // The cartridge is told of every address the CPU drives, including work-RAM and register
  // accesses.
  if (cart) cart_note_cpu_bus(cart, bank, addr);
  const uint32_t wram = wram_offset(bank, addr);
  if (wram != kNoWram) return g_ram[wram];
  if (is_register_space(bank, addr)) {
    note_register_access(addr);
    // Receives the current open-bus byte; bus_read8 replaces it only after this read returns.
    return ReadRegOpenBus(addr, cpu->open_bus);
  }
  return cart_space_read8(cpu, cart, bank, addr);
}

void decode_write8(uint8_t bank, uint16_t addr, uint8_t value) {
  Cart *cart = bus_cart();
  if (cart) cart_note_cpu_bus(cart, bank, addr);
  const uint32_t wram = wram_offset(bank, addr);
  if (wram != kNoWram) {
    store_wram_byte(bank, wram, value);
    return;
  }
  if (is_register_space(bank, addr)) {
    note_register_access(addr);
    WriteReg(addr, value);
    return;
  }
  if (cart && chip_owns(cart, bank, addr)) {
    cart_write(cart, bank, addr, value);
    return;
  }
  const int32_t sram = cpu_sram_offset(bank, addr);
  // Writes that reach neither battery RAM nor a chip, such as writes to ROM or open-bus addresses,
  // are dropped.
  if (sram >= 0) g_sram[sram] = value;
}

uint8_t bus_read8(CpuState *cpu, uint8_t bank, uint16_t addr) {
  const uint8_t value = decode_read8(cpu, bank, addr);
  // Every byte read becomes the next open-bus value, including a value that was itself open bus.
  cpu->open_bus = value;
  return value;
}

// ---- word decoding ---------------------------------------------------------

uint16_t word(uint8_t lo, uint8_t hi) { return static_cast<uint16_t>(lo | hi << 8); }

// The last byte of the ROM image (or of the zero page standing in for it).
bool is_last_rom_byte(const uint8_t *p) {
  const Cart *cart = bus_cart();
  // True only for the last byte of a loaded image or of the fallback page; any other pointer is
  // taken to have a following byte in the same buffer.
  if (cart && cart->romSize && p == cart->rom + cart->romSize - 1) return true;
  return p == s_zero_rom_page + sizeof s_zero_rom_page - 1;
}

// The ROM word at addr: the high byte comes from the next address in the
// bank when the low byte is the image's last, so nothing reads past it.
uint16_t rom_word(uint8_t bank, uint16_t addr) {
  const uint8_t *lo = RomPtr(static_cast<uint32_t>(bank) << 16 | addr);
  if (!is_last_rom_byte(lo)) return word(lo[0], lo[1]);
  // The bank offset wraps: a word whose low byte is the image's last byte, read at $C0:FFFF, takes
  // its high byte from $C0:0000.
  const uint16_t next = static_cast<uint16_t>(addr + 1);
  return word(lo[0], *RomPtr(static_cast<uint32_t>(bank) << 16 | next));
}

uint16_t cart_space_read16(CpuState *cpu, Cart *cart, uint8_t bank, uint16_t addr) {
  const uint16_t next = static_cast<uint16_t>(addr + 1);
  if (cart && chip_owns(cart, bank, addr)) {
    const uint8_t lo = cart_read(cart, bank, addr);
    // When the chip owns only the low byte, the high byte goes through the full decoder with
    // open_bus already holding the low byte, as two reads in turn would leave it.
    if (chip_owns(cart, bank, next)) return word(lo, cart_read(cart, bank, next));
    cpu->open_bus = lo;
    return word(lo, bus_read8(cpu, bank, next));
  }
  const int32_t sram = cpu_sram_offset(bank, addr);
  if (sram >= 0) {
    const uint8_t lo = g_sram[sram];
    const int32_t sram_hi = cpu_sram_offset(bank, next);
    if (sram_hi >= 0) return word(lo, g_sram[sram_hi]);
    cpu->open_bus = lo;
    return word(lo, bus_read8(cpu, bank, next));
  }
  // A LoROM board's undriven window: two byte reads, so both halves return the open-bus byte that
  // the previous read left.
  if (cart && cart->type == kCartLorom && is_low_bank(bank) && is_cart_ram_window(addr)) {
    const uint8_t lo = bus_read8(cpu, bank, addr);
    return word(lo, bus_read8(cpu, bank, next));
  }
  return rom_word(bank, addr);
}

uint16_t register_read16(CpuState *cpu, uint16_t addr) {
  note_register_access(addr);
  // Sound ports are read as one word; other registers are read byte by byte, with the low byte
  // serving as open bus for the high byte.
  if (is_sound_port(addr)) return ReadRegWord(addr);
  const uint8_t lo = ReadRegOpenBus(addr, cpu->open_bus);
  cpu->open_bus = lo;
  return word(lo, ReadRegOpenBus(static_cast<uint16_t>(addr + 1), lo));
}

void store_wram_word(uint8_t bank, uint32_t offset, uint16_t value) {
  // cpu_write16 splits the $FFFF and $1FFF ends, so offset + 1 stays inside g_ram for every offset
  // this function receives.
  const uint16_t old = word(g_ram[offset], g_ram[offset + 1]);
  g_ram[offset] = value & 0xFF;
  g_ram[offset + 1] = value >> 8;
  notify_stage_window_word(bank, offset);
  debug_on_wram_write_word(offset, old, value);
}

void cart_space_write16(Cart *cart, uint8_t bank, uint16_t addr, uint16_t value) {
  const uint16_t next = static_cast<uint16_t>(addr + 1);
  const uint8_t lo = value & 0xFF, hi = value >> 8;
  if (cart && chip_owns(cart, bank, addr)) {
    cart_write(cart, bank, addr, lo);
    if (chip_owns(cart, bank, next)) cart_write(cart, bank, next, hi);
    else decode_write8(bank, next, hi);
    return;
  }
  const int32_t sram = cpu_sram_offset(bank, addr);
  // If the low byte has no battery RAM here, neither byte is written.
  if (sram < 0) return;
  g_sram[sram] = lo;
  const int32_t sram_hi = cpu_sram_offset(bank, next);
  if (sram_hi >= 0) g_sram[sram_hi] = hi;
  else decode_write8(bank, next, hi);
}

// ---- pacing ----------------------------------------------------------------

void charge_access(CpuState *cpu, const char *kind, uint8_t bank, uint16_t addr, int width) {
  static const bool s_pacelog = env_switch_on("TARVIX_PACELOG");
  const uint32_t addr24 = static_cast<uint32_t>(bank) << 16 | addr;
  // Example: $80:8000 with FastROM on costs 6 clocks per byte and 12 per word; with it off, 8 and
  // 16.
  uint32_t clocks = cpu_region_speed(addr24);
  // The second byte is priced at addr+1 in the same bank, so a word straddling a region edge pays
  // each side's speed.
  if (width == 2) clocks += cpu_region_speed(static_cast<uint32_t>(bank) << 16 | static_cast<uint16_t>(addr + 1));
  cpu->master_clock += clocks;
  if (s_pacelog) {
    std::fprintf(stderr, "[pace] f=%d %s b=$%02X a=$%04X sp=%u\n", static_cast<int>(snes_frame_counter), kind, bank,
                 addr, clocks);
  }
}

}  // namespace

// ---- public interface ------------------------------------------------------

void cpu_set_stage_window_store_hook(StageWindowStoreHook fn) { g_stage_window_store_hook = fn; }

uint8_t cpu_read8(CpuState *cpu, uint8_t bank, uint16_t addr) { return bus_read8(cpu, bank, addr); }

uint16_t cpu_read16(CpuState *cpu, uint8_t bank, uint16_t addr) {
  Cart *cart = bus_cart();
  if (cart) cart_note_cpu_bus(cart, bank, addr);
  const uint16_t next = static_cast<uint16_t>(addr + 1);
  uint16_t value;
  if (bank == 0x7E || bank == 0x7F) {
    const uint32_t base = static_cast<uint32_t>(bank - 0x7E) << 16;
    // $7E:FFFF wraps inside the bank: its high byte comes from $7E:0000, not $7F:0000.
    value = word(g_ram[base | addr], g_ram[base | next]);
  } else if (is_low_bank(bank) && addr < 0x2000) {
    // A word at $1FFF ends the mirror; its high byte comes from register $2000 through the full
    // decoder, and the early return leaves open_bus as that read set it.
    if (addr == 0x1FFF) {
      cpu->open_bus = g_ram[addr];
      return word(g_ram[addr], bus_read8(cpu, bank, 0x2000));
    }
    value = word(g_ram[addr], g_ram[next]);
  } else if (is_register_space(bank, addr)) {
    value = register_read16(cpu, addr);
  } else {
    value = cart_space_read16(cpu, cart, bank, addr);
  }
  // Open bus ends as the high byte, the last byte driven.
  cpu->open_bus = value >> 8;
  return value;
}

void cpu_write8(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  // Set before decoding, so a written byte is itself the next open-bus value.
  cpu->open_bus = value;
  decode_write8(bank, addr, value);
  log_bus_write(bank, addr, value, 1);
}

void cpu_write8_wram(CpuState *cpu, uint8_t bank, uint16_t addr, uint32_t wram_offset, uint8_t value) {
  cpu->open_bus = value;
  // The cartridge is still told of the address, as decode_write8 would do.
  if (Cart *cart = bus_cart()) cart_note_cpu_bus(cart, bank, addr);
  store_wram_byte(bank, wram_offset, value);
  log_bus_write(bank, addr, value, 1);
}

void cpu_write16(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  // The low byte is driven first, the high byte last.
  cpu->open_bus = value >> 8;
  Cart *cart = bus_cart();
  if (cart) cart_note_cpu_bus(cart, bank, addr);
  const uint8_t lo = value & 0xFF, hi = value >> 8;
  if (bank == 0x7E || bank == 0x7F) {
    const uint32_t base = static_cast<uint32_t>(bank - 0x7E) << 16;
    // The low byte goes at the bank's end and the high byte at offset 0 of the same bank, matching
    // cpu_read16's wrap.
    if (addr == 0xFFFF) {
      store_wram_byte(bank, base | addr, lo);
      store_wram_byte(bank, base, hi);
    } else {
      store_wram_word(bank, base | addr, value);
    }
  } else if (is_low_bank(bank) && addr < 0x2000) {
    // The high byte of a word at $1FFF lands in register $2000 through the full decoder.
    if (addr == 0x1FFF) {
      store_wram_byte(bank, addr, lo);
      decode_write8(bank, 0x2000, hi);
    } else {
      store_wram_word(bank, addr, value);
    }
  } else if (is_register_space(bank, addr)) {
    note_register_access(addr);
    WriteRegWord(addr, value);
  } else {
    cart_space_write16(cart, bank, addr, value);
  }
  // One log line of width 2 for the whole word, whichever path it took.
  log_bus_write(bank, addr, value, 2);
}

uint8_t cpu_read8_paced(CpuState *cpu, uint8_t bank, uint16_t addr) {
  // The clock is charged first and the access then runs unchanged; the four paced functions differ
  // only in width and log tag.
  charge_access(cpu, "r8", bank, addr, 1);
  return cpu_read8(cpu, bank, addr);
}

uint16_t cpu_read16_paced(CpuState *cpu, uint8_t bank, uint16_t addr) {
  charge_access(cpu, "r16", bank, addr, 2);
  return cpu_read16(cpu, bank, addr);
}

void cpu_write8_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  charge_access(cpu, "w8", bank, addr, 1);
  cpu_write8(cpu, bank, addr, value);
}

void cpu_write16_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  charge_access(cpu, "w16", bank, addr, 2);
  cpu_write16(cpu, bank, addr, value);
}

int32_t cpu_sram_offset(uint8_t bank, uint16_t addr) {
  const Cart *cart = bus_cart();
  if (!cart || !g_sram || g_sram_size <= 0) return -1;
  const uint32_t mask = static_cast<uint32_t>(g_sram_size) - 1;
  switch (cart->type) {
    case kCartLorom:
      // Banks $70-$7D and $F0-$FD below $8000, 32 KiB per bank. Example: $71:0010 with 8 KiB of
      // RAM gives (0x8000 + 0x10) & 0x1FFF = 0x10.
      if ((bank & 0x7F) >= 0x70 && (bank & 0x7F) <= 0x7D && addr < 0x8000)
        return static_cast<int32_t>(((bank & 0x0Fu) * 0x8000 + addr) & mask);
      return -1;
    case kCartHirom:
      // Any low bank, 8 KiB per bank. Example: $21:6005 with 32 KiB gives (0x42000 + 5) & 0x7FFF =
      // 0x2005.
      if (is_low_bank(bank) && is_cart_ram_window(addr))
        return static_cast<int32_t>(((bank & 0x3Fu) * 0x2000 + (addr & 0x1FFFu)) & mask);
      return -1;
    case kCartDsp1:
    case kCartDsp1Hirom:
      // Banks $20-$3F and $A0-$BF; every bank maps to the same 8 KiB.
      if (is_cart_ram_window(addr) && (bank & 0x60) == 0x20) return static_cast<int32_t>((addr & 0x1FFFu) & mask);
      return -1;
    default:
      return -1;
  }
}

uint8_t *RomPtr(uint32_t addr24) {
  const uint8_t bank = addr24 >> 16 & 0xFF;
  const uint16_t addr = addr24 & 0xFFFF;
  uint8_t *p = cart_memory_ptr(bank, addr);
  // Work-RAM banks are flagged even when the cartridge returns a pointer, and that pointer is
  // still returned.
  if (bank == 0x7E || bank == 0x7F || !p) report_off_rails(addr24 & 0xFFFFFF);
  return p ? p : rom_fallback();
}

uint8_t *SnesRomPtr(uint32_t addr24) { return RomPtr(addr24); }

namespace {
// Work RAM for banks $7E/$7F and the low mirror of banks with bit 6 clear;
// everything else through the cartridge's ROM map.
uint8_t *indirect_target_ptr(uint32_t target) {
  const uint8_t bank = target >> 16 & 0xFF;
  const uint16_t addr = target & 0xFFFF;
  // Example: $7F:0010 gives g_ram[0x10010].
  if (bank == 0x7E || bank == 0x7F) return &g_ram[target & kWramMask];
  if (is_low_bank(bank) && addr < 0x2000) return &g_ram[addr & 0x1FFF];
  return RomPtr(target);
}
}  // namespace

uint8_t *IndirPtr_Slow(const uint8_t *pointer, uint16_t offset) {
  // Three little-endian bytes: 34 12 7E give $7E:1234.
  const uint32_t base = static_cast<uint32_t>(pointer[2]) << 16 | word(pointer[0], pointer[1]);
  // The offset carries into the bank and the sum wraps at 24 bits: $7E:FFF0 + $20 gives $7F:0010.
  return indirect_target_ptr((base + offset) & 0xFFFFFF);
}

uint8_t *IndirPtrDB(uint8_t dp, uint16_t offset) {
  // The data bank comes from the console's CPU, not g_cpu, and is 0 before a console exists.
  const uint8_t db = g_snes && g_snes->cpu ? g_snes->cpu->db : 0;
  // The pointer is read from work-RAM offsets dp and dp+1, without adding the direct-page
  // register; dp is at most $FF, so both reads stay inside g_ram.
  const uint32_t base = static_cast<uint32_t>(db) << 16 | word(g_ram[dp], g_ram[dp + 1]);
  return indirect_target_ptr((base + offset) & 0xFFFFFF);
}

void MemCpy(void *dst, const void *src, int len) {
  // A length of zero or less copies nothing.
  if (len > 0) std::memcpy(dst, src, static_cast<size_t>(len));
}

bool wlog_scope_available() {
  scope_log_init();
  // Also false while a scope is open, so scopes never nest.
  return s_scope.file && !s_scope.open && s_scope.written < s_scope.max_calls;
}

bool wlog_scope_enter(const char *name) {
  if (!name || !wlog_scope_available()) return false;
  // Compares only the prefix's length, so the name needs only to start with the prefix.
  if (std::strncmp(name, s_scope.prefix, std::strlen(s_scope.prefix)) != 0) return false;
  s_scope.open = true;
  s_scope.wrote = false;
  std::snprintf(s_scope.name, sizeof s_scope.name, "%s", name);
  s_scope.A = g_cpu.A;
  s_scope.X = g_cpu.X;
  s_scope.Y = g_cpu.Y;
  s_scope.m = g_cpu.m;
  s_scope.x = g_cpu.x;
  s_scope.DB = g_cpu.DB;
  s_scope.PB = g_cpu.PB;
  return true;
}

void wlog_scope_exit() {
  if (!s_scope.open) return;
  s_scope.open = false;
  // A scope without writes closes silently and is not counted, so it does not use up max_calls.
  if (!s_scope.wrote) return;
  std::fprintf(s_scope.file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", s_scope.written, g_cpu.A, g_cpu.X,
               g_cpu.Y, g_cpu.m, g_cpu.x, g_cpu.DB);
  s_scope.written++;
  // Flushed after each counted scope, so the file is complete up to the last closed scope.
  std::fflush(s_scope.file);
}

void wlog_addr_note_direct(uint32_t wram_offset, uint8_t value, const char *via) {
  // Masked to 17 bits first; 0x11E72 becomes bank $7F, address $1E72.
  wram_offset &= kWramMask;
  const uint8_t bank = static_cast<uint8_t>(0x7E + (wram_offset >> 16));
  // Goes straight to the address log, bypassing the bus and the scope log; the work-RAM offset is
  // passed through so a halt can still trigger.
  address_log_write(bank, wram_offset & 0xFFFF, value, 1, wram_offset, via);
}
