#include "runtime/cart_identity_file.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/crc32.h"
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

// A number of at most max in digits of the base only; -1 otherwise.
int64_t number_value(const char *text, int base, int64_t max) {
  const unsigned char first = static_cast<unsigned char>(*text);
  if (base == 16 ? !std::isxdigit(first) : !std::isdigit(first)) return -1;
  char *end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, base);
  return *end == 0 && value <= uint64_t(max) ? int64_t(value) : -1;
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

CartFileBytes rtl_cart_file_bytes(const void *bytes, size_t size) { return {size, crc32_compute(bytes, size)}; }

CartClaim rtl_read_cart_claim(const std::string &file, const CartIdentity &running, CartRecord *record,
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
  int64_t map_mode = -1, checksum = -1, size = -1, crc = -1;
  bool bytes_told = false;
  TextLines lines = TextLinesOver(text.get(), length, path.c_str());
  while (char *line = NextTextLine(&lines)) {
    char *value = SplitKeyValue(line);
    if (value == nullptr) continue;
    const std::string key = trimmed(line), text_value = trimmed(value);
    if (StringEqualsNoCase(key.c_str(), "title")) {
      named = true;
      record->title = text_value;
    } else if (StringEqualsNoCase(key.c_str(), "map mode")) {
      map_mode = number_value(text_value.c_str(), 16, 0xFF);
    } else if (StringEqualsNoCase(key.c_str(), "checksum")) {
      checksum = number_value(text_value.c_str(), 16, 0xFFFF);
    } else if (StringEqualsNoCase(key.c_str(), "size")) {
      bytes_told = true;
      size = number_value(text_value.c_str(), 10, INT64_MAX);
    } else if (StringEqualsNoCase(key.c_str(), "crc32")) {
      bytes_told = true;
      crc = number_value(text_value.c_str(), 16, 0xFFFFFFFF);
    }
  }
  if (!named || map_mode < 0 || checksum < 0) {
    *damage = "it names no title, map mode and checksum";
    return CartClaim::kDamaged;
  }
  // Half a naming of the bytes would let any state pass for the one it names.
  if (bytes_told && (size < 0 || crc < 0)) {
    *damage = "its size and crc32 lines do not both name bytes";
    return CartClaim::kDamaged;
  }
  record->map_mode = int(map_mode);
  record->checksum = int(checksum);
  record->named_bytes = bytes_told;
  if (bytes_told) record->bytes = {uint64_t(size), uint32_t(crc)};
  const bool same =
      record->title == trimmed(running.title) && map_mode == running.mapMode && checksum == running.checksum;
  return same ? CartClaim::kRunning : CartClaim::kOther;
}

bool rtl_write_cart_claim(const std::string &file, const CartIdentity &id, const char *content,
                          const CartFileBytes *bytes, bool *create_failed) {
  char numbers[128];
  int n = std::snprintf(numbers, sizeof numbers, "map mode = %02X\nchecksum = %04X\n", id.mapMode, id.checksum);
  if (bytes)
    std::snprintf(numbers + n, sizeof numbers - size_t(n), "size = %llu\ncrc32 = %08X\n",
                  static_cast<unsigned long long>(bytes->size), unsigned(bytes->crc32));
  const std::string path = rtl_cart_identity_path(file),
                    text = std::string("# The cartridge whose ") + content +
                           " is saved in the file of this name without .cart\ntitle = " + trimmed(id.title) + "\n" +
                           numbers;
  return platform_write_file_replacing(path.c_str(), text.data(), text.size(), create_failed);
}

std::string rtl_cart_file_tag(const char *title, int map_mode, int checksum) {
  std::string tag;
  for (const char *c = title; *c; ++c) {
    const bool alnum = (*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z');
    if (alnum)
      tag += *c;
    else if (!tag.empty() && tag.back() != '_')
      tag += '_';
  }
  while (!tag.empty() && tag.back() == '_') tag.pop_back();
  char numbers[16];
  std::snprintf(numbers, sizeof numbers, "%s%02X-%04X", tag.empty() ? "" : "-", map_mode, checksum);
  return tag + numbers;
}
