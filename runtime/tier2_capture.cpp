#include "runtime/tier2_capture.h"

uint32_t g_tier2_capture_active = 0;

namespace {
uint32_t s_tier_hits = 0;
}  // namespace

int tier2_discover(uint32_t, uint32_t, uint8_t, uint8_t, int) { return -1; }
void tier2_record(uint32_t, uint32_t, uint8_t, uint8_t, uint8_t) {}
void tier2_capture_instruction(uint32_t, uint8_t, uint8_t, uint32_t) {}
void Tier2CoverageTick() {}
void tier2_note_tier_hit() { ++s_tier_hits; }
uint32_t tier2_tier_hits() { return s_tier_hits; }
