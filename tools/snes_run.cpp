// Headless runner: loads any cartridge image and runs it for a number of
// frames through the frame runner, with the beam frame driver and every guest
// instruction interpreted. No window and no audio device: the runner pulls
// the audio output after every frame as a device would, and can write it as
// a WAV file and the console's memories as raw dumps. With TARVIX_MSU1 set,
// the MSU-1 pack is looked for beside the image.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "platform/host_contract.h"
#include "platform/platform.h"
#include "coprocessors/msu1.h"
#include "runtime/audio_output.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "base/util.h"
#include "tools/png_write.h"

namespace {

// The usage text is printed to stderr by fail for exit code 2, and to stdout for --help.
constexpr const char *kUsage =
    "usage: snes_run IMAGE --frames N [--pad HEX] [--pad-script FILE] [--dump DIR] [--wav FILE]\n"
    "  --frames N         run N frames (at least 1)\n"
    "  --pad HEX          input word held for the whole run (pad 1 in bits 0-11, pad 2 in 12-23)\n"
    "  --pad-script FILE  lines \"FRAME HEX\": the input word from that frame on\n"
    "  --dump DIR         after the last frame write wram.bin, vram.bin, cgram.bin, oam.bin, sram.bin and\n"
    "                     frame.png, the last frame's picture\n"
    "  --wav FILE         the sound of the run, 32,040 Hz 16-bit stereo\n";

// The same rate is given to the runtime's audio output and written into the WAV header, so the
// header describes the samples actually pulled.
constexpr uint32_t kWavRate = 32040;
// Two pads of 12 bits each, 24 bits in all.
constexpr uint32_t kInputMask = 0xFFFFFF;
constexpr int kPictureWidth = 256;
constexpr int kPictureLines = 224;

struct PadChange {
  uint64_t frame;
  uint32_t input;
};

// have_frames records whether --frames was given, so that a missing --frames can be reported on
// its own.
struct Options {
  std::string image;
  uint64_t frames = 0;
  bool have_frames = false;
  uint32_t pad = 0;
  std::string pad_script;
  std::string dump_dir;
  std::string wav;
  bool help = false;
};

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};

// The whole text is one number in the base, within max.
bool parse_number(const char *text, int base, uint64_t max, uint64_t *out) {
  // Empty and signed texts are refused because strtoull would accept "-1" and wrap it to a huge
  // value.
  if (!text || !*text || *text == '-' || *text == '+') return false;
  errno = 0;
  char *end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, base);
  // errno reports a value too large for unsigned long long. A nonzero *end means text was left
  // over.
  if (errno != 0 || *end != 0 || value > max) return false;
  *out = value;
  return true;
}

bool parse_args(int argc, char **argv, Options &options, std::string &error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // --help returns at once, so arguments after it are not checked.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    }
    const bool takes_value = arg == "--frames" || arg == "--pad" || arg == "--pad-script" || arg == "--dump" ||
                             arg == "--wav";
    // The value check comes before any ++i, so argv[++i] below always exists.
    if (takes_value && i + 1 >= argc) {
      error = arg + " needs a value";
      return false;
    }
    uint64_t number = 0;
    if (arg == "--frames") {
      if (!parse_number(argv[++i], 10, UINT64_MAX, &number) || number == 0) {
        error = "--frames takes a whole number of at least 1";
        return false;
      }
      options.frames = number;
      options.have_frames = true;
    } else if (arg == "--pad") {
      if (!parse_number(argv[++i], 16, kInputMask, &number)) {
        error = "--pad takes a hexadecimal input word up to FFFFFF";
        return false;
      }
      options.pad = static_cast<uint32_t>(number);
    } else if (arg == "--pad-script") {
      options.pad_script = argv[++i];
    } else if (arg == "--dump") {
      options.dump_dir = argv[++i];
    } else if (arg == "--wav") {
      options.wav = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else if (options.image.empty()) {
      options.image = arg;
    } else {
      error = "more than one image given";
      return false;
    }
  }
  // Only the first problem is reported: a missing image before a missing --frames.
  if (options.image.empty()) error = "no image given";
  else if (!options.have_frames) error = "--frames is required";
  return error.empty();
}

// Lines "FRAME HEX"; blank lines and text after '#' are ignored. Changes are
// kept in file order and applied from their frame on.
bool load_pad_script(const std::string &path, std::vector<PadChange> &changes, std::string &error) {
  size_t size = 0;
  std::unique_ptr<uint8_t, FreeDeleter> text(ReadWholeFile(path.c_str(), &size));
  if (!text) {
    const char *kind = NonRegularFileKind(path.c_str());
    error = kind ? "pad script " + path + " is " + kind : "cannot read pad script " + path;
    return false;
  }
  TextLines lines = TextLinesOver(reinterpret_cast<char *>(text.get()), size, path.c_str());
  while (char *line = NextLineStripComments(&lines)) {
    // A malformed line, such as one holding a NUL byte, stops reading here and is reported after
    // the loop.
    if (lines.first_bad) break;
    if (!*line) continue;
    // rest catches a third word. "120 0800" scans 2 items, while "120 0800 x" scans 3 and is
    // refused.
    char frame_text[32], input_text[32], rest[2];
    uint64_t frame = 0, input = 0;
    if (std::sscanf(line, "%31s %31s %1s", frame_text, input_text, rest) != 2 ||
        !parse_number(frame_text, 10, UINT64_MAX, &frame) || !parse_number(input_text, 16, kInputMask, &input)) {
      error = path + ":" + std::to_string(lines.number) + ": expected \"FRAME HEX\"";
      return false;
    }
    changes.push_back({frame, static_cast<uint32_t>(input)});
  }
  // Every malformed line ends the run, the one holding a NUL byte too.
  if (lines.first_bad) {
    error = path + ":" + std::to_string(lines.first_bad) + ": expected \"FRAME HEX\"";
    return false;
  }
  return true;
}

// Every change whose frame has been reached is applied in file order, so the last one in the file
// wins. With (0,1), (60,2), (30,3), frame 70 gets 3. If none applies, the --pad value is returned.
uint32_t input_for_frame(uint64_t frame, uint32_t input, const std::vector<PadChange> &changes) {
  for (const PadChange &change : changes)
    if (change.frame <= frame) input = change.input;
  return input;
}

// Pulls as many frames as the guest frame produced through the runtime's
// audio output at the console's own rate, as a device would: the console's
// sound with the MSU-1 track and the mod voices mixed in.
void drain_sound(uint32_t produced, std::vector<int16_t> *keep) {
  if (produced == 0) return;
  // Two interleaved channels per sample frame.
  std::vector<int16_t> block(size_t(produced) * 2);
  RtlRenderAudio(block.data(), static_cast<int>(produced), 2);
  // The sound is pulled even when it is not kept, so the output is drained every frame either way.
  if (keep) keep->insert(keep->end(), block.begin(), block.end());
}

// False with *why naming the file and the reason when it cannot be written.
bool write_file(const std::string &path, const void *data, size_t size, std::string *why) {
  // The FILE is held by unique_ptr so every early exit closes it.
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(platform_open_output_file(path.c_str(), "wb"), &std::fclose);
  bool ok = file != nullptr;
  if (ok) {
    // A size of 0 skips fwrite, so a null data pointer, as for an absent SRAM, is accepted.
    const bool written = size == 0 || std::fwrite(data, 1, size, file.get()) == size;
    // The pointer is released before this explicit fclose so the file is not closed twice. The
    // result is checked because a buffered write can fail only at close.
    ok = std::fclose(file.release()) == 0 && written;
  }
  if (!ok) *why = path + ": " + FileFailureText(path.c_str(), platform_last_error());
  return ok;
}

void put_u16(std::vector<uint8_t> &out, uint32_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}

void put_u32(std::vector<uint8_t> &out, uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}

bool write_wav(const std::string &path, const std::vector<int16_t> &samples, std::string *why) {
  // Each 16-bit sample takes 2 bytes.
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + data_bytes);
  for (char c : std::string("RIFF")) out.push_back(uint8_t(c));
  // The RIFF size counts the 36 header bytes after this field plus the data.
  put_u32(out, 36 + data_bytes);
  for (char c : std::string("WAVEfmt ")) out.push_back(uint8_t(c));
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 2);  // stereo
  put_u32(out, kWavRate);
  // Byte rate is 32,040 × 4 = 128,160, which is two channels of two bytes. Block align is 4.
  put_u32(out, kWavRate * 4);
  put_u16(out, 4);
  put_u16(out, 16);
  for (char c : std::string("data")) out.push_back(uint8_t(c));
  put_u32(out, data_bytes);
  for (int16_t sample : samples) put_u16(out, uint16_t(sample));
  return write_file(path, out.data(), out.size(), why);
}

// VRAM, CGRAM and OAM as the console stores them, little-endian words.
std::vector<uint8_t> words_to_bytes(const uint16_t *words, size_t count) {
  std::vector<uint8_t> bytes;
  bytes.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) put_u16(bytes, words[i]);
  return bytes;
}

bool write_dumps(const std::string &dir, std::string *why) {
  // A failure to create the directory leaves why empty, and the caller then leaves out the ":
  // reason" part.
  if (!platform_make_directory(dir.c_str())) return false;
  const Ppu *ppu = g_ppu;
  // 256 low-table words become 512 bytes, followed by the high table's bytes.
  std::vector<uint8_t> oam = words_to_bytes(ppu->oam, 256);
  oam.insert(oam.end(), ppu->high_oam, ppu->high_oam + sizeof ppu->high_oam);
  const std::vector<uint8_t> vram = words_to_bytes(ppu->vram, kPpuVramWords);
  const std::vector<uint8_t> cgram = words_to_bytes(ppu->cgram, 256);
  return write_file(dir + "/wram.bin", g_ram, sizeof g_ram, why) &&
         write_file(dir + "/vram.bin", vram.data(), vram.size(), why) &&
         write_file(dir + "/cgram.bin", cgram.data(), cgram.size(), why) &&
         write_file(dir + "/oam.bin", oam.data(), oam.size(), why) &&
         write_file(dir + "/sram.bin", g_sram, g_sram ? size_t(g_sram_size) : 0, why) &&
         tarvix_write_frame_png(dir + "/frame.png", ppu, why);
}

// A plain title: every guest instruction runs in the interpreter under the
// beam frame driver.
const RtlGameInfo kRunnerTitle = [] {
  // Value-initialised, so any hook not set below stays null.
  RtlGameInfo info{};
  info.title = "snes_run";
  info.run_one_frame = snes_beam_frame_driver_run_frame;
  info.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
  info.session_reset = snes_beam_frame_driver_reset;
  return info;
}();

int fail(int code, const std::string &message) {
  std::fprintf(stderr, "snes_run: %s\n", message.c_str());
  // Code 2 marks argument and pad-script errors, which also print the usage.
  if (code == 2) std::fputs(kUsage, stderr);
  return code;
}

int run(const Options &options, const std::vector<PadChange> &changes) {
  uint64_t file_size = 0;
  // The size is checked before reading, so an unsuitable file is refused without being read in
  // whole.
  if (!RegularFileSize(options.image.c_str(), &file_size)) {
    // The error is saved before NonRegularFileKind runs its own calls.
    const int error = platform_last_error();
    if (const char *kind = NonRegularFileKind(options.image.c_str())) return fail(1, options.image + " is " + kind);
    return fail(1, "cannot read " + options.image + ": " + platform_error_text(error));
  }
  if (const char *refusal = cart_image_size_refusal(file_size)) return fail(1, options.image + " " + refusal);
  size_t size = 0;
  std::unique_ptr<uint8_t, FreeDeleter> image(ReadWholeFile(options.image.c_str(), &size));
  if (!image) return fail(1, "cannot read " + options.image);
  RtlRegisterGame(&kRunnerTitle);
  msu1_set_rom_path(options.image.c_str());
  if (!SnesInit(image.get(), static_cast<uint32_t>(size))) return fail(1, options.image + " is not a cartridge image that loads");

  // One row more than the 224 picture lines.
  std::vector<uint32_t> pixels(size_t(kPictureWidth) * (kPictureLines + 1));
  std::vector<int16_t> sound;
  RtlSetAudioOutputRate(kWavRate);
  for (uint64_t frame = 0; frame < options.frames; ++frame) {
    // The unsigned difference of the cursors after and before the frame gives the number of
    // samples produced, even if the counter wraps.
    const uint32_t cursor = RtlAudioProducerCursor();
    RtlRunFrame(input_for_frame(frame, options.pad, changes));
    // The buffer is bound again each frame, just before the frame is drawn, with render flags 1.
    PpuBeginDrawing(g_ppu, pixels.data(), kPictureWidth * 4, 1);
    kRunnerTitle.draw_ppu_frame();
    drain_sound(RtlAudioProducerCursor() - cursor, options.wav.empty() ? nullptr : &sound);
  }

  int code = 0;
  std::string why;
  if (!options.dump_dir.empty() && !write_dumps(options.dump_dir, &why))
    code = fail(1, "cannot write dumps to " + options.dump_dir + (why.empty() ? "" : ": " + why));
  // The WAV is written only if the dumps succeeded or were not asked for.
  if (code == 0 && !options.wav.empty() && !write_wav(options.wav, sound, &why)) code = fail(1, "cannot write " + why);
  rtl_shutdown();
  return code;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  std::string error;
  if (!parse_args(argc, argv, options, error)) return fail(2, error);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::vector<PadChange> changes;
  // Pad-script errors, like argument errors, exit with code 2.
  if (!options.pad_script.empty() && !load_pad_script(options.pad_script, changes, error)) return fail(2, error);
  return run(options, changes);
}
