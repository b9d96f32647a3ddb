// Which cartridge a save-state file was made from: named beside it in
// STATE.cart, as a battery save's is, so the state's own bytes stay as other
// tools read them. Only files carry one: memory states and rollback buffers
// never leave the run.
#pragma once

#include <string>

// After a state was written to path: names the running cartridge beside it.
// When that cannot be done (no cartridge known, the write failed: one line)
// a record of an earlier state of that name is removed, so a record never
// names another cartridge than its state's; what is no regular file under
// that name is left alone.
void rtl_state_owner_write(const char *path);

// Why the state at path must not be loaded into the running cartridge (its
// record names another), or "" when it may. A state without a record, made
// before states had one, may; so may one whose record is damaged, which is
// said in one line.
std::string rtl_state_owner_refusal(const char *path);
