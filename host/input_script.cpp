/*
 * Loads a text input script and plays it back one emulated frame at a time. LoadInputScript reads
 * the script from a regular file or a pipe, up to kScriptMaxBytes, and Loader turns each line into
 * ScriptEntry values in g_script_entries, folding wait lines into the next entry's wait.
 * ScriptStep runs once per frame: it counts down the current entry's wait, then either acts a
 * timed entry for its frame count or runs instant entries (until, dump, turbo, quit) one after
 * another. fail() sets g_script_failed and g_script_quit together, which ScriptEndReason and
 * ScriptExitCode report. Force pokes gathered during play are rewritten by ScriptApplyForcePokes.
 */
#include "host/input_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include "console/snes.h"
#include "host/desktop_loop.h"
#include "host/desktop_present.h"
#include "host/desktop_state.h"
#include "platform/host_contract.h"
#include "host/host_paths.h"
#include "platform/platform.h"
#include "host/state_dump.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_sram.h"
#include "base/util.h"

// Entries in script order; ScriptStep walks them with g_script_index.
std::vector<ScriptEntry> g_script_entries;
int g_script_index = 0;
// 1 while the current entry's wait is being counted down, 0 once the entry itself runs.
int g_script_phase = 0;
// Frames left in the current wait, then frames left of a timed entry.
int g_script_counter = 0;
bool g_script_quit = false, g_script_failed = false;
// Bit 1 is set when any press uses player 1 buttons, bit 2 when any uses player 2 buttons.
uint32_t g_script_controllers = 0;
std::vector<ScriptForcePoke> g_script_force_pokes;

namespace {

// Why a failed run ended; null while it has not failed.
const char *s_failure = nullptr;
// TARVIX_DUMP_DIR made absolute, once it was read.
std::string s_dump_dir;
// Makes dump_dir read TARVIX_DUMP_DIR once, even when the value is empty.
bool s_dump_dir_read = false;

// Dump labels are cut to 63 characters before they are checked.
constexpr size_t kMaxLabel = 63;
// A longer name makes ParseButtonMask return 0 for the whole mask.
constexpr size_t kMaxButtonName = 31;
// Poke data text is at most 255 characters; since the length must be even, that allows at most 127
// bytes.
constexpr size_t kMaxHexText = 255;
// Player 2's buttons sit 12 bits above player 1's, so p2:a (bit 8) becomes bit 20.
constexpr int kPlayer2Shift = 12;
// Player 1 uses bits 0 to 11 and player 2 uses bits 12 to 23.
constexpr uint32_t kPlayer1Buttons = 0xFFF, kPlayer2Buttons = 0xFFF000;
constexpr uint32_t kPlayer1Connected = 1u << 30, kPlayer2Connected = 1u << 31;
// The slot number is kept to 0-15, so loadstate 17 loads slot 1.
constexpr uint32_t kSlotMask = 15;
// First reservations; after that the vectors double, 64 then 128 and so on.
constexpr int kEntriesAtFirst = 64, kForcePokesAtFirst = 8;
// Input-word bit of each name: the bit's position in this table.
constexpr const char *kButtonNames[] = {"b", "y", "select", "start", "up", "down",
                                        "left", "right", "a", "x", "l", "r"};

using Words = std::vector<std::string_view>;

// Splits on spaces, tabs and line breaks, with no empty words. The views point into line's storage
// and are valid only as long as it is.
Words split_words(std::string_view line) {
  Words words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::strchr(" \t\r\n\v\f", line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !std::strchr(" \t\r\n\v\f", line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Returns -1 for any character that is not a hex digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole word of hexadecimal digits; values past 64 bits saturate so they
// fail every range test.
bool parse_hex(std::string_view word, uint64_t *value) {
  if (word.empty()) return false;
  uint64_t v = 0;
  for (char c : word) {
    const int d = hex_digit(c);
    if (d < 0) return false;
    // A shift that would push out set bits saturates instead; for example, 17 digits starting with
    // 1 give UINT64_MAX.
    v = v > (UINT64_MAX >> 4) ? UINT64_MAX : (v << 4) | uint64_t(d);
  }
  *value = v;
  return true;
}

// A whole word of decimal digits with an optional sign, clamped to 32 bits.
bool parse_decimal(std::string_view word, int32_t *value) {
  const bool negative = !word.empty() && word[0] == '-';
  if (negative || (!word.empty() && word[0] == '+')) word.remove_prefix(1);
  if (word.empty()) return false;
  int64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Capping at INT32_MAX + 1 keeps long digit runs from overflowing, and lets "-2147483648" come
    // out exact as INT32_MIN.
    if (v > INT32_MAX) v = int64_t(INT32_MAX) + 1;
  }
  v = negative ? -v : v;
  *value = int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  return true;
}

// Every work-RAM range test: the full sum, so a huge address never wraps past it.
bool fits_work_ram(uint64_t address, uint64_t length) {
  // Requiring address below the size first keeps the subtraction from wrapping, and comparing
  // length with the room left avoids address + length overflowing.
  return address < kScriptWorkRamSize && length <= kScriptWorkRamSize - address;
}

// Returns the index in kButtonNames, which is the button's bit, or -1 for an unknown name.
int button_bit(std::string_view name) {
  for (size_t i = 0; i < std::size(kButtonNames); ++i)
    if (name == kButtonNames[i]) return int(i);
  return -1;
}

// Every entry lasts one frame unless its line says otherwise; the other fields start at zero.
ScriptEntry new_entry(uint32_t kind) {
  ScriptEntry e{};
  e.kind = kind;
  e.frames = 1;
  return e;
}

// poke, pokefor and forcepoke: ADDR and HEX; false when they do not parse.
bool parse_poke(const Words &w, ScriptEntry *e) {
  uint64_t address = 0;
  // The data length is checked before the word is copied into a string.
  if (w.size() < 3 || !parse_hex(w[1], &address) || w[2].size() > kMaxHexText) return false;
  const std::string hex(w[2]);
  // The address is narrowed to 32 bits only after ParseHexBytes accepted it as within work RAM.
  if (!ParseHexBytes(address, hex.c_str(), &e->data)) return false;
  e->address = uint32_t(address);
  return true;
}

// until and until16: ADDR OP VALUE [TIMEOUT].
bool parse_until(const Words &w, uint8_t width, ScriptEntry *e) {
  uint64_t address = 0, value = 0;
  // The operator must be its own word, so until 7E0010==5 is rejected.
  if (w.size() < 4 || (w[2] != "==" && w[2] != "!=")) return false;
  // The check uses the read width, so until16 on the last work-RAM byte is rejected.
  if (!parse_hex(w[1], &address) || !fits_work_ram(address, width)) return false;
  if (!parse_hex(w[3], &value) || value > UINT16_MAX) return false;
  int32_t timeout = kScriptDefaultTimeout;
  // The timeout is optional, but one that does not parse rejects the whole line.
  if (w.size() > 4 && !parse_decimal(w[4], &timeout)) return false;
  e->address = uint32_t(address);
  e->width = width;
  e->not_equal = w[2] == "!=";
  e->value = uint16_t(value);
  e->timeout = timeout;
  return true;
}

// Setting quit as well ends the run; a later failure replaces the reason.
void fail(const char *reason) {
  s_failure = reason;
  g_script_failed = g_script_quit = true;
}

// pending_wait adds up wait lines until the next entry takes them.
struct Loader {
  int32_t pending_wait = 0;

  // Attaches the accumulated wait to this entry and clears it.
  void add(ScriptEntry e) {
    e.wait = pending_wait;
    pending_wait = 0;
    if (g_script_entries.capacity() == g_script_entries.size())
      g_script_entries.reserve(g_script_entries.empty() ? kEntriesAtFirst : g_script_entries.size() * 2);
    g_script_entries.push_back(std::move(e));
  }

  // One line: text is the line as read, for messages.
  void parse_line(const char *text) {
    std::string_view line(text);
    // A # starts a comment anywhere on a line.
    line = line.substr(0, line.find('#'));
    const Words w = split_words(line);
    if (w.empty()) return;
    const std::string_view command = w[0];
    ScriptEntry e{};
    int32_t n = 0;
    if (command == "wait") {
      // A wait that does not parse is skipped; sums are clamped, so two waits of 2000000000 give
      // INT32_MAX.
      if (w.size() > 1 && parse_decimal(w[1], &n)) {
        const int64_t sum = int64_t(pending_wait) + n;
        pending_wait = int32_t(sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : sum);
      }
    } else if (command == "press") {
      // press alone gives ParseButtonMask an empty text, which returns 0, so the entry is a press
      // of no buttons. Masking keeps the kind a press.
      e = new_entry(uint32_t(ParseButtonMask(w.size() > 1 ? std::string(w[1]).c_str() : "")) & kScriptButtonBits);
      // A frame count that does not parse keeps 1. With 0 or less, the entry moves on without
      // acting.
      if (w.size() > 2 && parse_decimal(w[2], &n)) e.frames = n;
      add(std::move(e));
    } else if (command == "turbo") {
      if (w.size() > 1 && (w[1] == "on" || w[1] == "off")) {
        add(new_entry(kScriptTurbo | (w[1] == "on" ? 1 : 0)));
      } else {
        std::fprintf(stderr, "script: expected 'turbo on' or 'turbo off': %s\n", text);
        // A bad turbo line is the only parse error that fails the run; other bad lines are
        // skipped.
        fail("script bad turbo line");
      }
    } else if (command == "loadstate") {
      // A missing or unparsable slot becomes 0.
      if (w.size() < 2 || !parse_decimal(w[1], &n)) n = 0;
      add(new_entry(kScriptLoadState | (uint32_t(n) & kSlotMask)));
    } else if (command == "reset") {
      add(new_entry(kScriptReset));
    } else if (command == "poke" || command == "pokefor" || command == "forcepoke") {
      e = new_entry(command == "forcepoke" ? kScriptForcePoke : kScriptPoke);
      // A poke that does not parse is dropped without a message.
      if (!parse_poke(w, &e)) return;
      // Only pokefor reads a count; a bad or non-positive count falls back to 1.
      if (command == "pokefor" && (w.size() < 4 || !parse_decimal(w[3], &e.frames) || e.frames <= 0)) e.frames = 1;
      add(std::move(e));
    } else if (command == "until" || command == "until16") {
      e = new_entry(kScriptUntil);
      // until reads 1 byte and until16 reads 2.
      if (!parse_until(w, command == "until" ? 1 : 2, &e)) {
        std::fprintf(stderr, "script: bad %s line: %s\n", std::string(command).c_str(), text);
        return;
      }
      add(std::move(e));
    } else if (command == "dump") {
      if (w.size() < 2) return;
      e = new_entry(kScriptDump);
      e.label = std::string(w[1].substr(0, kMaxLabel));
      // The label names files inside the dump directory, never beside it.
      if (e.label.find_first_of("/\\") != std::string::npos || e.label.find("..") != std::string::npos) {
        std::fprintf(stderr, "script: bad dump line: %s\n", text);
        return;
      }
      add(std::move(e));
    } else if (command == "quit") {
      add(new_entry(kScriptQuit));
    } else {
      std::fprintf(stderr, "script: unknown command '%s'\n", std::string(command).c_str());
    }
  }
};

// A kind with no bits outside the button bits is a press, including a press of no buttons, whose
// kind is 0.
bool is_press(uint32_t kind) { return (kind & ~kScriptButtonBits) == 0; }

// Presses, load-states, pokes, force pokes and resets run for a frame count; other kinds act once,
// without ending the frame.
bool is_timed(uint32_t kind) {
  return is_press(kind) || (kind & (kScriptLoadState | kScriptPoke | kScriptForcePoke | kScriptReset)) != 0;
}

void write_work_ram(uint32_t address, const std::vector<uint8_t> &data) {
  // Empty data, or data that would leave work RAM, writes nothing.
  if (!data.empty() && fits_work_ram(address, data.size())) std::memcpy(g_ram + address, data.data(), data.size());
}

void after_load_or_reset() {
  if (g_game && g_game->after_load_or_reset) g_game->after_load_or_reset();
  // Set after every script load or reset.
  g_reset_clock = true;
}

unsigned frame_number() { return unsigned(snes_frame_counter); }

void begin_waiting() {
  g_script_phase = 1;
  // The caller keeps g_script_index within g_script_entries.
  g_script_counter = g_script_entries[size_t(g_script_index)].wait;
}

// Index + 1, waiting for the next entry when one remains.
void move_on() {
  ++g_script_index;
  if (size_t(g_script_index) < g_script_entries.size()) begin_waiting();
}

// A timed entry's frame; its buttons.
uint32_t act_timed(const ScriptEntry &e) {
  --g_script_counter;
  if (is_press(e.kind)) return e.kind;
  if (e.kind & kScriptLoadState) {
    // 2 is the same load operation code that hotkeys.cpp names kSaveLoadOpLoad.
    RtlSaveLoad(2, int(e.kind & kSlotMask));
    after_load_or_reset();
  } else if (e.kind == kScriptReset) {
    host_report_breadcrumb("console reset");
    RtlReset(1);
    after_load_or_reset();
  } else if (e.kind == kScriptPoke) {
    write_work_ram(e.address, e.data);
  } else if (e.kind == kScriptForcePoke) {
    if (g_script_force_pokes.capacity() == g_script_force_pokes.size())
      g_script_force_pokes.reserve(g_script_force_pokes.empty() ? kForcePokesAtFirst : g_script_force_pokes.size() * 2);
    // Force pokes stay in effect for the rest of the run.
    g_script_force_pokes.push_back({e.address, e.data});
  }
  return 0;
}

// An until's frame: true when it holds.
bool until_holds(ScriptEntry *e) {
  // A 16-bit value is little-endian: bytes 0x34 then 0x12 read as 0x1234.
  uint16_t now = g_ram[e->address];
  if (e->width == 2) now = uint16_t(now | g_ram[e->address + 1] << 8);
  const bool held = e->not_equal ? now != e->value : now == e->value;
  if (held) {
    std::fprintf(stderr, "script f=%u until %05X ok after %d frames\n", frame_number(), e->address, e->waited);
    return true;
  }
  // waited counts frames on which the condition did not hold; with timeout 60, the 61st such frame
  // fails the run.
  if (++e->waited > e->timeout) {
    std::fprintf(stderr, "script f=%u until %05X timed out after %d frames\n", frame_number(), e->address, e->timeout);
    fail("script until timed out");
  }
  return false;
}

// TARVIX_DUMP_DIR, read once and made absolute against the working directory
// of that moment; empty when unset.
const std::string &dump_dir() {
  // Read only once, so later changes to the variable or the working directory do not move the
  // dumps.
  if (!s_dump_dir_read) {
    s_dump_dir_read = true;
    s_dump_dir = tarvix_abspath_or_given(std::getenv("TARVIX_DUMP_DIR"));
  }
  return s_dump_dir;
}

// A dump that is not whole fails the run: what it was for is missing.
void dump(const ScriptEntry &e) {
  const std::string &dir = dump_dir();
  // The directory is created before every dump, and only when one is set.
  if (!dir.empty()) platform_make_directory(dir.c_str());
  // Widescreen dumps use 4 bytes per pixel across g_snes_width; other games use a fixed 1024-byte
  // pitch.
  const int pitch = g_game && g_game->widescreen ? g_snes_width * 4 : 1024;
  const int result =
      snes_state_dump(dir.c_str(), e.label.c_str(), g_my_pixels, pitch, g_ws_extra, g_snes_height, frame_number());
  std::fprintf(stderr, "script f=%u dump %s %s\n", frame_number(), e.label.c_str(), result == 0 ? "ok" : "partial");
  if (result != 0) fail("script dump failed");
}

// Callback for platform_read_fifo; text is the std::string that was passed along.
void append_text(void *text, const char *data, uint64_t size) {
  static_cast<std::string *>(text)->append(data, size_t(size));
}

// The script's text, read no further than just past the limit: from a
// regular file, or from a pipe, which a writer may keep waiting. False,
// having said why in one line, when there is no script to load.
bool read_script(const char *path, std::string *text) {
  int error = 0;
  // When the read ended on a signal, the message is printed first and the signal is then raised
  // again.
  if (platform_file_kind(path) == PlatformFileKind::kFifo) {
    const PlatformFifoRead read = platform_read_fifo(path, kScriptMaxBytes, text, append_text);
    if (read.signal != 0) {
      std::fprintf(stderr, "script: '%s' was not read: the program was told to end\n", path);
      platform_raise_signal(read.signal);
      return false;
    }
    error = read.error;
  } else if (const char *kind = NonRegularFileKind(path)) {
    std::fprintf(stderr, "script: '%s' is %s; a script is read from a regular file or a pipe\n", path, kind);
    return false;
  } else {
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(platform_open_regular_file(path), std::fclose);
    if (!file) {
      std::fprintf(stderr, "script: cannot open '%s'\n", path);
      return false;
    }
    char chunk[4096];
    // Reading stops once the text passes the limit, so at most one 4096-byte chunk past it is read
    // before the text is rejected.
    for (size_t n; text->size() <= kScriptMaxBytes && (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
      text->append(chunk, n);
    // End of file is not an error; only a read error is reported.
    if (std::ferror(file.get())) error = platform_last_error();
  }
  if (error != 0) {
    std::fprintf(stderr, "script: cannot read '%s': %s\n", path, platform_error_text(error));
    return false;
  }
  if (text->size() > kScriptMaxBytes) {
    std::fprintf(stderr, "script: '%s' is longer than %llu bytes (%llu MiB), the most a script may hold; it is not "
                 "loaded\n", path, static_cast<unsigned long long>(kScriptMaxBytes),
                 static_cast<unsigned long long>(kScriptMaxBytes >> 20));
    return false;
  }
  return true;
}

}  // namespace

// Separators are +, comma and |. An empty part, as in "a++b", or an overlong name gives 0 for the
// whole mask; unknown names are skipped with a message. For example, "p2:a+start" gives bit 20 and
// bit 3, so 0x100008.
int ParseButtonMask(const char *text) {
  uint32_t mask = 0;
  std::string_view rest(text ? text : "");
  while (true) {
    const size_t end = rest.find_first_of("+,|");
    std::string_view part = rest.substr(0, end);
    if (part.empty() || part.size() > kMaxButtonName) return 0;
    int shift = 0;
    if (part.substr(0, 3) == "p1:") {
      part.remove_prefix(3);
    } else if (part.substr(0, 3) == "p2:") {
      part.remove_prefix(3);
      shift = kPlayer2Shift;
    }
    const int bit = button_bit(part);
    if (bit < 0) {
      std::fprintf(stderr, "script: unknown button '%s'\n", std::string(rest.substr(0, end)).c_str());
    } else {
      mask |= 1u << (bit + shift);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return int(mask);
}

bool ParseHexBytes(uint64_t address, const char *hex, std::vector<uint8_t> *bytes) {
  const size_t length = hex ? std::strlen(hex) : 0;
  // The length and range are checked before any digit, and bytes is left unchanged on any failure.
  // For example, "0a0B" gives {0x0A, 0x0B}.
  if (length == 0 || length % 2 != 0 || !fits_work_ram(address, length / 2)) return false;
  std::vector<uint8_t> out(length / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int high = hex_digit(hex[2 * i]), low = hex_digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = uint8_t(high << 4 | low);
  }
  *bytes = std::move(out);
  return true;
}

void LoadInputScript(const char *path) {
  std::string text;
  if (!read_script(path, &text)) return;
  Loader loader;
  TextLines lines = TextLinesOver(text.data(), text.size(), path);
  while (const char *line = NextTextLine(&lines)) loader.parse_line(line);
  for (const ScriptEntry &e : g_script_entries) {
    if (!is_press(e.kind)) continue;
    // Controllers are worked out over every entry in g_script_entries.
    if (e.kind & kPlayer1Buttons) g_script_controllers |= 1;
    if (e.kind & kPlayer2Buttons) g_script_controllers |= 2;
  }
  // With no entries, ScriptStep finds nothing to run.
  if (g_script_entries.empty()) return;
  g_script_index = 0;
  begin_waiting();
  std::fprintf(stderr, "script: loaded %d entries from '%s'\n", int(g_script_entries.size()), path);
}

ScriptFrame ScriptStep() {
  // The frame ends before anything runs when the script has already quit.
  ScriptFrame frame{0, g_script_quit};
  while (!frame.end && size_t(g_script_index) < g_script_entries.size()) {
    ScriptEntry &e = g_script_entries[size_t(g_script_index)];
    if (g_script_phase == 1) {
      // A wait of N delays the entry by N frames; it acts on frame N + 1.
      if (g_script_counter > 0) {
        --g_script_counter;
        break;
      }
      g_script_phase = 0;
      g_script_counter = e.frames;
    }
    if (is_timed(e.kind)) {
      if (g_script_counter < 1) {
        move_on();
      } else {
        frame.buttons |= act_timed(e);
      }
      // A timed entry always ends the frame, whether it acted or moved on.
      break;
    }
    if (e.kind == kScriptUntil) {
      if (!until_holds(&e)) {
        // A failed until has set g_script_quit, so the run ends here.
        frame.end = g_script_quit;
        break;
      }
    } else if (e.kind == kScriptDump) {
      dump(e);
    } else if ((e.kind & ~1u) == kScriptTurbo) {
      g_turbo = (e.kind & 1) != 0;
      std::fprintf(stderr, "script f=%u turbo %s\n", frame_number(), g_turbo ? "on" : "off");
    } else if (e.kind == kScriptQuit) {
      std::fprintf(stderr, "script f=%u quit\n", frame_number());
      g_script_quit = true;
    }
    move_on();
    // After quit, the loop stops, so entries after it never run.
    frame.end = g_script_quit;
  }
  return frame;
}

void ScriptApplyForcePokes() {
  // Pokes apply in the order they were added, so a later poke to the same address wins.
  for (const ScriptForcePoke &poke : g_script_force_pokes) write_work_ram(poke.address, poke.data);
}

uint32_t ScriptConnectedBits() {
  return (g_script_controllers & 1 ? kPlayer1Connected : 0) | (g_script_controllers & 2 ? kPlayer2Connected : 0);
}

// Reports the failure reason only for a failed run; otherwise it reports "script quit".
const char *ScriptEndReason() { return g_script_failed && s_failure ? s_failure : "script quit"; }

// Forces the read now, so the path is made absolute against the current working directory.
void ScriptReadDumpDir() { dump_dir(); }

// 3 for a failed run, 0 otherwise.
int ScriptExitCode() { return g_script_failed ? 3 : 0; }

void input_script_reset() {
  g_script_entries = {};
  g_script_force_pokes = {};
  g_script_index = g_script_phase = g_script_counter = 0;
  g_script_quit = g_script_failed = false;
  g_script_controllers = 0;
  s_failure = nullptr;
  s_dump_dir.clear();
  // The dump directory will be read again on next use.
  s_dump_dir_read = false;
}
