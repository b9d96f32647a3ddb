// Whose file it is. Beside a file F that belongs to one cartridge (a battery
// save, a save state), F.cart names that cartridge by its header's title, map
// mode and checksum, in a few "key = value" lines; a state's also names the
// state's bytes (their size and CRC-32), so a state that is not the one its
// record was written for is told apart. While a state is replaced, its
// record also names the state replaced ("replaced title" and on, lines an
// older build ignores), so whichever of the two a cut leaves in place is
// named with its own cartridge. It is read bounded: one that names
// no cartridge, holds a NUL byte or is longer than 4096 bytes is damaged.
// One that is there but cannot be read (its mode, another user's, no
// regular file, a link that leads nowhere, round in a loop or through a
// file) is neither: whose file it guards is not known, so that file is
// neither used nor written over.
#pragma once

#include <cstdint>
#include <string>

#include "console/cart.h"

inline constexpr char kCartIdentitySuffix[] = ".cart";

// The running cartridge, when its image was loaded with its header.
const CartIdentity *rtl_running_cartridge();

// F.cart for the file F.
std::string rtl_cart_identity_path(const std::string &file);

// A file's bytes as a record names them.
struct CartFileBytes {
  uint64_t size;
  uint32_t crc32;
};
CartFileBytes rtl_cart_file_bytes(const void *bytes, size_t size);

// A state as a record names it: its bytes, and its cartridge unless none
// was known for it (map_mode -1).
struct RecordedState {
  std::string title;
  int map_mode = -1, checksum = -1;
  CartFileBytes bytes{};
};

// What an identity file names. Records written before they named bytes, and
// those of battery saves, have named_bytes false.
struct CartRecord {
  std::string title;
  int map_mode = -1, checksum = -1;
  bool named_bytes = false;
  CartFileBytes bytes{};
  // The state a replacement that was under way replaces.
  bool names_replaced = false;
  RecordedState replaced;
};

// kDamaged: the identity file is there but names no cartridge.
// kUnreadable: something is there that cannot be read.
enum class CartClaim { kNone, kRunning, kOther, kDamaged, kUnreadable };

// What the identity file beside file says of the running cartridge: what it
// names goes to *record, and why it is damaged or cannot be read to *damage.
CartClaim rtl_read_cart_claim(const std::string &file, const CartIdentity &running, CartRecord *record,
                              std::string *damage);

// What is at a record's own path.
enum class RecordFile { kNone, kUnreadable, kTooLong, kText };
// Reads the record at record_path: its text to *text, or why it cannot be
// read to *why ("Permission denied", "it is a FIFO, not a regular file").
RecordFile rtl_read_record_file(const std::string &record_path, std::string *text, std::string *why);

// The state of these bytes as the record of cartridge id names it.
RecordedState rtl_recorded_state(const CartIdentity &id, const CartFileBytes &bytes);
// Whether the cartridge named is the running one.
bool rtl_cart_is_running(const std::string &title, int map_mode, int checksum, const CartIdentity &running);

// Writes id beside file, replacing what is there in one step; content says
// what file holds of the cartridge ("battery RAM") for the reader.
bool rtl_write_cart_claim(const std::string &file, const CartIdentity &id, const char *content);
// Writes the record of the state held (which has a cartridge) beside file
// in one step, naming also the state it replaces when given. On failure
// *create_failed says whether the record's new file could not be made.
bool rtl_write_state_record(const std::string &file, const RecordedState &held, const RecordedState *replaced,
                            bool *create_failed);

// A name part for files kept per cartridge: the title's letters and digits
// (other characters as one '_'), the map mode and the checksum, as in
// "ORLANDINE-20-BEEF".
std::string rtl_cart_file_tag(const char *title, int map_mode, int checksum);
