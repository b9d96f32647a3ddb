// The host contract for programs without a desktop: fatal messages go to
// stderr, breadcrumbs to stdout, and the traces and debugger hooks that a
// desktop session records are not kept.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host/host_contract.h"

void Die(const char *message) {
  std::fprintf(stderr, "fatal: %s\n", message ? message : "(no message)");
  std::exit(1);
}

// One thread: nothing to lock against.
void RtlApuLock() {}
void RtlApuUnlock() {}

void host_report_breadcrumb(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
}

void debug_on_wram_write_byte(uint32_t, uint8_t, uint8_t) {}
void debug_on_wram_write_word(uint32_t, uint16_t, uint16_t) {}
void audio_trace_set_producer(int) {}
void audio_trace_on_cpu_port_read(int, uint8_t) {}
void ppudma_record_dma(int, uint8_t, uint8_t, uint16_t, uint8_t, uint16_t) {}
void audio_trace_on_sample(int16_t, int16_t, bool, uint32_t) {}
void audio_trace_on_reg_write(uint8_t, uint8_t) {}
void audio_trace_on_consume(uint32_t, uint32_t, uint32_t) {}
void audio_trace_on_output_priming(uint32_t) {}
void audio_trace_on_output_underflow(uint32_t, uint32_t) {}
void audio_trace_on_fast_forward_discard(uint32_t, uint32_t) {}
void audio_trace_on_cpu_port_apply(uint8_t, uint8_t) {}
void audio_trace_on_spc_port_read(uint8_t, uint8_t) {}
void audio_trace_on_spc_port_write(uint8_t, uint8_t) {}
void audio_trace_on_cpu_port_write(uint8_t, uint8_t) {}
void audio_trace_on_guest_sync(int, uint64_t) {}
void audio_trace_on_pace(bool, uint64_t) {}
bool snes_runahead_active() { return false; }
