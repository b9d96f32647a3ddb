// The built-in 65816 interpreter: a self-contained processor model whose every
// bus access leaves through the owner's callbacks. One call of
// interp816_runOpcode executes one step (an instruction or an interrupt entry)
// and returns the processor cycles it cost; the owner decides what the bus is
// and how cycles become time.
#pragma once

#include <cstdint>

struct SaveLoadStream;

using Interp816ReadFn = uint8_t (*)(void *ctx, uint32_t address);
using Interp816WriteFn = void (*)(void *ctx, uint32_t address, uint8_t value);
// One 16-bit bus transaction whose bytes sit at two addresses the interpreter
// computed with its own wrap rules. Returning false makes the interpreter fall
// back to byte accesses.
using Interp816ReadWordFn = bool (*)(void *ctx, uint32_t address_low, uint32_t address_high, uint16_t *value);
// high_first is true for the write-back of a read-modify-write instruction.
using Interp816WriteWordFn = bool (*)(void *ctx, uint32_t address_low, uint32_t address_high, uint16_t value,
                                      bool high_first);

// Owners read and write the fields directly. Every flag byte holds 0 or 1.
struct Interp816 {
  void *ctx;
  Interp816ReadFn read;
  Interp816WriteFn write;
  Interp816ReadWordFn read_word;    // may be null
  Interp816WriteWordFn write_word;  // may be null
  uint16_t a;                       // while mf = 1 only the low byte takes part
  uint16_t x;                       // high byte 0 while xf = 1
  uint16_t y;                       // high byte 0 while xf = 1
  uint16_t sp;
  uint16_t pc;  // within bank k
  uint16_t dp;
  uint8_t k;
  uint8_t db;
  uint8_t c, z, v, n, i, d;
  uint8_t xf;  // 1 = 8-bit index registers
  uint8_t mf;  // 1 = 8-bit accumulator and memory
  uint8_t e;
  // The next four stay side by side (the step tests them as one word).
  uint8_t irq_wanted;  // level: cleared only when the interrupt is taken
  uint8_t nmi_wanted;
  uint8_t waiting;  // WAI: asleep until an interrupt is requested
  uint8_t stopped;  // STP: does nothing until an owner clears it or resets
  uint8_t brk_hook_enabled;
  uint8_t cycles_used;  // cost of the step in progress
};

// Size of the register block interp816_saveload transfers.
constexpr int kInterp816SaveBlockSize = 28;

// 24-bit address of the instruction most recently fetched by any instance.
extern uint32_t g_interp816_cur_pc;

// Allocates a zeroed instance with the BRK report on; null when allocation
// fails. The owner resets it (or loads its registers) before the first step.
Interp816 *interp816_init(void *ctx, Interp816ReadFn read, Interp816WriteFn write);
void interp816_free(Interp816 *cpu);
// Power-on state: emulation mode, pc from the reset vector at $00:FFFC.
void interp816_reset(Interp816 *cpu);
void interp816_set_brk_hook_enabled(Interp816 *cpu, bool enabled);
// The BRK report's per-process count back to none (tests).
void interp816_brk_reports_reset();

// Executes one step and returns its cycle count (never less than 1).
int interp816_runOpcode(Interp816 *cpu);

// Saves or loads the 28-byte register block; the stream decides which.
void interp816_saveload(Interp816 *cpu, SaveLoadStream *stream);

// The packed status byte, bit 7 to 0: n v mf xf d i z c.
uint8_t interp816_getFlags(const Interp816 *cpu);
// Loads the eight flags and applies the width rules of emulation mode and of
// 8-bit index registers; the accumulator never changes.
void interp816_setFlags(Interp816 *cpu, uint8_t flags);

// Process-wide counters over every instance.
uint64_t interp816_insns_total();
uint64_t interp816_cycles_total();
uint64_t interp816_page_insns(uint32_t page);
uint64_t interp816_page_cycles(uint32_t page);
uint32_t interp816_page_count();

// Diagnostic reports on standard error; each clears what it printed.
void interp816_perf_dump();
void interp816_opcode_hist_dump();

// Nanoseconds of the host's performance counter, 0 when it is unavailable.
uint64_t tarvix_host_now_ns();
