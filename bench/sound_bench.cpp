// Sound unit speed: the SPC700 and the S-DSP running a busy eight-voice song
// with echo. The counter "emulated_s_per_s" is emulated seconds of output
// (32,040 frames each) per wall-clock second; the target is at least 200.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "console/apu.h"
#include "console/dsp.h"
#include "support/host_contract_double.h"
#include "support/timer_song.h"

namespace {

constexpr double kOutputRate = 32040.0;
constexpr uint64_t kClocksPerFrame = 17088;
constexpr uint64_t kBudget = kTimerSongBudget;

void poke(Apu *apu, uint16_t address, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) apu->ram[address++] = b;
}

// Four 9-byte BRR blocks of pseudo-random nibbles over all filters, the last
// one flagged loop + end.
void brr_sample(Apu *apu, uint16_t address, uint32_t seed) {
  for (int block = 0; block < 4; ++block) {
    const uint8_t flags = block == 3 ? 3 : 0;
    apu->ram[address++] = uint8_t(0x90 | (block & 3) << 2 | flags);
    for (int k = 0; k < 8; ++k) {
      seed = seed * 1103515245u + 12345u;
      apu->ram[address++] = uint8_t(seed >> 16);
    }
  }
}

// On every 4 ms tick of timer 0 the driver retunes one voice and keys it on
// again, round robin, while all eight voices play into the echo.
void load_busy_song(Apu *apu) {
  TimerSong song = {
      0x20,
      {
          0xAB, 0x10,        // INC $10
          0xE4, 0x10,        // MOV A,$10
          0x28, 0x07,        // AND A,#7
          0xFD,              // MOV Y,A
          0x9F,              // XCN A
          0x08, 0x02,        // OR A,#$02
          0xC4, 0xF2,        // MOV $F2,A      voice pitch, low byte
          0xE4, 0x10,        // MOV A,$10
          0x1C,              // ASL A
          0xC4, 0xF3,        // MOV $F3,A
          0xF6, 0x80, 0x05,  // MOV A,!$0580+Y
          0x8F, 0x4C, 0xF2,  // MOV $F2,#$4C
          0xC4, 0xF3,        // MOV $F3,A      key on
      },
      {},
  };
  auto reg = [&](uint8_t address, uint8_t value) { song.registers.emplace_back(address, value); };
  reg(0x6D, 0xA0);  // echo buffer at $A000
  reg(0x7D, 0x04);  // 2,048 frames
  reg(0x0D, 0x50);
  reg(0x2C, 0x30);
  reg(0x3C, 0x30);
  const uint8_t fir[8] = {0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00};
  for (int k = 0; k < 8; ++k) reg(uint8_t(k << 4 | 0x0F), fir[k]);
  reg(0x0C, 0x60);
  reg(0x1C, 0x60);
  reg(0x5D, 0x05);  // sample directory at $0500
  reg(0x4D, 0xFF);  // echo on every voice
  for (int v = 0; v < 8; ++v) {
    const uint8_t base = uint8_t(v << 4);
    reg(base | 0, 0x40);
    reg(base | 1, uint8_t(0x20 + 4 * v));
    reg(base | 2, 0x00);
    reg(base | 3, uint8_t(0x08 + v));
    reg(base | 4, uint8_t(v & 1));
    reg(base | 5, uint8_t(0x8A + (v & 3)));  // ADSR: attack, decay
    reg(base | 6, 0xE8);                     // sustain level and a falling sustain
  }
  reg(0x6C, 0x00);  // unmuted, echo writes on
  reg(0x4C, 0xFF);
  poke(apu, 0x0500, {0x00, 0x06, 0x00, 0x06, 0x00, 0x07, 0x09, 0x07});
  poke(apu, 0x0580, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80});
  brr_sample(apu, 0x0600, 1);
  brr_sample(apu, 0x0700, 2);
  load_timer_song(apu, song);
}

Apu *make_busy_unit() {
  unsetenv("TARVIX_AUDIO_SHADOW");
  Apu *apu = apu_init();
  apu_reset(apu);
  load_busy_song(apu);
  return apu;
}

void report(benchmark::State &state, uint64_t frames) {
  state.counters["emulated_s_per_s"] = benchmark::Counter(double(frames) / kOutputRate, benchmark::Counter::kIsRate);
}

// The runtime's way: one sound command and one frame-boundary catch-up per
// guest frame, the audio thread draining the ring.
// Takes what the frame produced off the ring, as the audio device would, and
// forgets what the host double recorded so the benchmark does not grow it.
uint32_t drain_output(Apu *apu) {
  const uint32_t produced = dsp_available(apu->dsp);
  dsp_advance(apu->dsp, produced);
  host_double_reset();
  return produced;
}

void BM_SoundUnitBusySongPerFrame(benchmark::State &state) {
  Apu *apu = make_busy_unit();
  uint64_t guest = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    apu_schedulePortWrite(apu, 0, uint8_t(guest >> 8), guest);
    guest += kClocksPerFrame;
    if (!apu_runToGuestCycle(apu, guest, kBudget)) state.SkipWithError("catch-up ran out of budget");
    frames += drain_output(apu);
  }
  report(state, frames);
  apu_free(apu);
}
BENCHMARK(BM_SoundUnitBusySongPerFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same song one apu_cycle call at a time (the debt catch-up's way).
void BM_SoundUnitBusySongPerClock(benchmark::State &state) {
  Apu *apu = make_busy_unit();
  uint64_t frames = 0;
  for (auto _ : state) {
    for (uint64_t k = 0; k < kClocksPerFrame; ++k) apu_cycle(apu);
    frames += drain_output(apu);
  }
  report(state, frames);
  apu_free(apu);
}
BENCHMARK(BM_SoundUnitBusySongPerClock)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
