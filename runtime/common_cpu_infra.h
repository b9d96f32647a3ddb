// The guest memory bus of translated code and the interpreter bridge: decodes
// a 24-bit guest address into work RAM, the register space, battery RAM, the
// coprocessor windows and the ROM image, keeps the open-bus byte, hands out
// direct host pointers and carries the diagnostic write logs.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/cpu_state.h"
#include "runtime/recomp_hw.h"

// 128 KiB of work RAM: offset 0 is $7E:0000, $10000 is $7F:0000; the low
// 8 KiB are mirrored into banks $00-$3F and $80-$BF.
extern uint8_t g_ram[0x20000];
// The ROM image; a static zero page until a cartridge is loaded.
extern uint8_t *g_rom;
// Battery RAM as the cartridge reports it after loading.
extern uint8_t *g_sram;
extern int32_t g_sram_size;
// Set at the first address that fell back to the start of the ROM; silences
// the off-rails report from then on.
extern bool g_fail;
// Grow by 256 per register-space access (and per sound-port access); read
// by the sound catch-up.
extern uint64_t g_main_cpu_cycles_estimate;
extern uint64_t g_apu_pace_cycles_estimate;

using StageWindowStoreHook = void (*)(uint32_t address, uint32_t interp_pc);
extern StageWindowStoreHook g_stage_window_store_hook;
void cpu_set_stage_window_store_hook(StageWindowStoreHook fn);

// Prints the interpreter's recent steps before the write log halts the
// process (installed by the interpreter bridge).
using InterpRecentDumpHook = void (*)(int steps, FILE *out);
extern InterpRecentDumpHook g_interp_recent_dump_hook;

uint8_t cpu_read8(CpuState *cpu, uint8_t bank, uint16_t addr);
uint16_t cpu_read16(CpuState *cpu, uint8_t bank, uint16_t addr);
void cpu_write8(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value);
// cpu_write8 of an address the caller knows to be work RAM at wram_offset,
// without decoding it again.
void cpu_write8_wram(CpuState *cpu, uint8_t bank, uint16_t addr, uint32_t wram_offset, uint8_t value);

// The same, first adding the access time to the master clock.
uint8_t cpu_read8_paced(CpuState *cpu, uint8_t bank, uint16_t addr);
uint16_t cpu_read16_paced(CpuState *cpu, uint8_t bank, uint16_t addr);
void cpu_write8_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value);

// Master clocks one byte access takes, by FastROM setting, bank quarter
// (bank >> 6) and 512-byte block of the offset: every region edge lies on a
// block edge.
struct CpuRegionSpeeds {
  uint8_t clocks[2][4][128];
};
constexpr CpuRegionSpeeds cpu_region_speeds() {
  CpuRegionSpeeds t{};
  for (uint32_t fast = 0; fast < 2; ++fast) {
    const uint8_t rom = fast ? 6 : 8;
    for (uint32_t quarter = 0; quarter < 4; ++quarter) {
      for (uint32_t block = 0; block < 128; ++block) {
        const uint32_t addr = block << 9;
        uint8_t clocks = 8;
        if (quarter == 3) {
          clocks = rom;
        } else if (quarter != 1) {
          if (addr >= 0x8000) clocks = quarter == 2 ? rom : 8;
          else if (addr >= 0x2000 && addr < 0x4000) clocks = 6;
          else if (addr >= 0x4000 && addr < 0x4200) clocks = 12;
          else if (addr >= 0x4200 && addr < 0x6000) clocks = 6;
        }
        t.clocks[fast][quarter][block] = clocks;
      }
    }
  }
  return t;
}
inline constexpr CpuRegionSpeeds kCpuRegionSpeeds = cpu_region_speeds();

// Master clocks one byte access at addr24 takes: 6, 8 or 12. Inline: the
// interpreter bridge charges every guest access with it.
inline uint32_t cpu_region_speed(uint32_t addr24) {
  return kCpuRegionSpeeds.clocks[g_memsel != 0][addr24 >> 22 & 3][addr24 >> 9 & 127];
}
// Battery-RAM offset of a guest address under the cartridge's map, or -1.
int32_t cpu_sram_offset(uint8_t bank, uint16_t addr);

// Host pointer to the ROM (or Cx4 RAM) byte at a guest address; never null,
// never into work RAM: unmapped addresses fall back to the start of the ROM.
uint8_t *RomPtr(uint32_t addr24);
uint8_t *SnesRomPtr(uint32_t addr24);
// The host pointer of a 24-bit little-endian guest pointer plus offset.
uint8_t *IndirPtr_Slow(const uint8_t *pointer, uint16_t offset);
// The same for a 16-bit pointer at direct-page byte dp, in the data bank.
uint8_t *IndirPtrDB(uint8_t dp, uint16_t offset);
void MemCpy(void *dst, const void *src, int len);

// Scope write log (TARVIX_WLOG): the writes made while one named translated
// routine runs. enter returns true when it opened a scope.
bool wlog_scope_available();
bool wlog_scope_enter(const char *name);
void wlog_scope_exit();
// Address write log (TARVIX_WLOG_ADDR): a work-RAM byte written by the
// console model, with the console's tag.
void wlog_addr_note_direct(uint32_t wram_offset, uint8_t value, const char *via);
