// The host contract of the command-line tools (snes_run, ppu_scene): no
// window, no audio device, no traces. Fatal errors print their message and
// exit with code 1.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/host_contract.h"

void Die(const char *message) {
  std::fprintf(stderr, "Error: %s\n", message);
  std::exit(1);
}

// One thread: the runner drains the sound output itself between frames.
void RtlApuLock() {}
void RtlApuUnlock() {}

void host_report_breadcrumb(const char *, ...) {}
void debug_on_wram_write_byte(uint32_t, uint8_t, uint8_t) {}
void debug_on_wram_write_word(uint32_t, uint16_t, uint16_t) {}
void debug_on_block_enter(uint32_t, uint16_t, uint16_t, uint16_t) {}
void audio_trace_set_producer(int) {}
void audio_trace_on_cpu_port_read(int, uint8_t) {}
void ppudma_record_dma(int, uint8_t, uint8_t, uint16_t, uint8_t, uint16_t) {}
void ppudma_frame_snapshot() {}
void ppudma_note_interrupt(uint32_t) {}
void audio_trace_set_beam_probe(AudioTraceBeamProbe) {}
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
