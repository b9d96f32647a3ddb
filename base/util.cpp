/*
 * Implements the helpers declared beside it. The file functions open through
 * platform_open_regular_file and hold the FILE in a unique_ptr with FileCloser, so every early
 * return closes it. Failure texts come from two tables of named kinds, searched after fresh
 * platform queries. The scanners share skip_blanks and cut tokens by writing NUL bytes into the
 * caller's buffer: NextTextLine feeds NextLineStripComments, whose line NextDelim,
 * NextPossiblyQuotedString and SplitKeyValue can split further. Allocation through checked_malloc
 * and the byte array goes to Die on failure, while ApplyBps returns null when its calloc fails.
 */
#include "base/util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/host_contract.h"
#include "platform/platform.h"
#include "base/bps_reader.h"
#include "base/crc32.h"

namespace {

// unique_ptr calls this only for a non-null pointer, so fclose never sees a failed open.
struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char *skip_blanks(char *p) {
  while (is_blank(*p)) ++p;
  return p;
}

// Built byte by byte, so the pointers need no alignment; the 24-bit form reads FindAddrInMemblk's
// tables.
uint32_t load_le16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t load_le24(const uint8_t *p) { return load_le16(p) | uint32_t(p[2]) << 16; }
uint32_t load_le32(const uint8_t *p) { return load_le24(p) | uint32_t(p[3]) << 24; }

char fold_case(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

void *checked_malloc(size_t size) {
  void *p = std::malloc(size);
  if (p == nullptr) Die("malloc failed");
  return p;
}

char *copy_string(const char *text) {
  const size_t length = std::strlen(text);
  auto *copy = static_cast<char *>(checked_malloc(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

// What is at a path, as messages name it: after the file's name ("is a
// FIFO") and as the reason a failure gives.
template <typename Kind>
struct NamedKind {
  Kind kind;
  const char *name;
  const char *reason;
};
// A linear search; null when the kind found has no entry, which for PlatformFileKind means any
// value but the four listed.
template <typename Kind, size_t N>
const NamedKind<Kind> *named_kind(const NamedKind<Kind> (&kinds)[N], Kind found) {
  for (const NamedKind<Kind> &kind : kinds)
    if (kind.kind == found) return &kind;
  return nullptr;
}

// What a path may lead to other than a regular file.
using NonRegularKind = NamedKind<PlatformFileKind>;
constexpr NonRegularKind kNonRegularKinds[] = {
    {PlatformFileKind::kDirectory, "a directory", "it is a directory, not a regular file"},
    {PlatformFileKind::kFifo, "a FIFO", "it is a FIFO, not a regular file"},
    {PlatformFileKind::kDevice, "a device", "it is a device, not a regular file"},
    {PlatformFileKind::kSocket, "a socket", "it is a socket, not a regular file"},
};

// Each call asks the platform afresh. The callers below try this before dead_link_kind, so a
// listed kind is reported first.
const NonRegularKind *non_regular_kind(const char *path) {
  return named_kind(kNonRegularKinds, platform_file_kind(path));
}

// A link that leads to no file. One the system refuses to follow for another
// reason is told by that reason.
using DeadLinkKind = NamedKind<PlatformDeadLink>;
constexpr DeadLinkKind kDeadLinkKinds[] = {
    {PlatformDeadLink::kNowhere, "a link that leads nowhere", "it is a link that leads nowhere"},
    {PlatformDeadLink::kLoop, "a link that goes round in a loop", "it is a link that goes round in a loop"},
    {PlatformDeadLink::kThroughFile, "a link through a file", "it is a link through a file"},
};

const DeadLinkKind *dead_link_kind(const char *path) { return named_kind(kDeadLinkKinds, platform_dead_link(path)); }

}  // namespace

// The size comes from the open FILE, so it describes the same file that is then read.
uint8_t *ReadWholeFile(const char *path, size_t *length) {
  std::unique_ptr<std::FILE, FileCloser> file(platform_open_regular_file(path));
  if (!file) return nullptr;
  uint64_t size = 0;
  // One byte more is needed for the NUL, so SIZE_MAX itself is refused too.
  if (!platform_regular_file_size(file.get(), &size) || size >= SIZE_MAX) return nullptr;
  auto *buffer = static_cast<uint8_t *>(checked_malloc(size_t(size) + 1));
  if (std::fread(buffer, 1, size_t(size), file.get()) != size) {
    std::free(buffer);
    Die("fread failed");
  }
  buffer[size] = 0;
  if (length) *length = size_t(size);
  return buffer;
}

uint8_t *ReadSmallFile(const char *path, size_t max, size_t *length) {
  std::unique_ptr<std::FILE, FileCloser> file(platform_open_regular_file(path));
  uint64_t size = 0;
  if (!file || !platform_regular_file_size(file.get(), &size) || size > max) return nullptr;
  // One byte more than max tells a file that grew meanwhile.
  auto *buffer = static_cast<uint8_t *>(checked_malloc(max + 2));
  // Example: a file of 90 bytes at the size check that has since grown to 150 reads 101 bytes,
  // which is over max, so it is refused. A file that shrank just gives fewer bytes.
  const size_t got = std::fread(buffer, 1, max + 1, file.get());
  if (got > max || std::ferror(file.get())) {
    std::free(buffer);
    return nullptr;
  }
  buffer[got] = 0;
  if (length) *length = got;
  return buffer;
}

bool RegularFileSize(const char *path, uint64_t *size) {
  std::unique_ptr<std::FILE, FileCloser> file(platform_open_regular_file(path));
  return file && platform_regular_file_size(file.get(), size);
}

const char *NonRegularFileKind(const char *path) {
  const NonRegularKind *kind = non_regular_kind(path);
  return kind ? kind->name : nullptr;
}

const char *FileFailureText(const char *path, int error) {
  const NonRegularKind *kind = non_regular_kind(path);
  if (kind) return kind->reason;
  const DeadLinkKind *link = dead_link_kind(path);
  return link ? link->reason : platform_error_text(error);
}

// The path checks come before the error code, so a write aimed at a directory gives "not a file"
// whatever error it raised.
const char *WriteFailureWords(const char *path, int error) {
  if (non_regular_kind(path)) return "not a file";
  if (dead_link_kind(path)) return "broken link";
  switch (std::errc(error)) {
    case std::errc::no_space_on_device: return "disk full";
    case std::errc::file_too_large: return "too large";
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted: return "no access";
    case std::errc::read_only_file_system: return "read-only";
    case std::errc::no_such_file_or_directory:
    case std::errc::not_a_directory: return "no folder";
    default: return "write error";
  }
}

const char *UnreadableFileText(const char *path) {
  // One buffer per thread, overwritten by that thread's next call; snprintf cuts longer text at
  // 159 characters.
  static thread_local char text[160];
  if (std::FILE *file = platform_open_regular_file(path)) {
    std::fclose(file);
    return nullptr;
  }
  const int error = platform_last_error();
  if (const char *kind = NonRegularFileKind(path)) {
    std::snprintf(text, sizeof text, "is %s, not a regular file", kind);
  } else if (const DeadLinkKind *link = dead_link_kind(path)) {
    std::snprintf(text, sizeof text, "is %s", link->name);
  } else if (platform_name_exists(path)) {
    std::snprintf(text, sizeof text, "cannot be read (%s)", platform_error_text(error));
  } else {
    return nullptr;
  }
  return text;
}

size_t ByteOrderMarkLength(const char *text, size_t length) {
  return length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

size_t Utf8CharacterLength(const uint8_t *s, size_t available) {
  if (available == 0) return 0;
  const uint8_t c = s[0];
  if (c < 0x80) return 1;
  // The second byte's range also rules out overlong forms, surrogates and
  // code points above U+10FFFF.
  size_t length = 0;
  // Lead bytes C0, C1 and F5 to FF reach the final else and give 0. Example: E2 82 AC passes with
  // length 3, while E0 9F 80 fails at its second byte, which is below E0's low bound of A0.
  uint8_t low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // After the second byte, the increment resets the bounds to 80-BF for the bytes that follow.
  for (size_t i = 1; i < length && i < available; ++i, low = 0x80, high = 0xBF)
    if (s[i] < low || s[i] > high) return 0;
  return length;
}

bool IsUtf8Text(const uint8_t *bytes, size_t length) {
  for (size_t at = 0; at < length;) {
    // A NUL is given length 0 and so refused. A character cut short at the end pushes at beyond
    // length, which ends the loop.
    const size_t character = bytes[at] == 0 ? 0 : Utf8CharacterLength(bytes + at, length - at);
    if (character == 0) return false;
    at += character;
  }
  return true;
}

const char *FindLineEnd(const char *line, const char *end, const char **next) {
  const char *line_end = line;
  while (line_end < end && *line_end != '\n' && *line_end != '\r') ++line_end;
  if (line_end == end) {
    *next = nullptr;
  } else {
    *next = line_end + 1;
    // Example: in "a\r\nb" the line ends at the CR and *next points to b; a lone CR or LF ends the
    // line by itself.
    if (*line_end == '\r' && *next < end && **next == '\n') ++*next;
  }
  return line_end;
}

TextLines TextLinesOver(char *text, size_t length, const char *name) {
  // NextTextLine may write a NUL at end for the last line, so the byte after the text must exist,
  // as ReadWholeFile's trailing NUL does.
  return {text + ByteOrderMarkLength(text, length), text + length, name, 0, 0};
}

char *NextTextLine(TextLines *lines) {
  for (;;) {
    char *line = lines->next;
    if (line == nullptr) return nullptr;
    // Counted before any skip, so the numbers stay those of the file even across skipped lines.
    ++lines->number;
    const char *next = nullptr;
    char *line_end = const_cast<char *>(FindLineEnd(line, lines->end, &next));
    lines->next = const_cast<char *>(next);
    *line_end = 0;
    // The CR, LF or end just overwritten with a NUL closes the line, so any NUL found before it
    // lies inside the line, and the loop moves on to the next line.
    if (std::memchr(line, 0, size_t(line_end - line)) == nullptr) return line;
    std::fprintf(stderr, "%s:%d: the line holds a NUL byte; it is skipped\n", lines->name, lines->number);
    if (lines->first_bad == 0) lines->first_bad = lines->number;
  }
}

char *NextLineStripComments(TextLines *lines) {
  char *line = NextTextLine(lines);
  if (line == nullptr) return nullptr;
  // Any '#' cuts the line, even one inside quotes. A blank or comment-only line gives an empty
  // string; only the end of the text gives null.
  if (char *comment = std::strchr(line, '#')) *comment = 0;
  char *end = line + std::strlen(line);
  while (end > line && is_blank(end[-1])) --end;
  *end = 0;
  return skip_blanks(line);
}

char *NextDelim(char **cursor, char delimiter) {
  if (*cursor == nullptr) return nullptr;
  // Blanks before the delimiter stay in the token. Example: "x ,y" with ',' gives "x " and leaves
  // the cursor at "y"; the next call gives "y" and nulls the cursor, and the call after that gives
  // null.
  char *token = skip_blanks(*cursor);
  char *end = std::strchr(token, delimiter);
  if (end) {
    *end = 0;
    *cursor = end + 1;
  } else {
    *cursor = nullptr;
  }
  return token;
}

char *NextPossiblyQuotedString(char **cursor) {
  if (*cursor == nullptr) return nullptr;
  char *token = skip_blanks(*cursor);
  char *end;
  if (*token == '"') {
    ++token;
    end = std::strchr(token, '"');
    if (end == nullptr) end = token + std::strlen(token);
  } else {
    end = token;
    while (*end && !is_blank(*end)) ++end;
  }
  // Example: from "a b" c, with the quotes in the text, the token is a b and the cursor lands on
  // c.
  if (*end) {
    *end = 0;
    *cursor = skip_blanks(end + 1);
  } else {
    *cursor = end;
  }
  return token;
}

char *SplitKeyValue(char *line) {
  char *equals = std::strchr(line, '=');
  if (equals == nullptr) return nullptr;
  // The cut falls on the first trailing blank, or on the '=' itself when no blank precedes it.
  // Example: "width = 4" gives the key "width" and the value "4"; leading blanks of the key stay.
  char *key_end = equals;
  while (key_end > line && is_blank(key_end[-1])) --key_end;
  *key_end = 0;
  return skip_blanks(equals + 1);
}

const char *SkipPrefix(const char *text, const char *prefix) {
  const size_t length = std::strlen(prefix);
  return std::strncmp(text, prefix, length) == 0 ? text + length : nullptr;
}

const char *StringStartsWithNoCase(const char *text, const char *prefix) {
  // A text shorter than the prefix fails at its NUL, which matches no prefix character, so no byte
  // past the text is read; an empty prefix returns the text itself.
  for (; *prefix; ++text, ++prefix) {
    if (fold_case(*text) != fold_case(*prefix)) return nullptr;
  }
  return text;
}

bool StringEqualsNoCase(const char *a, const char *b) {
  const char *rest = StringStartsWithNoCase(a, b);
  return rest != nullptr && *rest == 0;
}

int ParseBool(const char *text, bool *value) {
  static const char *const kFalseWords[] = {"0", "false", "no", "off"};
  static const char *const kTrueWords[] = {"1", "on", "true", "yes"};
  // Pass 0 tries the false words and pass 1 the true words. Without a place, "off" and unknown
  // text both give 0.
  for (int meaning = 0; meaning < 2; ++meaning) {
    for (const char *word : meaning ? kTrueWords : kFalseWords) {
      if (!StringEqualsNoCase(text, word)) continue;
      if (value == nullptr) return meaning;
      *value = meaning != 0;
      return 1;
    }
  }
  return 0;
}

char *ReplaceFilenameWithNewPath(const char *path, const char *file_name) {
  const char *slash = std::strrchr(path, '/');
  const char *backslash = std::strrchr(path, '\\');
  // Whichever separator comes last wins. Example: "roms\\game.sfc" with "game.srm" gives
  // "roms\\game.srm"; a path with neither separator keeps only the file name.
  const char *separator = slash > backslash ? slash : backslash;
  const size_t directory_length = separator ? size_t(separator - path) + 1 : 0;
  const size_t name_length = std::strlen(file_name);
  auto *result = static_cast<char *>(checked_malloc(directory_length + name_length + 1));
  std::memcpy(result, path, directory_length);
  std::memcpy(result + directory_length, file_name, name_length + 1);
  return result;
}

void StrSet(char **place, const char *text) {
  // Copy before freeing: text may be the old string itself.
  char *copy = copy_string(text);
  std::free(*place);
  *place = copy;
}

void ByteArray_Resize(ByteArray *array, size_t new_size) {
  if (array->capacity < new_size) {
    // Example: capacity 100 and new size 120 grow to 158, and an empty array asked for 3 gets 8.
    // Shrinking keeps the capacity and the bytes; newly grown bytes hold no set value.
    const size_t grown = array->capacity + array->capacity / 2 + 8;
    const size_t capacity = grown > new_size ? grown : new_size;
    auto *data = static_cast<uint8_t *>(std::realloc(array->data, capacity));
    if (data == nullptr) Die("memory allocation failed");
    array->data = data;
    array->capacity = capacity;
  }
  array->size = new_size;
}

void ByteArray_AppendData(ByteArray *array, const uint8_t *bytes, size_t length) {
  if (length == 0) return;
  // A length that would wrap the size can never be allocated.
  if (length > SIZE_MAX - array->size) Die("memory allocation failed");
  // Kept as an index rather than a pointer, since realloc may move the data.
  const size_t at = array->size;
  ByteArray_Resize(array, at + length);
  std::memcpy(array->data + at, bytes, length);
}

void ByteArray_Destroy(ByteArray *array) {
  std::free(array->data);
  *array = ByteArray{};
}

// The last two bytes hold last_index in bits 0-11, a remap flag in bit 14, and in bit 15 the
// choice of 16-bit over 32-bit offsets. A table of count end offsets opens the block, each offset
// measured from the table's end. Blob i runs from offset i-1 (from 0 for the first) to offset i,
// and blob count runs to data_end. Example: 16-bit offsets 3 and 7 with count 2 give blobs [4,7),
// [7,11) and [11,data_end).
MemBlk FindIndexInMemblk(MemBlk block, size_t index) {
  constexpr MemBlk kNone{nullptr, 0};
  if (block.size < 2) return kNone;
  const uint32_t trailer = load_le16(block.data + block.size - 2);
  const uint32_t last_index = trailer & 0x0FFF;
  size_t data_end = block.size - 2;
  size_t count = last_index;
  if (trailer & 0x4000) {
    // A remap table of last_index + 1 entries sits before the entry count.
    if (block.size < 4 || index > last_index) return kNone;
    count = load_le16(block.data + block.size - 4);
    const size_t entry_size = count < 256 ? 1 : 2;
    const size_t remap_size = (size_t(last_index) + 1) * entry_size;
    if (remap_size > block.size - 4) return kNone;
    data_end = block.size - 4 - remap_size;
    const uint8_t *entry = block.data + data_end + index * entry_size;
    index = entry_size == 1 ? *entry : load_le16(entry);
  }
  const size_t offset_size = (trailer & 0x8000) ? 2 : 4;
  const size_t table_size = count * offset_size;
  // An index equal to count is allowed: it names the last blob, which ends at data_end.
  if (index > count || table_size > data_end) return kNone;
  auto end_offset = [&](size_t i) -> uint64_t {
    const uint8_t *p = block.data + i * offset_size;
    return offset_size == 2 ? load_le16(p) : load_le32(p);
  };
  const uint64_t start = table_size + (index == 0 ? 0 : end_offset(index - 1));
  const uint64_t end = index == count ? data_end : table_size + end_offset(index);
  // Refuses offsets that decrease or pass data_end, which also keeps start within the block.
  if (end > data_end || end < start) return kNone;
  return MemBlk{block.data + start, size_t(end - start)};
}

// The block holds a 16-bit count, then count ascending 24-bit keys, then count 24-bit offsets. An
// address takes the nearest key at or below it, plus its distance from that key. Example: keys
// 0x100 and 0x200 with offsets 10 and 50 map address 0x205 to offset 55, and address 0x80 to null.
const uint8_t *FindAddrInMemblk(MemBlk block, uint32_t address) {
  if (block.size < 2) return nullptr;
  const size_t count = load_le16(block.data);
  if (block.size < 6 * count + 2) return nullptr;
  const uint8_t *keys = block.data + 2;
  const uint8_t *values = keys + 3 * count;
  // First key not below the address.
  size_t low = 0, high = count;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (load_le24(keys + 3 * mid) < address)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == count || load_le24(keys + 3 * low) != address) {
    if (low == 0) return nullptr;
    --low;
  }
  const uint64_t offset = uint64_t(load_le24(values + 3 * low)) + (address - load_le24(keys + 3 * low));
  return offset < block.size ? block.data + offset : nullptr;
}

namespace {

// "BPS1", then three header numbers of at least one byte each, then the
// source, target and patch checksums.
constexpr size_t kBpsMagicSize = 4;
constexpr size_t kBpsTrailerSize = 12;
constexpr size_t kBpsMinPatchSize = kBpsMagicSize + 3 + kBpsTrailerSize;

// Runs the actions into target; false when any would leave its buffer.
bool bps_run_actions(BpsReader &reader, const uint8_t *source, uint64_t source_size, uint8_t *target,
                     uint64_t target_size) {
  // output counts the bytes written so far. The two offsets are copy cursors: each copy moves its
  // cursor by a signed offset, then advances it past what it copies.
  uint64_t output = 0, source_offset = 0, target_offset = 0;
  while (reader.at < reader.end) {
    BpsAction action{};
    if (!reader.action(&action)) return false;
    const uint64_t length = action.length;
    // Example: with target_size 10 and 8 bytes already written, a length of 3 is refused.
    if (length > target_size - output) return false;
    switch (action.command) {
      case BpsCommand::kSourceRead:
        if (output > source_size || length > source_size - output) return false;
        std::memcpy(target + output, source + output, size_t(length));
        break;
      case BpsCommand::kTargetRead:
        if (length > uint64_t(reader.end - reader.at)) return false;
        std::memcpy(target + output, reader.at, size_t(length));
        reader.at += length;
        break;
      case BpsCommand::kSourceCopy:
        // move_cursor keeps the cursor at or below source_size, so this subtraction cannot wrap.
        if (!reader.move_cursor(&source_offset, source_size) || length > source_size - source_offset) return false;
        std::memcpy(target + output, source + source_offset, size_t(length));
        source_offset += length;
        break;
      case BpsCommand::kTargetCopy:
        if (!reader.move_cursor(&target_offset, target_size) || length > target_size - target_offset) return false;
        // Byte by byte: an overlapping copy repeats what it has just written.
        for (uint64_t i = 0; i < length; ++i) target[output + i] = target[target_offset + i];
        target_offset += length;
        break;
    }
    output += length;
  }
  // Actions that end short of the target size fail the patch.
  return output == target_size;
}

}  // namespace

uint8_t *ApplyBps(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                  size_t *target_length) {
  if (patch_length < kBpsMinPatchSize || std::memcmp(patch, "BPS1", kBpsMagicSize) != 0) return nullptr;
  // The trailer holds the source checksum, then the target's, then the patch's own.
  const uint8_t *trailer = patch + patch_length - kBpsTrailerSize;
  if (crc32_compute(source, source_length) != load_le32(trailer)) return nullptr;
  // The patch checksum covers every byte before it, including the other two checksums.
  if (crc32_compute(patch, patch_length - 4) != load_le32(trailer + 8)) return nullptr;

  BpsReader reader{patch + kBpsMagicSize, trailer};
  uint64_t source_size = 0, target_size = 0, metadata_size = 0;
  if (!reader.number(&source_size) || !reader.number(&target_size) || !reader.number(&metadata_size))
    return nullptr;
  if (metadata_size > uint64_t(reader.end - reader.at)) return nullptr;
  reader.at += metadata_size;
  if (source_size != source_length) return nullptr;
  *target_length = size_t(target_size);
  if (target_size > kBpsMaxTargetSize) return nullptr;

  // Zeroed, so a target copy from a place not yet written reads zeros; one
  // byte at least, so an empty target is still a buffer.
  auto *target = static_cast<uint8_t *>(std::calloc(target_size == 0 ? 1 : size_t(target_size), 1));
  if (target == nullptr) return nullptr;
  // The target checksum is checked only after every action has run.
  if (!bps_run_actions(reader, source, source_size, target, target_size) ||
      crc32_compute(target, size_t(target_size)) != load_le32(trailer + 4)) {
    std::free(target);
    return nullptr;
  }
  return target;
}
