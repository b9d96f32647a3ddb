// The free-slot search over a full small-object pool: the translated routine
// against the same guest code run by the interpreter through the bridge.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "game/game_routines.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_run.h"
#include "runtime/recomp_stack.h"

namespace {

// The stack pointer each call starts from; `push_call` puts three return bytes below it, so the
// interpreted run is handed `kEntryS - 3` ($01ED), and `check_full` expects the RTL to bring S
// back to $01F0.
constexpr uint16_t kEntryS = 0x01F0;

// REP #$31 / LDX #$1080 / LDA $0000,X / BEQ / TXA / ADC #$20 / TAX /
// CPX #$1680 / BCC / SEP #$20 / LDA #1 / RTL, and the found exit at $07E7.
const uint8_t kSearchCode[] = {0xC2, 0x31, 0xA2, 0x80, 0x10, 0xBD, 0x00, 0x00, 0xF0, 0x28, 0x8A, 0x69, 0x20,
                               0x00, 0xAA, 0xE0, 0x80, 0x16, 0x90, 0xF1, 0xE2, 0x20, 0xA9, 0x01, 0x6B};

// Builds a 512 KiB HiROM image holding only the search routine and its found exit, and sets up the
// global console, ROM and CPU state that both benchmarks share; the destructor clears those
// globals again.
struct BenchConsole {
  Snes *snes;
  std::vector<uint8_t> image = std::vector<uint8_t>(0x80000);

  BenchConsole() {
    // Offset $107B5 of a HiROM image is $C1:07B5, the entry both the translated routine and the
    // interpreted run use.
    std::memcpy(&image[0x107B5], kSearchCode, sizeof kSearchCode);
    // The found exit: SEP #$20 / RTL without LDA #1, so a free slot returns with A zero and z set,
    // while the full exit's LDA #1 clears z.
    image[0x107E7] = 0xE2;
    image[0x107E8] = 0x20;
    image[0x107E9] = 0x6B;
    std::memset(g_ram, 0, sizeof g_ram);
    snes = snes_init(g_ram);
    g_snes = snes;
    cart_load(snes->cart, kCartHirom, image.data(), static_cast<uint32_t>(image.size()), 0);
    g_rom = snes->cart->rom;
    cpu_state_init(&g_cpu, g_ram);
    g_cpu.e = 0;
    cpu_op_set_p(&g_cpu, 0x30);
    g_cpu.DB = 0x80;
    // Marks the first byte of each $20-byte record from $1080 to $1660 nonzero, 48 records in all
    // ($600 / $20), so BEQ never finds a free slot and every call walks the whole pool.
    for (uint16_t record = 0x1080; record < 0x1680; record += 0x20) g_ram[record] = 1;
  }
  ~BenchConsole() {
    g_snes = nullptr;
    snes_free(snes);
    g_rom = nullptr;
  }

  static void check_full(benchmark::State &state) {
    // After a full walk X stops at $1680, the RTL has popped the three bytes `push_call` pushed,
    // and z is clear from the final LDA #1.
    if (g_cpu.X != 0x1680 || g_cpu.S != kEntryS || g_cpu.z) state.SkipWithError("the search did not end full");
  }

  // As an interpreted JSL from $C0:9000 enters the search.
  static void push_call() {
    g_cpu.S = kEntryS;
    // P must be reset on every call, because the routine leaves P changed (REP #$31 then SEP
    // #$20), while the entry expects 8-bit A and index.
    cpu_op_set_p(&g_cpu, 0x30);
    cpu_op_push8(&g_cpu, 0xC0);
    cpu_op_push8(&g_cpu, 0x90);
    cpu_op_push8(&g_cpu, 0x02);
    g_cpu.host_return_valid = 3;
    g_cpu.PB = 0xC1;
  }
};

void BM_FreeSlotSearchFullPoolTranslated(benchmark::State &state) {
  BenchConsole console;
  for (auto _ : state) {
    BenchConsole::push_call();
    benchmark::DoNotOptimize(bank_C1_07B5_M1X1(&g_cpu));
  }
  BenchConsole::check_full(state);
  state.counters["calls"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FreeSlotSearchFullPoolTranslated);

void BM_FreeSlotSearchFullPoolInterpreted(benchmark::State &state) {
  BenchConsole console;
  for (auto _ : state) {
    BenchConsole::push_call();
    benchmark::DoNotOptimize(interp_bridge_run_ex2(&g_cpu, 0xC107B5, kEntryS - 3, nullptr, nullptr, kInterpRunNested,
                                                   0, 0, 0));
  }
  BenchConsole::check_full(state);
  state.counters["calls"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FreeSlotSearchFullPoolInterpreted);

}  // namespace
