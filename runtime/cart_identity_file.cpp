/*
 * Reads and writes the small text record kept beside a save or state file, naming its cartridge by
 * trimmed title, map mode and checksum, and for states also the size and CRC-32 of the bytes and,
 * under keys starting "replaced ", the state they overwrote. Reading goes through
 * rtl_read_record_file, which caps the size, then text_damage, then a key = value parse into two
 * EntryLines, then checks that each named state is whole. The outcome says whether the record
 * names the running cartridge; rtl_cart_file_tag builds a file-name tag from the same three
 * values.
 */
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
  // Testing the first character rejects the empty text, leading blanks and signs strtoull would
  // accept. With base 16 and max 0xFF, "1F" gives 31 while "100" and "1FZ" give -1.
  const unsigned char first = static_cast<unsigned char>(*text);
  if (base == 16 ? !std::isxdigit(first) : !std::isdigit(first)) return -1;
  char *end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, base);
  return *end == 0 && value <= uint64_t(max) ? int64_t(value) : -1;
}

// Why an identity file's text names no cartridge before its lines are
// read, or null.
const char *text_damage(RecordFile file, const std::string &text) {
  // A file over the cap is reported without its text having been read.
  if (file == RecordFile::kTooLong) return "it is longer than 4096 bytes";
  // Checked whole here, so the line reader never reports it line by line.
  if (std::memchr(text.data(), 0, text.size())) return "it holds a NUL byte";
  return nullptr;
}

// The lines of one state in a record, as read.
struct EntryLines {
  // A told flag records that a key appeared even when its value failed to parse, so a bad line
  // differs from a missing one; a title line also counts as telling the cartridge.
  bool title_told = false, cart_told = false, bytes_told = false;
  std::string title;
  int64_t map_mode = -1, checksum = -1, size = -1, crc = -1;
  bool names_cartridge() const { return title_told && map_mode >= 0 && checksum >= 0; }
  bool names_bytes() const { return size >= 0 && crc >= 0; }
  CartFileBytes bytes() const { return {uint64_t(size), uint32_t(crc)}; }
};

// The keys of the state replaced start so.
constexpr char kReplacedPrefix[] = "replaced ";
constexpr size_t kReplacedPrefixLength = sizeof kReplacedPrefix - 1;

// Unknown keys are ignored, and a repeated key overwrites the earlier value.
void read_entry_line(const std::string &key, const std::string &value, EntryLines *entry) {
  const char *k = key.c_str();
  if (StringEqualsNoCase(k, "title")) {
    entry->title_told = entry->cart_told = true;
    entry->title = value;
  } else if (StringEqualsNoCase(k, "map mode")) {
    entry->cart_told = true;
    entry->map_mode = number_value(value.c_str(), 16, 0xFF);
  } else if (StringEqualsNoCase(k, "checksum")) {
    entry->cart_told = true;
    entry->checksum = number_value(value.c_str(), 16, 0xFFFF);
  } else if (StringEqualsNoCase(k, "size")) {
    entry->bytes_told = true;
    entry->size = number_value(value.c_str(), 10, INT64_MAX);
  } else if (StringEqualsNoCase(k, "crc32")) {
    entry->bytes_told = true;
    entry->crc = number_value(value.c_str(), 16, 0xFFFFFFFF);
  }
}

std::string record_text(const char *content) {
  return std::string("# The cartridge whose ") + content + " is saved in the file of this name without .cart\n";
}

std::string cartridge_lines(const std::string &prefix, const std::string &title, int map_mode, int checksum) {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "%smap mode = %02X\n%schecksum = %04X\n", prefix.c_str(), map_mode,
                prefix.c_str(), checksum);
  return prefix + "title = " + title + "\n" + numbers;
}

std::string bytes_lines(const std::string &prefix, const CartFileBytes &bytes) {
  char lines[96];
  std::snprintf(lines, sizeof lines, "%ssize = %llu\n%scrc32 = %08X\n", prefix.c_str(),
                static_cast<unsigned long long>(bytes.size), prefix.c_str(), unsigned(bytes.crc32));
  return lines;
}

}  // namespace

const CartIdentity *rtl_running_cartridge() {
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  return cart && cart->identity.known ? &cart->identity : nullptr;
}

std::string rtl_cart_identity_path(const std::string &file) { return file + kCartIdentitySuffix; }

CartFileBytes rtl_cart_file_bytes(const void *bytes, size_t size) { return {size, crc32_compute(bytes, size)}; }

RecordedState rtl_recorded_state(const CartIdentity &id, const CartFileBytes &bytes) {
  // The title is kept trimmed, the form rtl_cart_is_running compares.
  return {trimmed(id.title), id.mapMode, id.checksum, bytes};
}

bool rtl_cart_is_running(const std::string &title, int map_mode, int checksum, const CartIdentity &running) {
  // Only the running title is trimmed here, so the caller passes a trimmed one, as the reader's
  // values are.
  return title == trimmed(running.title) && map_mode == running.mapMode && checksum == running.checksum;
}

RecordFile rtl_read_record_file(const std::string &record_path, std::string *text, std::string *why) {
  const char *path = record_path.c_str();
  // A missing name is kNone; a name that is not a regular file, or whose size cannot be read, is
  // kUnreadable with the reason in why.
  if (!platform_name_exists(path)) return RecordFile::kNone;
  uint64_t size = 0;
  if (NonRegularFileKind(path) || !RegularFileSize(path, &size)) {
    *why = FileFailureText(path, platform_last_error());
    return RecordFile::kUnreadable;
  }
  if (size > kIdentityFileMax) return RecordFile::kTooLong;
  size_t length = 0;
  std::unique_ptr<char, decltype(&std::free)> bytes(
      reinterpret_cast<char *>(ReadSmallFile(path, kIdentityFileMax, &length)), &std::free);
  if (!bytes) {
    *why = FileFailureText(path, platform_last_error());
    return RecordFile::kUnreadable;
  }
  text->assign(bytes.get(), length);
  return RecordFile::kText;
}

CartClaim rtl_read_cart_claim(const std::string &file, const CartIdentity &running, CartRecord *record,
                              std::string *damage) {
  const std::string path = rtl_cart_identity_path(file);
  std::string text;
  const RecordFile found = rtl_read_record_file(path, &text, damage);
  if (found == RecordFile::kNone) return CartClaim::kNone;
  if (found == RecordFile::kUnreadable) return CartClaim::kUnreadable;
  if (const char *why = text_damage(found, text)) {
    *damage = why;
    return CartClaim::kDamaged;
  }
  // [0] the state held, [1] the state replaced.
  EntryLines entries[2];
  TextLines lines = TextLinesOver(text.data(), text.size(), path.c_str());
  while (char *line = NextTextLine(&lines)) {
    char *value = SplitKeyValue(line);
    if (value == nullptr) continue;
    // Lines SplitKeyValue finds no value in are skipped. Keys match without case, so "Replaced
    // CRC32 = ..." lands in entries[1] under the key CRC32.
    std::string key = trimmed(line);
    const bool replaced = key.size() > kReplacedPrefixLength &&
                          StringEqualsNoCase(key.substr(0, kReplacedPrefixLength).c_str(), kReplacedPrefix);
    if (replaced) key = trimmed(key.c_str() + kReplacedPrefixLength);
    read_entry_line(key, trimmed(value), &entries[replaced]);
  }
  const EntryLines &held = entries[0], &replaced = entries[1];
  if (!held.names_cartridge()) {
    *damage = "it names no title, map mode and checksum";
    return CartClaim::kDamaged;
  }
  // Half a naming of the bytes would let any state pass for the one it names.
  if (held.bytes_told && !held.names_bytes()) {
    *damage = "its size and crc32 lines do not both name bytes";
    return CartClaim::kDamaged;
  }
  // Replaced lines may name bytes alone, but then size and crc32 both, and any replaced cartridge
  // line needs title, map mode and checksum together; "replaced size" without "replaced crc32" is
  // damage.
  if ((replaced.cart_told || replaced.bytes_told) &&
      (!replaced.names_bytes() || (replaced.cart_told && !replaced.names_cartridge()))) {
    *damage = "its replaced lines do not name a whole state";
    return CartClaim::kDamaged;
  }
  record->title = held.title;
  record->map_mode = int(held.map_mode);
  record->checksum = int(held.checksum);
  record->named_bytes = held.bytes_told;
  if (held.bytes_told) record->bytes = held.bytes();
  // The replaced cartridge fields are filled only when replaced lines named one; otherwise only
  // its bytes are taken.
  record->names_replaced = replaced.bytes_told;
  if (replaced.bytes_told) {
    record->replaced.bytes = replaced.bytes();
    if (replaced.cart_told) record->replaced = {replaced.title, int(replaced.map_mode), int(replaced.checksum),
                                                replaced.bytes()};
  }
  // Only the held cartridge is compared; the bytes and the replaced state play no part in kRunning
  // versus kOther.
  return rtl_cart_is_running(record->title, record->map_mode, record->checksum, running) ? CartClaim::kRunning
                                                                                          : CartClaim::kOther;
}

bool rtl_write_cart_claim(const std::string &file, const CartIdentity &id, const char *content) {
  const std::string text = record_text(content) + cartridge_lines("", trimmed(id.title), id.mapMode, id.checksum);
  return platform_write_file_replacing(rtl_cart_identity_path(file).c_str(), text.data(), text.size());
}

bool rtl_write_state_record(const std::string &file, const RecordedState &held, const RecordedState *replaced,
                            bool *create_failed) {
  std::string text = record_text("state") + cartridge_lines("", held.title, held.map_mode, held.checksum) +
                     bytes_lines("", held.bytes);
  if (replaced) {
    // A negative map mode marks a replaced state known by bytes only, written without cartridge
    // lines, the shape the reader accepts.
    if (replaced->map_mode >= 0)
      text += cartridge_lines(kReplacedPrefix, replaced->title, replaced->map_mode, replaced->checksum);
    text += bytes_lines(kReplacedPrefix, replaced->bytes);
  }
  return platform_write_file_replacing(rtl_cart_identity_path(file).c_str(), text.data(), text.size(), create_failed);
}

std::string rtl_cart_file_tag(const char *title, int map_mode, int checksum) {
  std::string tag;
  // Runs of anything but ASCII letters and digits become one underscore, none leading, and
  // trailing ones are cut: a title "  MY GAME!" with map mode 0x21 and checksum 0x1A2B gives
  // "MY_GAME-21-1A2B", and a title with no letters or digits gives "21-1A2B".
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
