// Coverage capture: records every place where guest code still runs in the
// interpreter, for the people who maintain the translation. Only the entry
// the dispatch needs is here yet; the capture itself joins later.
#pragma once

#include <cstdint>

// Site kinds of a discovery record.
constexpr uint8_t kTier2KindIndirectDispatch = 0;
constexpr uint8_t kTier2KindIndirectGoto = 1;
constexpr uint8_t kTier2KindBankMiss = 2;
constexpr uint8_t kTier2KindCallGap = 3;
constexpr uint8_t kTier2KindGotoGap = 4;

// Looks up or creates the record of (site, target, entry flags, kind);
// entry flags are (e << 2) | (m << 1) | x. Mode -1 also adds a pending hit.
// Returns the record index, or -1 while the capture is off.
int tier2_discover(uint32_t site, uint32_t target, uint8_t entry_flags, uint8_t kind, int mode);
