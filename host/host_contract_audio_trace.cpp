// The audio-path and PPU/DMA trace hooks the runtime and console call.
#include "host/audio_trace.h"
#include "platform/host_contract.h"

// These hooks pass their arguments on, in the same order, to the matching audio_trace_note_
// recorder.
void audio_trace_set_producer(int mark) { audio_trace_note_producer(mark); }
// The port arrives as an int and only its low 8 bits are passed on.
void audio_trace_on_cpu_port_read(int port, uint8_t value) { audio_trace_note_cpu_port_read(uint8_t(port), value); }
void audio_trace_on_sample(int16_t left, int16_t right, bool dropped, uint32_t fill) {
  audio_trace_note_sample(left, right, dropped, fill);
}
void audio_trace_on_reg_write(uint8_t reg, uint8_t value) { audio_trace_note_reg_write(reg, value); }
// The first argument is not passed on; only the frame count and the fill are recorded.
void audio_trace_on_consume(uint32_t, uint32_t frames, uint32_t fill) { audio_trace_note_consume(frames, fill); }
void audio_trace_on_output_priming(uint32_t fill) { audio_trace_note_output_priming(fill); }
void audio_trace_on_output_underflow(uint32_t fill, uint32_t frames) {
  audio_trace_note_output_underflow(fill, frames);
}
void audio_trace_on_fast_forward_discard(uint32_t frames, uint32_t left) {
  audio_trace_note_fast_forward_discard(frames, left);
}
void audio_trace_on_cpu_port_apply(uint8_t port, uint8_t value) { audio_trace_note_cpu_port_apply(port, value); }
void audio_trace_on_spc_port_read(uint8_t port, uint8_t value) { audio_trace_note_spc_port_read(port, value); }
void audio_trace_on_spc_port_write(uint8_t port, uint8_t value) { audio_trace_note_spc_port_write(port, value); }
void audio_trace_on_cpu_port_write(uint8_t port, uint8_t value) { audio_trace_note_cpu_port_write(port, value); }
void audio_trace_on_guest_sync(int kind, uint64_t steps) { audio_trace_note_guest_sync(kind, steps); }
void audio_trace_on_pace(bool consuming, uint64_t credit) { audio_trace_note_pace(consuming, credit); }

// The PPU/DMA trace records nothing in this build.
void ppudma_record_dma(int, uint8_t, uint8_t, uint16_t, uint8_t, uint16_t) {}
// Interrupt notes are dropped as well, their argument unused.
void ppudma_note_interrupt(uint32_t) {}
