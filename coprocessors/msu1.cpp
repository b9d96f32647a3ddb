/*
 * Models the MSU-1 cartridge add-on. msu1_init reads TARVIX_MSU1 to enable it and fix the pack
 * base path, which is either given directly (a directory is narrowed to its largest pack) or taken
 * later from the image path in msu1_set_rom_path. Register reads and writes, taken under the APU
 * lock, select tracks, seek and read the <base>.msu data file, which is opened once on first use,
 * and set play, repeat and volume. msu1_mix, registered as the cartridge add-on, resamples the
 * open track's 44.1 kHz 16-bit stereo frames to the output rate by linear interpolation, keeping
 * the fractional position and a few leftover frames between blocks in the mixer statics.
 */
#include "coprocessors/msu1.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/util.h"
#include "platform/platform.h"
#include "platform/host_contract.h"
#include "runtime/audio_output.h"

namespace {

constexpr size_t kBaseCapacity = 1024;  // 1023 characters and the NUL
constexpr size_t kResolvedPathCapacity = 1056;
// Only the first 16 distinct prefixes found are counted; later new ones are ignored.
constexpr int kMaxPackPrefixes = 16;
constexpr int kMaxCarryFrames = 8;
constexpr double kTrackRate = 44100.0;
constexpr char kMsuId[6] = {'S', '-', 'M', 'S', 'U', '1'};
constexpr char kTrackTag[4] = {'M', 'S', 'U', '1'};

// seek holds the data-file offset bytes, low byte first. trackNumber takes its low byte from
// register 4 and its high byte from register 5.
struct Msu1State {
  uint8_t enabled;
  uint8_t useImagePath;
  uint8_t baseKnown;
  char base[kBaseCapacity];
  std::FILE *track;
  uint32_t loopFrame;
  uint32_t dataOffset;
  uint8_t playing;
  uint8_t repeat;
  uint8_t trackMissing;
  uint8_t volume;
  uint16_t trackNumber;
  std::FILE *data;
  uint8_t dataOpenTried;
  uint8_t seek[4];
};

Msu1State g;

// Mixer: the fractional read position into the next source frame, source
// frames carried into the next block, and the scratch of source frames.
double s_mix_phase = 0;
uint8_t s_mix_carry[kMaxCarryFrames * 4];
int s_mix_carry_count = 0;
// Grown by growScratch and never shrunk; each frame is 4 bytes, two little-endian 16-bit samples.
uint8_t *s_mix_buf = nullptr;
int64_t s_mix_buf_cap = 0;  // frames
Msu1TrackResolver s_track_resolver = nullptr;
void *s_track_context = nullptr;

void closeFile(std::FILE *&file) {
  if (file) std::fclose(file);
  file = nullptr;
}

// Equal only when the lengths match as well.
bool equalsIgnoringCase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

void setBase(const char *text) {
  std::snprintf(g.base, sizeof g.base, "%s", text);
  g.baseKnown = 1;
}

// The pack prefix a file name names ("<prefix>-<digits>.pcm"), or empty.
std::string trackPrefix(const char *name) {
  const size_t length = std::strlen(name);
  if (length < 7 || !equalsIgnoringCase(name + length - 4, ".pcm")) return {};
  size_t i = length - 4;  // the '.'
  if (!std::isdigit(static_cast<unsigned char>(name[i - 1]))) return {};
  while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) --i;
  if (i < 2 || name[i - 1] != '-') return {};
  const size_t prefixLength = i - 1;
  if (prefixLength > kBaseCapacity - 1) return {};
  return std::string(name, prefixLength);
}

struct PackCount {
  std::string prefixes[kMaxPackPrefixes];
  int tracks[kMaxPackPrefixes] = {};
  int used = 0;
};

void addName(void *context, const char *name) { static_cast<std::vector<std::string> *>(context)->emplace_back(name); }

void countTrack(PackCount *count, const char *name) {
  const std::string prefix = trackPrefix(name);
  if (prefix.empty()) return;
  for (int i = 0; i < count->used; ++i) {
    if (count->prefixes[i] == prefix) {
      ++count->tracks[i];
      return;
    }
  }
  if (count->used == kMaxPackPrefixes) return;
  count->prefixes[count->used] = prefix;
  count->tracks[count->used++] = 1;
}

// A base naming a directory of tracks becomes that directory's pack with
// the most tracks.
void detectPack() {
  if (!platform_is_directory(g.base)) return;
  std::string dir = g.base;
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  // Sorted, so which pack wins a tie does not depend on the file system.
  std::vector<std::string> names;
  if (!platform_list_directory(g.base, addName, &names)) return;
  std::sort(names.begin(), names.end());
  PackCount count;
  for (const std::string &name : names) countTrack(&count, name.c_str());
  if (count.used == 0) return;
  int best = 0;
  // The strict comparison keeps the alphabetically first prefix on a tie.
  for (int i = 1; i < count.used; ++i)
    if (count.tracks[i] > count.tracks[best]) best = i;
  std::snprintf(g.base, sizeof g.base, "%s/%s", dir.c_str(), count.prefixes[best].c_str());
  std::printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", g.base, count.tracks[best]);
  std::fflush(stdout);
}

// Opened while the game runs, with the sound held: only a regular file is
// opened, so a FIFO or a device never stalls a frame. Anything else found
// there is named; consequence says what the game sees instead.
std::FILE *openPackFile(const char *path, const char *consequence) {
  std::FILE *file = platform_open_regular_file(path);
  // A message appears only when opening fails and NonRegularFileKind gives a kind for the path.
  if (!file)
    if (const char *kind = NonRegularFileKind(path))
      std::fprintf(stderr, "[MSU-1] %s is %s, not a regular file: %s\n", path, kind, consequence);
  return file;
}

void openDataOnce() {
  // A failed open is not retried until msu1_init runs again.
  if (g.dataOpenTried) return;
  g.dataOpenTried = 1;
  const std::string path = std::string(g.base) + ".msu";
  g.data = openPackFile(path.c_str(), "the data reads as zeros");
}

bool seekFile(std::FILE *file, uint64_t offset) {
  // Offsets above INT64_MAX are refused rather than passed to fseeko.
  return offset <= uint64_t(INT64_MAX) && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

void selectTrack(uint8_t high) {
  g.trackNumber = uint16_t(high << 8 | (g.trackNumber & 0xFF));
  closeFile(g.track);
  g.playing = 0;
  g.trackMissing = 0;
  // Cleared so that a new track does not start with frames carried over from the old one.
  s_mix_phase = 0;
  s_mix_carry_count = 0;
  char path[kResolvedPathCapacity];
  if (s_track_resolver) {
    std::memset(path, 0, sizeof path);
    // The resolver's path is refused when it reports failure, is empty, or has no NUL inside the
    // buffer.
    if (!s_track_resolver(s_track_context, g.base, g.trackNumber, path, sizeof path) || path[0] == '\0' ||
        !std::memchr(path, '\0', sizeof path)) {
      g.trackMissing = 1;
      return;
    }
  } else {
    std::snprintf(path, sizeof path, "%s-%u.pcm", g.base, unsigned(g.trackNumber));
  }
  g.track = openPackFile(path, "the track is missing");
  if (!g.track) {
    g.trackMissing = 1;
    return;
  }
  uint8_t header[8];
  // A file starting with "MSU1" carries a 32-bit little-endian loop frame and audio from byte 8. A
  // file without the tag, or shorter than 8 bytes, is audio from byte 0 with loop frame 0.
  if (std::fread(header, 1, sizeof header, g.track) == sizeof header && std::memcmp(header, kTrackTag, 4) == 0) {
    g.dataOffset = 8;
    g.loopFrame = uint32_t(header[4] | header[5] << 8 | header[6] << 16 | uint32_t(header[7]) << 24);
  } else {
    g.dataOffset = 0;
    g.loopFrame = 0;
    std::rewind(g.track);
  }
}

bool growScratch(int64_t frames) {
  if (frames <= s_mix_buf_cap) return true;
  auto *grown = static_cast<uint8_t *>(std::realloc(s_mix_buf, size_t(frames) * 4));
  // On failure the old buffer and capacity stay, and msu1_mix skips the block.
  if (!grown) return false;
  s_mix_buf = grown;
  s_mix_buf_cap = frames;
  return true;
}

// Fills frames [from, n) of the scratch from the track; at its end it loops
// once when repeating, else play stops and the rest is silence.
void readTrackFrames(int64_t from, int64_t n) {
  bool rewound = false;
  while (from < n) {
    from += int64_t(std::fread(s_mix_buf + from * 4, 4, size_t(n - from), g.track));
    if (from == n) return;
    // Rewinds at most once per call. If the seek fails, or the end is hit again, play stops and
    // the rest of the block is silent.
    if (g.repeat && !rewound) {
      rewound = true;
      // 64 bits: a loop frame near 2^32 must not wrap the byte offset.
      if (seekFile(g.track, uint64_t(g.dataOffset) + uint64_t(g.loopFrame) * 4)) continue;
    }
    g.playing = 0;
    std::memset(s_mix_buf + from * 4, 0, size_t(n - from) * 4);
    return;
  }
}

int16_t sampleAt(int64_t frame, int channel) {
  // Channel 0 is the first sample of a frame and channel 1 the second.
  const uint8_t *p = s_mix_buf + frame * 4 + channel * 2;
  return int16_t(p[0] | p[1] << 8);
}

}  // namespace

void msu1_init() {
  closeFile(g.track);
  closeFile(g.data);
  g = Msu1State{};
  // Volume starts at 255, which is full scale in msu1_mix.
  g.volume = 255;
  s_mix_phase = 0;
  s_mix_carry_count = 0;
  // The add-on is cleared first and registered again only when the variable is set.
  RtlSetAddOn(RtlAddOnSlot::kCartridge, nullptr);
  const char *value = std::getenv("TARVIX_MSU1");
  if (!value || !value[0]) return;
  g.enabled = 1;
  RtlSetAddOn(RtlAddOnSlot::kCartridge, msu1_mix);
  // "1", "on", "true" and "auto" defer the base to the image path; any other value is the base
  // itself.
  if (std::strcmp(value, "1") == 0 || equalsIgnoringCase(value, "on") || equalsIgnoringCase(value, "true") ||
      equalsIgnoringCase(value, "auto")) {
    g.useImagePath = 1;
  } else {
    setBase(value);
    detectPack();
  }
  std::printf("[MSU-1] enabled: base='%s'\n", g.baseKnown ? g.base : "(awaiting ROM path)");
  std::fflush(stdout);
}

void msu1_set_rom_path(const char *image_path) {
  if (!g.enabled || !g.useImagePath || g.baseKnown || !image_path || !image_path[0]) return;
  setBase(image_path);
  char *dot = std::strrchr(g.base, '.');
  const char *slash = std::strrchr(g.base, '/');
  const char *backslash = std::strrchr(g.base, '\\');
  const char *separator = std::max(slash, backslash);  // null when there is neither
  // The extension is cut only when the dot follows the last separator, so "dir/game.sfc" becomes
  // "dir/game" and "a.b/game" is kept.
  if (dot && (!separator || dot > separator)) *dot = '\0';
}

bool msu1_enabled() { return g.enabled && g.baseKnown; }

uint8_t msu1_read(uint16_t address) {
  if (!msu1_enabled()) return 0;
  ApuLockScope lock;
  const unsigned reg = address & 7;
  // Bit 0 is always set, bit 3 marks a missing track, bit 4 playing and bit 5 repeat.
  if (reg == 0) return uint8_t(1 | g.trackMissing << 3 | g.playing << 4 | g.repeat << 5);
  if (reg == 1) {
    openDataOnce();
    if (!g.data) return 0;
    const int byte = std::fgetc(g.data);
    // Each read advances the data file; with no file or at its end, 0 is returned.
    return byte == EOF ? 0 : uint8_t(byte);
  }
  // Registers 2 to 7 return the six ID characters.
  return uint8_t(kMsuId[reg - 2]);
}

void msu1_write(uint16_t address, uint8_t value) {
  if (!msu1_enabled()) return;
  ApuLockScope lock;
  switch (address & 7) {
    case 0: case 1: case 2:
      g.seek[address & 3] = value;
      break;
    case 3:
      g.seek[3] = value;
      openDataOnce();
      if (g.data)
        seekFile(g.data, uint32_t(g.seek[0] | g.seek[1] << 8 | g.seek[2] << 16 | uint32_t(g.seek[3]) << 24));
      break;
    case 4:
      g.trackNumber = value;
      break;
    case 5:
      selectTrack(value);
      break;
    case 6:
      g.volume = value;
      break;
    default:
      g.repeat = (value >> 1) & 1;
      // Play only starts when a track is open and not missing.
      g.playing = (value & 1) && g.track && !g.trackMissing;
      break;
  }
}

void msu1_set_track_resolver(Msu1TrackResolver resolver, void *context) {
  ApuLockScope lock;
  s_track_resolver = resolver;
  s_track_context = context;
}

void msu1_mix(int16_t *out, int frames) {
  if (!msu1_enabled() || !g.playing || !g.track || frames <= 0 || !out) return;
  const double rate = RtlAudioOutputRate();
  // Source frames per output frame; at 48000 Hz the step is 0.91875. Rates below 1 fall back to a
  // step of 1.
  const double step = rate < 1 ? 1.0 : kTrackRate / rate;
  // The last output frame reads at (frames − 1) × step + phase and at its next frame, hence the
  // +2. For 800 frames at step 0.91875 from phase 0, that is int(734.0813) + 2 = 736.
  const int64_t n = std::max<int64_t>(int64_t((frames - 1) * step + s_mix_phase) + 2, 2);
  if (!growScratch(n)) return;
  // Carried frames go to the front, so position 0 is the first frame not yet fully passed.
  const int64_t carried = std::min<int64_t>(s_mix_carry_count, n);
  std::memcpy(s_mix_buf, s_mix_carry, size_t(carried) * 4);
  readTrackFrames(carried, n);

  // At volume 0 nothing is added, but the track is still read and the position still advances.
  if (g.volume != 0) {
    for (int i = 0; i < frames; ++i) {
      const double p = i * step + s_mix_phase;
      const int64_t h = int64_t(p);
      const double f = p - double(h);
      const int64_t h0 = std::min(h, n - 1), h1 = std::min(h + 1, n - 1);
      for (int channel = 0; channel < 2; ++channel) {
        const int s0 = sampleAt(h0, channel), s1 = sampleAt(h1, channel);
        const int v = int(s0 + (s1 - s0) * f);
        // The volume scales linearly from 0 to 255; the result is added to what is already in the
        // output and clamped to 16 bits.
        const int mixed = out[2 * i + channel] + g.volume * v / 255;
        out[2 * i + channel] = int16_t(std::clamp(mixed, -32768, 32767));
      }
    }
  }

  const double end = frames * step + s_mix_phase;
  // Whole frames passed are dropped, and up to kMaxCarryFrames of the rest are carried; the
  // fraction stays in the phase. For example, an end of 735.9 with n = 736 carries 1 frame and a
  // phase of 0.9.
  const int64_t consumed = std::min<int64_t>(int64_t(end), n);
  s_mix_carry_count = int(std::clamp<int64_t>(n - consumed, 0, kMaxCarryFrames));
  std::memcpy(s_mix_carry, s_mix_buf + consumed * 4, size_t(s_mix_carry_count) * 4);
  s_mix_phase = end - double(consumed);
}
