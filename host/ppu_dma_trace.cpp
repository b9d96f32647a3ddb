/*
 * Stub build: the hooks do nothing and the readers report null or zero entries. The dump writes
 * three disabled members, each ending in a comma and newline, so they sit between the report's
 * other members.
 */
#include "host/ppu_dma_trace.h"

void ppudma_frame_snapshot() {}
void ppudma_set_frame_phase(int) {}
const PpuDmaFrame *ppudma_frame_at(int) { return nullptr; }
int ppudma_frame_count() { return 0; }
const PpuDmaEvent *ppudma_dma_at(int) { return nullptr; }
int ppudma_dma_count() { return 0; }

int ppudma_dma_collect(uint32_t, PpuDmaEvent *, int, int *count) {
  if (count) *count = 0;
  return 0;
}

void ppudma_dump_json(std::FILE *out) {
  if (!out) return;
  std::fputs("  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n", out);
  std::fputs("  \"wram_probes\": {\"disabled\":true},\n", out);
  std::fputs("  \"dma_events\": {\"disabled\":true,\"events\":[]},\n", out);
}
