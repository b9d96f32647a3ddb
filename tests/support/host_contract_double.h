// Recording double of the host contract for tests and benchmarks.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Thrown by the double's Die so a test can observe a fatal path.
struct HostDieCalled : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct HostContractRecord {
  std::vector<std::string> breadcrumbs;
  int apu_lock_depth = 0;
  int apu_lock_calls = 0;
  struct WramWrite {
    uint32_t offset;
    uint16_t old_value, new_value;
    int width;
  };
  std::vector<WramWrite> wram_writes;
  std::vector<int> producer_marks;
  std::vector<std::pair<int, uint8_t>> cpu_port_reads;
  struct DmaStart {
    int channel;
    uint8_t fromB, aBank;
    uint16_t aAdr;
    uint8_t bAdr;
    uint16_t size;
  };
  std::vector<DmaStart> dma_starts;
  std::vector<uint32_t> interrupt_notes;  // handler addresses
  // Interpreted instructions announced, and the last one's address and registers.
  uint64_t block_enters = 0;
  struct BlockEnter { uint32_t pc24; uint16_t a, x, y; };
  BlockEnter last_block_enter{};
  // Audio trace
  uint64_t trace_samples = 0;
  uint64_t trace_dropped = 0;
  uint32_t trace_last_fill = 0;
  struct RegWrite { uint8_t reg, value; };
  std::vector<RegWrite> trace_reg_writes;
  struct Consume { uint32_t read_position, frames, fill; };
  std::vector<Consume> trace_consumes;
  std::vector<uint32_t> trace_primings;  // fill of each priming block
  struct Underflow { uint32_t fill, frames; };
  std::vector<Underflow> trace_underflows;
  struct Discard { uint32_t frames, left; };
  std::vector<Discard> trace_discards;
  enum class PortEventKind : uint8_t { kCpuApply, kSpcRead, kSpcWrite, kCpuWrite };
  struct PortEvent {
    PortEventKind kind;
    uint8_t port, value;
    uint64_t samples_before;  // trace_samples when it came: places it among the samples
  };
  std::vector<PortEvent> trace_port_events;
  struct GuestSync { int kind; uint64_t steps; };
  std::vector<GuestSync> trace_guest_syncs;
  struct Pace { bool consuming; uint64_t credit; };
  std::vector<Pace> trace_paces;
  // Answer of snes_runahead_active.
  bool runahead_active = false;
};

// What the double has seen since the last reset.
HostContractRecord &host_double();
void host_double_reset();
