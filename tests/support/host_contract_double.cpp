/*
 * Records every host-contract call into one file-scope HostContractRecord, which tests read
 * through host_double() and clear with host_double_reset(). Each hook only appends an entry or
 * bumps a counter. Die throws HostDieCalled, so a fatal path becomes a catchable exception. The
 * four audio port hooks share one helper that stamps each event with the number of samples
 * recorded so far. snes_runahead_active answers from the record's own flag.
 */
#include "support/host_contract_double.h"

#include <cstdio>

#include "platform/host_contract.h"

namespace {
// The one record all hooks share; it keeps growing across tests until host_double_reset replaces
// it.
HostContractRecord s_record;

// samples_before takes trace_samples at call time: an event after three audio_trace_on_sample
// calls gets 3, placing it between the third and fourth samples.
void record_port_event(HostContractRecord::PortEventKind kind, uint8_t port, uint8_t value) {
  s_record.trace_port_events.push_back({kind, port, value, s_record.trace_samples});
}
}  // namespace

HostContractRecord &host_double() { return s_record; }

// Assigning a fresh record also returns apu_lock_depth to 0 and runahead_active to false.
void host_double_reset() { s_record = HostContractRecord{}; }

void Die(const char *message) { throw HostDieCalled(message); }

// Depth tracks nesting, while calls counts every lock; unlock lowers only depth, so an unlock
// without a lock leaves depth negative.
void RtlApuLock() {
  ++s_record.apu_lock_depth;
  ++s_record.apu_lock_calls;
}

void RtlApuUnlock() { --s_record.apu_lock_depth; }

void host_report_breadcrumb(const char *format, ...) {
  // vsnprintf cuts any message past 191 characters and still ends it with a terminator.
  char line[192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  s_record.breadcrumbs.emplace_back(line);
}

void debug_on_wram_write_byte(uint32_t offset, uint8_t old_value, uint8_t new_value) {
  // Width 1 marks a byte write; its values are widened into the 16-bit fields.
  s_record.wram_writes.push_back({offset, old_value, new_value, 1});
}

void debug_on_wram_write_word(uint32_t offset, uint16_t old_value, uint16_t new_value) {
  s_record.wram_writes.push_back({offset, old_value, new_value, 2});
}

// Every entry is counted, but only the latest address and registers are kept.
void debug_on_block_enter(uint32_t pc24, uint16_t a, uint16_t x, uint16_t y) {
  ++s_record.block_enters;
  s_record.last_block_enter = {pc24, a, x, y};
}

void audio_trace_set_producer(int mark) { s_record.producer_marks.push_back(mark); }

void audio_trace_on_cpu_port_read(int port, uint8_t value) { s_record.cpu_port_reads.emplace_back(port, value); }

void ppudma_record_dma(int channel, uint8_t fromB, uint8_t aBank, uint16_t aAdr, uint8_t bAdr, uint16_t size) {
  s_record.dma_starts.push_back({channel, fromB, aBank, aAdr, bAdr, size});
}

void ppudma_note_interrupt(uint32_t handler_pc24) { s_record.interrupt_notes.push_back(handler_pc24); }

// The sample values are dropped; only the count, drops and last fill are recorded.
void audio_trace_on_sample(int16_t, int16_t, bool dropped, uint32_t fill) {
  ++s_record.trace_samples;
  if (dropped) ++s_record.trace_dropped;
  s_record.trace_last_fill = fill;
}

void audio_trace_on_reg_write(uint8_t reg, uint8_t value) { s_record.trace_reg_writes.push_back({reg, value}); }

void audio_trace_on_consume(uint32_t read_position, uint32_t frames, uint32_t fill) {
  s_record.trace_consumes.push_back({read_position, frames, fill});
}

void audio_trace_on_output_priming(uint32_t fill) { s_record.trace_primings.push_back(fill); }

void audio_trace_on_output_underflow(uint32_t fill, uint32_t frames) {
  s_record.trace_underflows.push_back({fill, frames});
}

void audio_trace_on_fast_forward_discard(uint32_t frames, uint32_t left) {
  s_record.trace_discards.push_back({frames, left});
}

void audio_trace_on_cpu_port_apply(uint8_t port, uint8_t value) {
  record_port_event(HostContractRecord::PortEventKind::kCpuApply, port, value);
}

void audio_trace_on_spc_port_read(uint8_t port, uint8_t value) {
  record_port_event(HostContractRecord::PortEventKind::kSpcRead, port, value);
}

void audio_trace_on_spc_port_write(uint8_t port, uint8_t value) {
  record_port_event(HostContractRecord::PortEventKind::kSpcWrite, port, value);
}

void audio_trace_on_cpu_port_write(uint8_t port, uint8_t value) {
  record_port_event(HostContractRecord::PortEventKind::kCpuWrite, port, value);
}

void audio_trace_on_guest_sync(int kind, uint64_t steps) { s_record.trace_guest_syncs.push_back({kind, steps}); }

void audio_trace_on_pace(bool consuming, uint64_t credit) { s_record.trace_paces.push_back({consuming, credit}); }

bool snes_runahead_active() { return s_record.runahead_active; }
