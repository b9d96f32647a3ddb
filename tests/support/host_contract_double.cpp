#include "support/host_contract_double.h"

#include <cstdio>

#include "host/host_contract.h"

namespace {
HostContractRecord s_record;
}

HostContractRecord &host_double() { return s_record; }

void host_double_reset() { s_record = HostContractRecord{}; }

void Die(const char *message) { throw HostDieCalled(message); }

void RtlApuLock() {
  ++s_record.apu_lock_depth;
  ++s_record.apu_lock_calls;
}

void RtlApuUnlock() { --s_record.apu_lock_depth; }

void host_report_breadcrumb(const char *format, ...) {
  char line[192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  s_record.breadcrumbs.emplace_back(line);
}

void debug_on_wram_write_byte(uint32_t offset, uint8_t old_value, uint8_t new_value) {
  s_record.wram_writes.push_back({offset, old_value, new_value, 1});
}

void debug_on_wram_write_word(uint32_t offset, uint16_t old_value, uint16_t new_value) {
  s_record.wram_writes.push_back({offset, old_value, new_value, 2});
}

void audio_trace_set_producer(int mark) { s_record.producer_marks.push_back(mark); }

void audio_trace_on_cpu_port_read(int port, uint8_t value) { s_record.cpu_port_reads.emplace_back(port, value); }

void ppudma_record_dma(int channel, uint8_t fromB, uint8_t aBank, uint16_t aAdr, uint8_t bAdr, uint16_t size) {
  s_record.dma_starts.push_back({channel, fromB, aBank, aAdr, bAdr, size});
}
