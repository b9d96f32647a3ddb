#include "console/dsp.h"

#include <cstdlib>
#include <cstring>

#include "runtime/saveload_stream.h"

Dsp *dsp_init(uint8_t *ram) {
  Dsp *dsp = static_cast<Dsp *>(std::calloc(1, sizeof(Dsp)));
  if (dsp) dsp->ram = ram;
  return dsp;
}

void dsp_free(Dsp *dsp) { std::free(dsp); }

void dsp_reset(Dsp *dsp) {
  uint8_t *ram = dsp->ram;
  AudioShadow *shadow = dsp->shadow;
  std::memset(dsp, 0, sizeof *dsp);
  dsp->ram = ram;
  dsp->shadow = shadow;
}

uint8_t dsp_read(const Dsp *dsp, uint8_t address) { return dsp->regs[address & 0x7F]; }
void dsp_write(Dsp *dsp, uint8_t address, uint8_t value) { dsp->regs[address & 0x7F] = value; }
void dsp_cycle(Dsp *) {}
int16_t dsp_getSample(const Dsp *, int, int, int) { return 0; }
void dsp_saveload(Dsp *dsp, SaveLoadStream *stream) {
  stream->transfer(stream, reinterpret_cast<uint8_t *>(dsp) + offsetof(Dsp, regs), kDspSaveBlockSize);
}
uint32_t dsp_available(const Dsp *dsp) { return dsp->ring.ringWrite - dsp->ring.ringRead; }
void dsp_peek(const Dsp *, uint32_t, int16_t *left, int16_t *right) { *left = *right = 0; }
void dsp_advance(Dsp *, uint32_t) {}
int dsp_getSamples(Dsp *, int16_t *, int) { return 0; }
uint32_t dsp_trimSamples(Dsp *, uint32_t) { return 0; }
uint32_t dsp_output_ring_write(const Dsp *dsp) { return dsp ? dsp->ring.ringWrite : 0; }
void dsp_output_ring_set_write(Dsp *, uint32_t) {}
void dsp_output_ring_save(const Dsp *, uint8_t *) {}
void dsp_output_ring_restore(Dsp *, const uint8_t *) {}
