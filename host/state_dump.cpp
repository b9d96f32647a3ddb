/*
 * Writes a snapshot of the emulated machine to a set of files that share one path prefix: raw
 * binary images of the frame picture and the memories, JSON for the registers and a summary, and
 * tab-separated tables drawn from the picture-unit write log, the coprocessor job log and the
 * sound-port trace. snes_state_dump builds the prefix once with dump_names and passes it to every
 * writer, and each writer appends its own suffix through open_output. The binary outputs go
 * through write_output and set the returned status. The text outputs are written only when their
 * file opens, and a failure to open one is just reported on standard error.
 */
#include "host/state_dump.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_wlog.h"
#include "console/snes.h"
#include "coprocessors/superfx.h"
#include "host/audio_trace.h"
#include "host/bmp_file.h"
#include "platform/platform.h"
#include "base/util.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/recomp_hw.h"

namespace {

// Longest path open_output accepts, counted without the terminating NUL.
constexpr size_t kPathLimit = 1023;
constexpr int kDumpWidth = 256;
// Bytes per row in the raw dump (four per pixel, 1024) and in the 24-bit BMP (three per pixel,
// 768). Since 768 is a multiple of four, BMP rows need no padding bytes.
constexpr size_t kRawRow = kDumpWidth * 4;
constexpr size_t kBmpRow = kDumpWidth * 3;
// Upper bounds on the records copied out of each log; records beyond them are not written.
constexpr int kMaxWriteRows = 65536;
constexpr int kMaxJobs = 4096;
constexpr int kMaxPortEvents = 65536;
// Appended to the register-write table's header when the collector reports that part of the
// frame's entries were already overwritten.
constexpr const char *kEvictedNote = "\t(ring evicted part of this frame)";

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// The common start of every output's path: dir + "/" + name, or name alone.
struct DumpNames {
  std::string prefix;
};

// A null or empty dir gives the name alone, so ("out", "f1") gives "out/f1" and (nullptr, "f1")
// gives "f1".
DumpNames dump_names(const char *dir, const char *name) {
  return {dir && *dir ? std::string(dir) + "/" + name : std::string(name)};
}

// Opens one output, reporting it when it cannot be opened.
File open_output(const DumpNames &names, const char *suffix, const char *mode) {
  const std::string path = names.prefix + suffix;
  // A path past the limit is refused rather than cut into another file's name.
  if (path.size() > kPathLimit) {
    std::fprintf(stderr, "state_dump: cannot open '%s': the path is too long\n", path.c_str());
    return File(nullptr, &std::fclose);
  }
  // A failed open is reported with the platform's error text and is still returned as an empty
  // handle, so callers only need to test it.
  File file(platform_open_output_file(path.c_str(), mode), &std::fclose);
  if (!file) {
    const char *why = FileFailureText(path.c_str(), platform_last_error());
    std::fprintf(stderr, "state_dump: cannot open '%s': %s\n", path.c_str(), why);
  }
  return file;
}

// The bytes as one file; true when all of them were written.
bool write_output(const DumpNames &names, const char *suffix, const void *bytes, size_t size) {
  File file = open_output(names, suffix, "wb");
  if (!file) return false;
  // fclose is checked as well as fwrite because buffered bytes are flushed at close, and a failure
  // there would otherwise pass. release hands the pointer over so the deleter does not close the
  // file a second time.
  const bool whole = std::fwrite(bytes, 1, size, file.get()) == size;
  return std::fclose(file.release()) == 0 && whole;
}

// The 256 columns from first_column of every row, as BGRX and as a 24-bit
// bottom-up BMP; true when both were written whole.
bool dump_picture(const DumpNames &names, const uint32_t *fb, int pitch, int first_column, int height) {
  // Both buffers are allocated before anything is written, so if either allocation fails, neither
  // picture file is written.
  const size_t rows = size_t(height);
  std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[rows * kRawRow]);
  std::unique_ptr<uint8_t[]> bmp(new (std::nothrow) uint8_t[kBmpHeaderSize + rows * kBmpRow]);
  if (!raw || !bmp) return false;
  const auto *base = reinterpret_cast<const uint8_t *>(fb);
  // Each raw row starts first_column pixels into its source row, and pitch is in bytes. With pitch
  // 2048 and first_column 64, row 3 is read from byte 3*2048 + 256.
  for (size_t y = 0; y < rows; ++y)
    std::memcpy(raw.get() + y * kRawRow, base + y * size_t(pitch) + size_t(first_column) * 4, kRawRow);
  // The raw file is written before the BMP is built, and its result is kept so that the BMP is
  // still attempted if the raw file failed.
  bool ok = write_output(names, ".fb.bgrx", raw.get(), rows * kRawRow);

  bmp_header(bmp.get(), kDumpWidth, height, 24);
  uint8_t *out = bmp.get() + kBmpHeaderSize;
  // BMP rows are stored bottom-up, so the last raw row is emitted first. The three bytes kept per
  // pixel are the B, G and R of BGRX, which is already the 24-bit BMP byte order; the X byte is
  // dropped.
  for (size_t y = rows; y-- > 0;) {
    const uint8_t *from = raw.get() + y * kRawRow;
    for (int x = 0; x < kDumpWidth; ++x, from += 4, out += 3) std::memcpy(out, from, 3);
  }
  return write_output(names, ".fb.bmp", bmp.get(), kBmpHeaderSize + rows * kBmpRow) && ok;
}

// Low byte first, as the words sit in memory.
bool dump_memories(const DumpNames &names, const Ppu &ppu) {
  // Each writer is called before "&& ok", so an earlier failure never short-circuits a later file
  // out of being written.
  bool ok = write_output(names, ".vram.bin", ppu.vram, sizeof ppu.vram);
  ok = write_output(names, ".cgram.bin", ppu.cgram, sizeof ppu.cgram) && ok;
  // The OAM file is the low table followed directly by the high table.
  uint8_t oam[sizeof ppu.oam + sizeof ppu.high_oam];
  std::memcpy(oam, ppu.oam, sizeof ppu.oam);
  std::memcpy(oam + sizeof ppu.oam, ppu.high_oam, sizeof ppu.high_oam);
  return write_output(names, ".oam.bin", oam, sizeof oam) && ok;
}

void write_regs(std::FILE *out, uint32_t frame, const PpuRegs &r, const Dma *dma) {
  // The JSON object is printed by hand, one field group per call; the fields packed from several
  // registers put the first-named register in the lowest byte.
  std::fprintf(out, "{\n  \"frame\": %u,\n", frame);
  std::fprintf(out, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", r.inidisp, r.obsel, r.bgmode,
               r.mosaic);
  // bg_tile_adr holds bg12nba in its low byte and bg34nba in the next byte.
  std::fprintf(out, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3],
               unsigned(r.bg12nba | r.bg34nba << 8));
  std::fprintf(out, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", r.hscroll[0], r.hscroll[1],
               r.hscroll[2], r.hscroll[3], r.vscroll[0], r.vscroll[1], r.vscroll[2], r.vscroll[3]);
  const int16_t *m = r.m7matrix;
  // The signed matrix entries are written in the order A, B, C, D, X, Y, horizontal offset,
  // vertical offset.
  std::fprintf(out, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", r.m7sel,
               r.setini, m[kM7A], m[kM7B], m[kM7C], m[kM7D], m[kM7X], m[kM7Y], m[kM7Hofs], m[kM7Vofs]);
  // windowsel packs w12sel, w34sel, wobjsel and spare from the low byte upward; wbgobjlog packs
  // wbglog below wobjlog.
  std::fprintf(out, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", r.fixed_color,
               r.w12sel | r.w34sel << 8 | r.wobjsel << 16 | unsigned(r.spare) << 24,
               unsigned(r.wbglog | r.wobjlog << 8));
  std::fprintf(out, "  \"window\": [%u, %u, %u, %u],\n", r.window[0], r.window[1], r.window[2], r.window[3]);
  std::fprintf(out, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", r.tm, r.ts, r.tmw, r.tsw);
  std::fprintf(out, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", r.cgwsel, r.cgadsub);
  std::fprintf(out, "  \"hdmaen_last\": %u,\n", g_tarvix_last_hdmaen);
  std::fputs("  \"dma\": [\n", out);
  // With no DMA unit the array is printed empty. Otherwise every channel gets an object, and all
  // but the last are followed by a comma so the JSON stays valid.
  for (int ch = 0; dma && ch < kDmaChannels; ++ch) {
    const DmaChannel &c = dma->channel[ch];
    std::fprintf(out,
                 "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, \"aBank\": %u, "
                 "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
                 ch, c.mode, c.indirect, c.fromB, c.bAdr, c.aBank, c.aAdr, c.indBank, c.size, c.hdmaActive,
                 ch < kDmaChannels - 1 ? "," : "");
  }
  std::fputs("  ]\n}\n", out);
}

// Unknown source codes print as "?" instead of stopping the row.
const char *write_source_name(uint8_t source) {
  switch (source) {
    case kPpuWriteCpu:
      return "cpu";
    case kPpuWriteDma:
      return "dma";
    case kPpuWriteHdma:
      return "hdma";
    case kPpuWriteReplay:
      return "replay";
    default:
      return "?";
  }
}

void write_register_log(std::FILE *out, uint32_t frame) {
  // Heap buffer sized to the row limit. The collector fills at most kMaxWriteRows entries for the
  // given frame and sets truncated when the log no longer held all of them.
  std::vector<PpuWriteLogEntry> rows(kMaxWriteRows);
  int truncated = 0;
  const int count = ppu_wlog_collect(frame, rows.data(), kMaxWriteRows, &truncated);
  std::fprintf(out, "# frame\tline\taddr\tvalue\tsource%s\n", truncated ? kEvictedNote : "");
  for (int i = 0; i < count; ++i) {
    const PpuWriteLogEntry &e = rows[size_t(i)];
    // Address as four hex digits, value as two.
    std::fprintf(out, "%u\t%d\t%04X\t%02X\t%s\n", e.frame, e.line, e.address, e.value, write_source_name(e.source));
  }
}

void write_superfx_jobs(std::FILE *out) {
  std::vector<SuperFxJob> jobs(kMaxJobs);
  const size_t count = superfx_job_log(jobs.data(), kMaxJobs);
  std::fputs("# start_master\tstop_master\tclocks\tpc24\n", out);
  for (size_t i = 0; i < count; ++i) {
    const SuperFxJob &j = jobs[i];
    // A zero stop clock marks a job with no recorded end. Its clocks column prints -1 instead of
    // the wrapped result of 0 minus the start.
    const long long clocks = j.stopMaster ? static_cast<long long>(j.stopMaster - j.startMaster) : -1;
    std::fprintf(out, "%llu\t%llu\t%lld\t%06X\n", static_cast<unsigned long long>(j.startMaster),
                 static_cast<unsigned long long>(j.stopMaster), clocks, j.entryAddress);
  }
}

const char *port_event_name(uint8_t kind) {
  switch (kind) {
    case kAudioEventCpuPortWrite:
      return "cpu_wr";
    case kAudioEventSpcPortRead:
      return "spc_rd";
    case kAudioEventSpcPortWrite:
      return "spc_wr";
    case kAudioEventCpuPortRead:
      return "cpu_rd";
    case kAudioEventCpuPortApply:
      return "cpu_ap";
    default:
      return "?";
  }
}

void write_port_events(std::FILE *out) {
  std::vector<AudioTracePortEvent> events(kMaxPortEvents);
  uint64_t first = 0, total = 0;
  // Copies at most kMaxPortEvents events, starting from the first one the trace still holds; only
  // count decides how many rows are printed.
  const int count = audio_trace_copy_port_events(0, kMaxPortEvents, events.data(), &first, &total);
  std::fputs("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n", out);
  for (int i = 0; i < count; ++i) {
    const AudioTracePortEvent &e = events[size_t(i)];
    std::fprintf(out, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", e.frame, unsigned(int(e.line)), e.dot,
                 port_event_name(e.kind), e.port, e.byte, static_cast<unsigned long long>(e.sample));
  }
}

}  // namespace

int snes_state_dump(const char *dir, const char *name, const uint32_t *fb, int pitch, int first_column, int fb_height,
                    uint32_t frame) {
  // A null name is treated as empty, so the files are named by dir and suffix alone.
  const DumpNames names = dump_names(dir, name ? name : "");
  const Ppu *ppu = g_ppu;
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  // Picture files are written only for a non-null buffer with at least one row. Without them,
  // info.json reports a height of 0.
  const bool picture = fb && fb_height > 0;
  bool ok = true;

  if (picture) ok = dump_picture(names, fb, pitch, first_column, fb_height);
  ok = write_output(names, ".wram.bin", g_ram, kSnesWramSize) && ok;
  if (ppu) ok = dump_memories(names, *ppu) && ok;
  // Battery RAM is dumped only when the cartridge has a RAM buffer of non-zero size, and the same
  // size is reported in info.json.
  const uint32_t sram_size = cart && cart->ram ? cart->ramSize : 0;
  if (sram_size) ok = write_output(names, ".sram.bin", cart->ram, sram_size) && ok;

  // The registers file is opened, and so created, even without a picture unit, but it is only
  // filled when one exists.
  if (File out = open_output(names, ".regs.json", "w"); out && ppu) write_regs(out.get(), frame, ppu->regs, g_dma);
  if (File out = open_output(names, ".ppuw.tsv", "w")) write_register_log(out.get(), frame);
  // The DMA trace records nothing in this build: the table is its header alone.
  if (File out = open_output(names, ".dma.tsv", "w"))
    std::fputs("# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize\n", out.get());
  // The coprocessor job table is produced only for cartridges that carry that chip.
  if (cart && cart->superfx)
    if (File out = open_output(names, ".gsu.tsv", "w")) write_superfx_jobs(out.get());
  if (File out = open_output(names, ".apu.tsv", "w")) write_port_events(out.get());
  // The summary always gives the dump width as 256. Without a console object, the beam position
  // prints as 0.
  if (File out = open_output(names, ".info.json", "w"))
    std::fprintf(out.get(),
                 "{\"frame\": %u, \"fb_width\": %d, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", "
                 "\"source\": \"tarvix\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, "
                 "\"vpos\": %u, \"hpos\": %u}\n",
                 frame, kDumpWidth, picture ? fb_height : 0, g_snes_ppu_dbg_layer_mask, sram_size,
                 static_cast<unsigned long long>(g_cpu.master_clock), g_snes ? g_snes->vPos : 0u,
                 g_snes ? g_snes->hPos : 0u);
  // Only the binary files count here; a text file that failed to open has already been reported
  // and does not change the result.
  return ok ? 0 : -1;
}
