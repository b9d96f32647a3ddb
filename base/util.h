// Free helpers shared by the host and the framework: whole-file reading, the
// configuration reader's in-place text scanners, a growable byte array,
// lookups in packed data blocks and a BPS patch applier.
//
// The scanners work on a writable NUL-terminated buffer: they cut tokens by
// writing NUL bytes into it and return pointers into it. A cursor is the
// caller's position in that buffer; a null cursor means no more text. "Blank"
// means a space or a tab, and case folding maps A-Z to a-z only.
#pragma once

#include <cstddef>
#include <cstdint>

// The whole file in a new buffer followed by one NUL byte (so text can be
// scanned in place), its length without the NUL stored when length is given.
// Null when the file cannot be opened or is not a regular file of a size this
// process can hold. Out of memory and short reads are fatal through Die. The
// caller frees the buffer with free().
uint8_t *ReadWholeFile(const char *path, size_t *length);
// ReadWholeFile for a file that is only ever small: null also when it holds
// more than max bytes, which are never read, so a huge file costs nothing.
uint8_t *ReadSmallFile(const char *path, size_t max, size_t *length);
// The size of the regular file at path; false when it cannot be opened or is
// not a regular file. Lets a caller refuse a file before reading it.
bool RegularFileSize(const char *path, uint64_t *size);
// These three open only regular files and never wait on a FIFO nor open a
// device (platform_open_regular_file).

// What path leads to when that is something other than a regular file, for
// a message after its name ("is a FIFO"): "a directory", "a FIFO", "a device"
// or "a socket". Null for a regular file or nothing.
const char *NonRegularFileKind(const char *path);
// Why an operation on path failed, for a message after its name: "it is a
// FIFO, not a regular file" (and so on) when it leads to no regular file,
// "it is a link that leads nowhere" ("that goes round in a loop", "through
// a file") for a link that leads to no file, else the system's text for
// error (platform_last_error, taken right after the failure). Signal-safe.
const char *FileFailureText(const char *path, int error);
// Why a write to path failed, in the few words a message on screen has room
// for beside a slot's name: "not a file", "broken link", "disk full", "too
// large", "no access", "read-only", "no folder", else "write error".
const char *WriteFailureWords(const char *path, int error);
// What keeps the file that is at path from being read, for a message after
// its name: "is a FIFO, not a regular file" (and so on), "is a link that
// leads nowhere" (as FileFailureText names links) or "cannot be read
// (Permission denied)". Null when it reads, or when nothing is there: a link
// that leads to no file is there. The text lasts until the next call.
const char *UnreadableFileText(const char *path);

// Text files come from any editor: a leading UTF-8 byte-order mark is no
// part of the text, and a line ends at a line feed, a carriage return or the
// pair of them.
// The length of a UTF-8 byte-order mark at the text's start: 3 or 0.
size_t ByteOrderMarkLength(const char *text, size_t length);
// The length (1-4) of the well-formed UTF-8 character starting at s, or 0
// when none does. Only the first `available` bytes are read: a character
// that is well-formed as far as they reach gives its whole length.
size_t Utf8CharacterLength(const uint8_t *s, size_t available);
// Whether the bytes are text as an editor writes it, in any script:
// well-formed UTF-8 throughout and no NUL byte. A character the end cuts
// short counts, as a text cut at a byte count ends.
bool IsUtf8Text(const uint8_t *bytes, size_t length);
// Where the line starting at line ends (its first CR or LF, else end); *next
// gets where the following line starts, or null when this is the last.
const char *FindLineEnd(const char *line, const char *end, const char **next);

// The lines of a text of known length (ReadWholeFile's buffer: a NUL byte
// follows the text), so that a NUL byte inside spoils only its own line.
struct TextLines {
  char *next;        // where the next line starts; null once all are read
  char *end;         // the text's end
  const char *name;  // the file's name in messages
  int number;        // the line last read, counted from 1
  int first_bad;     // the first line passed over for a NUL byte, 0 if none
};
// Starts after a byte-order mark.
TextLines TextLinesOver(char *text, size_t length, const char *name);
// The next line without its line end, cut in place; null after the last (a
// text ending in a line end has an empty final line). A line holding a NUL
// byte is reported on standard error with the file's name and the line's
// number and passed over.
char *NextTextLine(TextLines *lines);
// The next line as NextTextLine reads it, cut at its first '#', without
// trailing and leading blanks.
char *NextLineStripComments(TextLines *lines);
// The next token after leading blanks, up to the delimiter, which is cut. The
// cursor moves past it, or becomes null when there is none.
char *NextDelim(char **cursor, char delimiter);
// The next token after leading blanks: a double-quoted text without its quotes
// (to the end when unterminated), else up to the next blank. The cursor moves
// past the token and the blanks after it; at the end it rests on the final NUL
// and an empty string comes back. Null once the cursor is null.
char *NextPossiblyQuotedString(char **cursor);
// Splits "key = value" at the first '=': cuts trailing blanks off the key (the
// line's start) and returns the value after its leading blanks. Null, with the
// line untouched, when there is no '='.
char *SplitKeyValue(char *line);

// The text just after the prefix when the text starts with it, else null.
const char *SkipPrefix(const char *text, const char *prefix);
const char *StringStartsWithNoCase(const char *text, const char *prefix);
bool StringEqualsNoCase(const char *a, const char *b);
// Accepts "0", "false", "no", "off" and "1", "on", "true", "yes" in any case.
// With a place: stores the value and returns 1, or returns 0 storing nothing.
// Without one: returns the value, 0 also for text it does not accept.
int ParseBool(const char *text, bool *value);

// A new string: path up to and including its last '/' or '\\', then the file
// name. The caller frees it with free().
char *ReplaceFilenameWithNewPath(const char *path, const char *file_name);
// Replaces the owned string in *place with a copy of text, freeing the old one.
void StrSet(char **place, const char *text);

// A zeroed record is an empty array.
struct ByteArray {
  uint8_t *data;
  size_t size;
  size_t capacity;
};

// Grows the capacity to the larger of the new size and 1.5 times plus 8.
void ByteArray_Resize(ByteArray *array, size_t new_size);
void ByteArray_AppendData(ByteArray *array, const uint8_t *bytes, size_t length);
// Frees the bytes and leaves an empty array, ready for reuse.
void ByteArray_Destroy(ByteArray *array);

// A read-only view of a packed data block.
struct MemBlk {
  const uint8_t *data;
  size_t size;
};

// Blob number index of a packed blob table; {null, 0} when there is none.
MemBlk FindIndexInMemblk(MemBlk block, size_t index);
// Where a 24-bit address lands in an address-mapped block, or null.
const uint8_t *FindAddrInMemblk(MemBlk block, uint32_t address);

// Target sizes above this are refused before anything is allocated.
constexpr uint64_t kBpsMaxTargetSize = 64u * 1024 * 1024;

// A new buffer holding source patched with the BPS patch, or null for any
// malformed patch or mismatching source. Stores the target size from the
// patch header in *target_length once it has been read. The caller frees the
// buffer with free().
uint8_t *ApplyBps(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                  size_t *target_length);
