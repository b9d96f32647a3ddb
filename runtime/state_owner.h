// Which cartridge a save-state file was made from: named beside it in
// STATE.cart, as a battery save's is, so the state's own bytes stay as other
// tools read them. The record also names the state's bytes and is written
// before them, so a save cut off between the two leaves a state its record
// does not name, which is refused; no state this build writes ever stands
// without its record. Only files carry one: memory states and rollback
// buffers never leave the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/cart_identity_file.h"

// The record beside a state while the state is written: claimed before the
// state's bytes go there, then written or failed.
struct StateRecordWrite {
  std::string path;  // the record's
  bool named = false;
  bool had_record = false;
  std::string old_record;
};

// Names the running cartridge and the state's bytes beside path. False when
// that cannot be done (*create_failed as in rtl_write_cart_claim): the state
// must not be written then. With no cartridge known nothing is written here.
bool rtl_state_owner_claim(const char *path, const std::vector<uint8_t> &state, StateRecordWrite *write,
                           bool *create_failed);
// The state is in place at path. With no cartridge known, a record of an
// earlier state of that name is removed, so a record never names another
// cartridge than its state's.
void rtl_state_owner_written(const char *path, const StateRecordWrite &write);
// The state could not be written: the record goes back to what it was, so
// the state still there keeps loading where it did.
void rtl_state_owner_failed(const StateRecordWrite &write);

// Removes the record beside the state at path; what is no regular file
// under that name is not ours, and stays.
void rtl_state_owner_forget(const char *path);

// How the record beside a state names the bytes it stands beside.
enum class StateBytes { kNotNamed, kThese, kOthers };

// What the record beside the state at path says of the running cartridge
// and of the state's bytes (claim kNone when no cartridge is known).
struct StateOwnership {
  CartClaim claim = CartClaim::kNone;
  CartRecord record;
  std::string damage;
  StateBytes bytes = StateBytes::kNotNamed;
};
StateOwnership rtl_state_owner_of(const char *path, const std::vector<uint8_t> &state);

// Why the state at path, holding the bytes state, must not be loaded into
// the running cartridge (its record names another, or other bytes), or ""
// when it may. A state without a record, made before states had one, may;
// so may one whose record names no bytes (an older build's) and one whose
// record is damaged, which is said in one line. *other_cartridge tells
// whether the record names another cartridge.
std::string rtl_state_owner_refusal(const char *path, const std::vector<uint8_t> &state, bool *other_cartridge);
