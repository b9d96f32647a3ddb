// Which cartridge a save-state file was made from: named beside it in
// STATE.cart, as a battery save's is, so the state's own bytes stay as other
// tools read them. The record also names the state's bytes and is written
// before them; while a state is replaced it names the state replaced too,
// with that state's own cartridge, so whichever of the two a cut leaves in
// place loads where it did, and a file that is neither is refused. No state
// this build writes ever stands without its record. A record that cannot be
// read is not taken as a damaged one: the state it guards is neither loaded
// nor written over while it stays so. Only files carry one: memory states
// and rollback buffers never leave the run.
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
  RecordedState held;
  bool names_replaced = false;
  bool had_record = false;
  std::string old_record;
  // Why the record there cannot be read, when the claim failed for that.
  std::string unreadable;
};

// A whole state file as it is on disk (nothing is checked), or an empty
// vector when it is no regular file, cannot be read or is far larger than
// any state.
std::vector<uint8_t> rtl_read_state_file(const char *path);

// Names the state held beside path and, when a state is there, that one too
// (as its own record names it: a state with no record, or a damaged one, as
// one of no cartridge; one its record does not name is not named, and stays
// refused). False when that cannot be done (*create_failed as in
// rtl_write_state_record), or when the record there cannot be read
// (write->unreadable says why): the state must not be put there then.
bool rtl_state_owner_claim(const char *path, const RecordedState &held, StateRecordWrite *write,
                           bool *create_failed);
// The same for the running cartridge's state of these bytes; with no
// cartridge known nothing is written here, and only a record that cannot be
// read refuses.
bool rtl_state_owner_claim_running(const char *path, const std::vector<uint8_t> &state, StateRecordWrite *write,
                                   bool *create_failed);
// The state is in place at path: its record names it alone. With no
// cartridge known, a record of an earlier state of that name is removed, so
// a record never names another cartridge than its state's.
void rtl_state_owner_written(const char *path, const StateRecordWrite &write);
// The state could not be put in place: the record goes back to what it was.
// When even that fails the claimed one stays, which names the state there
// as its own record did.
void rtl_state_owner_failed(const StateRecordWrite &write);

// Puts the record beside the state at path, as it is, beside to as well,
// before that state moves there: a state it names is named the same there,
// and one it does not stays refused. A record that is not there (or too
// long to be one) leaves none beside to. False when that cannot be done, and
// when the record cannot be read.
bool rtl_state_owner_copy(const char *path, const char *to);

// Removes the record beside the state at path; what is no regular file
// under that name is not ours, and stays.
void rtl_state_owner_forget(const char *path);

// How the record beside a state names the bytes it stands beside.
enum class StateBytes { kNotNamed, kThese, kOthers };

// What the record beside the state at path says of the running cartridge
// and of the state's bytes (claim kNone when no cartridge is known, and when
// the record names these bytes as those of a state of no cartridge).
struct StateOwnership {
  CartClaim claim = CartClaim::kNone;
  // The state as its record names it, with the state's own bytes: the
  // cartridge of the entry naming these bytes (of the record's first when
  // none names them).
  RecordedState entry;
  std::string damage;  // why the record is damaged, or cannot be read
  StateBytes bytes = StateBytes::kNotNamed;
};
StateOwnership rtl_state_owner_of(const char *path, const std::vector<uint8_t> &state);

// Why the state at path, holding the bytes state, must not be loaded into
// the running cartridge (its record names another, or other bytes, or
// cannot be read), or "" when it may. A state without a record, made before
// states had one, may; so may one whose record names no bytes (an older
// build's) and one whose record is damaged, which is said in one line.
// *claim tells what the record says of the running cartridge.
std::string rtl_state_owner_refusal(const char *path, const std::vector<uint8_t> &state, CartClaim *claim);
