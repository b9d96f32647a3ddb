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
};

// What the double has seen since the last reset.
HostContractRecord &host_double();
void host_double_reset();
