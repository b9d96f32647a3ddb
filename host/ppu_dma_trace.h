// The PPU/DMA trace: its hooks and readers exist for the state dump and the
// post-mortem report, but record nothing in this build.
#pragma once

#include <cstdint>
#include <cstdio>

struct PpuDmaFrame;
struct PpuDmaEvent;

void ppudma_frame_snapshot();
void ppudma_set_frame_phase(int phase);
const PpuDmaFrame *ppudma_frame_at(int index);
int ppudma_frame_count();
const PpuDmaEvent *ppudma_dma_at(int index);
int ppudma_dma_count();
// Sets count to 0 and returns 0.
int ppudma_dma_collect(uint32_t frame, PpuDmaEvent *out, int max, int *count);
// The report's "ppu_frames", "wram_probes" and "dma_events" members, disabled.
void ppudma_dump_json(std::FILE *out);
