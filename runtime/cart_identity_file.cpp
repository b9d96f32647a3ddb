#include "runtime/cart_identity_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/util.h"
#include "console/snes.h"
#include "platform/platform.h"
#include "runtime/common_cpu_infra.h"

namespace {

// An identity file holds a few short lines: a longer one is damaged, and
// no more of it is read.
constexpr size_t kIdentityFileMax = 4096;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The header pads its title with spaces: they tell no cartridge apart.
std::string trimmed(const char *text) {
  const char *end = text + std::strlen(text);
  while (is_blank(*text)) ++text;
  while (end > text && is_blank(end[-1])) --end;
  return std::string(text, end);
}

// A number of at most max in hexadecimal digits only; -1 otherwise.
long hex_value(const char *text, long max) {
  if (!*text) return -1;
  char *end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 16);
  return *end == 0 && std::isxdigit(static_cast<unsigned char>(*text)) && value <= unsigned(max) ? long(value) : -1;
}

// Why an identity file that is there names no cartridge, or null when it
// can be read; its text then goes to *text.
const char *identity_damage(const std::string &path, std::unique_ptr<char, decltype(&std::free)> *text,
                            size_t *length) {
  uint64_t size = 0;
  if (NonRegularFileKind(path.c_str())) return FileFailureText(path.c_str(), 0);
  if (!RegularFileSize(path.c_str(), &size)) return "it cannot be read";
  if (size > kIdentityFileMax) return "it is longer than 4096 bytes";
  text->reset(reinterpret_cast<char *>(ReadSmallFile(path.c_str(), kIdentityFileMax, length)));
  if (!*text) return "it cannot be read";
  // Checked whole here, so the line reader never reports it line by line.
  if (std::memchr(text->get(), 0, *length)) return "it holds a NUL byte";
  return nullptr;
}

}  // namespace

const CartIdentity *rtl_running_cartridge() {
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  return cart && cart->identity.known ? &cart->identity : nullptr;
}

std::string rtl_cart_identity_path(const std::string &file) { return file + kCartIdentitySuffix; }

CartClaim rtl_read_cart_claim(const std::string &file, const CartIdentity &running, std::string *title,
                              std::string *damage) {
  const std::string path = rtl_cart_identity_path(file);
  if (!platform_path_exists(path.c_str())) return CartClaim::kNone;
  std::unique_ptr<char, decltype(&std::free)> text(nullptr, &std::free);
  size_t length = 0;
  if (const char *why = identity_damage(path, &text, &length)) {
    *damage = why;
    return CartClaim::kDamaged;
  }
  bool named = false;
  long map_mode = -1, checksum = -1;
  TextLines lines = TextLinesOver(text.get(), length, path.c_str());
  while (char *line = NextTextLine(&lines)) {
    char *value = SplitKeyValue(line);
    if (value == nullptr) continue;
    const std::string key = trimmed(line), text_value = trimmed(value);
    if (StringEqualsNoCase(key.c_str(), "title")) {
      named = true;
      *title = text_value;
    } else if (StringEqualsNoCase(key.c_str(), "map mode")) {
      map_mode = hex_value(text_value.c_str(), 0xFF);
    } else if (StringEqualsNoCase(key.c_str(), "checksum")) {
      checksum = hex_value(text_value.c_str(), 0xFFFF);
    }
  }
  if (!named || map_mode < 0 || checksum < 0) {
    *damage = "it names no title, map mode and checksum";
    return CartClaim::kDamaged;
  }
  const bool same = *title == trimmed(running.title) && map_mode == running.mapMode && checksum == running.checksum;
  return same ? CartClaim::kRunning : CartClaim::kOther;
}

bool rtl_write_cart_claim(const std::string &file, const CartIdentity &id, const char *content) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "map mode = %02X\nchecksum = %04X\n", id.mapMode, id.checksum);
  const std::string path = rtl_cart_identity_path(file),
                    text = std::string("# The cartridge whose ") + content +
                           " is saved in the file of this name without .cart\ntitle = " + trimmed(id.title) + "\n" +
                           numbers;
  return platform_write_file_replacing(path.c_str(), text.data(), text.size());
}
