// Coverage capture: records every place where guest code still runs in the
// interpreter, for the people who maintain the translation.
#pragma once

#include <cstdint>

// Site kinds of a discovery record.
constexpr uint8_t kTier2KindIndirectDispatch = 0;
constexpr uint8_t kTier2KindIndirectGoto = 1;
constexpr uint8_t kTier2KindBankMiss = 2;
constexpr uint8_t kTier2KindCallGap = 3;
constexpr uint8_t kTier2KindGotoGap = 4;

// Outcomes of a tier run (and the run core's observed gaps).
constexpr uint8_t kTier2OutcomeBail = 0;
constexpr uint8_t kTier2OutcomeCompleted = 1;
constexpr uint8_t kTier2OutcomeObserved = 2;
constexpr uint8_t kTier2OutcomeYielded = 3;

// The capture is on (read by the run core once per run).
extern uint32_t g_tier2_capture_active;

// Looks up or creates the record of (site, target, entry flags, kind);
// entry flags are (e << 2) | (m << 1) | x. Mode -1 also adds a pending hit.
// Returns the record index, or -1 while the capture is off.
int tier2_discover(uint32_t site, uint32_t target, uint8_t entry_flags, uint8_t kind, int mode);
// The outcome of a tier run, or (kTier2OutcomeObserved) a gap the run core met.
void tier2_record(uint32_t site, uint32_t target, uint8_t entry_flags, uint8_t kind, uint8_t outcome);
// One interpreted instruction of the main CPU.
void tier2_capture_instruction(uint32_t address, uint8_t entry_flags, uint8_t e, uint32_t cycles);
// Time-based journal flush and checkpoint; once per frame and every 16,384
// interpreted instructions.
void Tier2CoverageTick();

// Tier entries taken.
void tier2_note_tier_hit();
uint32_t tier2_tier_hits();
