// Whose file it is. Beside a file F that belongs to one cartridge (a battery
// save, a save state), F.cart names that cartridge by its header's title, map
// mode and checksum, in a few "key = value" lines. It is read bounded: one
// that names no cartridge, holds a NUL byte, is longer than 4096 bytes or
// is no regular file is damaged.
#pragma once

#include <string>

#include "console/cart.h"

inline constexpr char kCartIdentitySuffix[] = ".cart";

// The running cartridge, when its image was loaded with its header.
const CartIdentity *rtl_running_cartridge();

// F.cart for the file F.
std::string rtl_cart_identity_path(const std::string &file);

// kDamaged: the identity file is there but names no cartridge.
enum class CartClaim { kNone, kRunning, kOther, kDamaged };

// What the identity file beside file says of the running cartridge: the title
// it names goes to *title, and why it is damaged to *damage.
CartClaim rtl_read_cart_claim(const std::string &file, const CartIdentity &running, std::string *title,
                              std::string *damage);

// Writes id beside file, replacing what is there in one step; content says
// what file holds of the cartridge ("battery RAM", "state") for the reader.
bool rtl_write_cart_claim(const std::string &file, const CartIdentity &id, const char *content);
