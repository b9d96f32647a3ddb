// Whose file it is. Beside a file F that belongs to one cartridge (a battery
// save, a save state), F.cart names that cartridge by its header's title, map
// mode and checksum, in a few "key = value" lines; a state's also names the
// state's bytes (their size and CRC-32), so a state that is not the one its
// record was written for is told apart. It is read bounded: one that names
// no cartridge, holds a NUL byte, is longer than 4096 bytes or is no regular
// file is damaged.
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

// What an identity file names. Records written before they named bytes, and
// those of battery saves, have named_bytes false.
struct CartRecord {
  std::string title;
  int map_mode = -1, checksum = -1;
  bool named_bytes = false;
  CartFileBytes bytes{};
};

// kDamaged: the identity file is there but names no cartridge.
enum class CartClaim { kNone, kRunning, kOther, kDamaged };

// What the identity file beside file says of the running cartridge: what it
// names goes to *record, and why it is damaged to *damage.
CartClaim rtl_read_cart_claim(const std::string &file, const CartIdentity &running, CartRecord *record,
                              std::string *damage);

// Writes id beside file, replacing what is there in one step; content says
// what file holds of the cartridge ("battery RAM", "state") for the reader,
// and bytes, when given, the bytes file is to hold. On failure *create_failed
// says whether the record's new file could not be made.
bool rtl_write_cart_claim(const std::string &file, const CartIdentity &id, const char *content,
                          const CartFileBytes *bytes = nullptr, bool *create_failed = nullptr);

// A name part for files kept per cartridge: the title's letters and digits
// (other characters as one '_'), the map mode and the checksum, as in
// "ORLANDINE-20-BEEF".
std::string rtl_cart_file_tag(const char *title, int map_mode, int checksum);
