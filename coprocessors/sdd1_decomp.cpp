#include "coprocessors/sdd1_decomp.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "coprocessors/sdd1.h"

namespace {

constexpr uint8_t kFirstBitplane[4] = {1, 7, 3, 0};  // by bitplane type $00, $40, $80, $C0
constexpr uint32_t kAddressMask = 0xFFFFFF;
constexpr int kDecompressTestLines = 10;
constexpr uint32_t kTestCopyMargin = 255;

// The decoder trace has no limit: it is collected and written in large
// pieces so a traced block costs buffered writes, not a call per line.
class Trace {
 public:
  void line(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char text[192];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0) text_.append(text, std::min<size_t>(size_t(n), sizeof text - 1));
    if (text_.size() >= kFlushAt) flush();
  }
  void flush() {
    if (text_.empty()) return;
    std::fwrite(text_.data(), 1, text_.size(), stderr);
    text_.clear();
  }

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  std::string text_;
};

Trace s_trace;

// Once per run: out of the per-bit path.
template <bool kTraced>
[[gnu::noinline]] uint8_t getCodeword(Sdd1Decoder *d, uint8_t codeNum) {
  const uint8_t byte0 = d->source(d->context, d->bytePtr);
  uint8_t codeword = uint8_t(byte0 << d->bitCount);
  ++d->bitCount;
  if constexpr (kTraced)
    s_trace.line("[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
                 d->bytePtr, byte0, d->bitCount, codeNum, codeword);
  if (codeword & 0x80) {
    const uint8_t byte1 = d->source(d->context, (d->bytePtr + 1) & kAddressMask);
    codeword |= byte1 >> (9 - d->bitCount);
    d->bitCount += codeNum;
    if constexpr (kTraced)
      s_trace.line("[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n", byte0, byte1,
                   d->bitCount, codeNum, codeword);
  } else if constexpr (kTraced) {
    s_trace.line("[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", byte0, d->bitCount, codeNum,
                 codeword);
  }
  if (d->bitCount & 8) {
    d->bytePtr = (d->bytePtr + 1) & kAddressMask;
    d->bitCount &= 7;
  }
  return codeword;
}

// One symbol of run generator codeNum: true for the most probable one.
template <bool kTraced>
[[gnu::always_inline]] inline bool getRunSymbol(Sdd1Decoder *d, uint8_t codeNum, bool *endOfRun) {
  uint8_t &mps = d->MPScount[codeNum];
  uint8_t &lps = d->LPSind[codeNum];
  if constexpr (kTraced)
    s_trace.line("[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n", codeNum,
                 mps, lps, unsigned(mps == 0 && lps == 0));
  if (mps == 0 && lps == 0) {
    const uint8_t codeword = getCodeword<kTraced>(d, codeNum);
    if (codeword & 0x80) {
      lps = 1;
      mps = kSdd1RunCountTable[codeword >> (codeNum ^ 7)];
      if constexpr (kTraced)
        s_trace.line("[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", codeNum, codeword,
                     mps, unsigned(codeword >> (codeNum ^ 7)));
    } else {
      lps = 0;
      mps = uint8_t(1 << codeNum);
      if constexpr (kTraced)
        s_trace.line("[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", codeNum, codeword, mps);
    }
    if constexpr (kTraced)
      s_trace.line("[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", codeNum, mps, lps);
  }
  // Without branches: the symbol follows the data and mispredicts.
  const bool mostProbable = mps != 0;
  mps = uint8_t(mps - mostProbable);
  lps = uint8_t(lps & mostProbable);
  *endOfRun = mps == 0 && lps == 0;
  if constexpr (kTraced) {
    s_trace.line("[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", codeNum, mps, lps,
                 unsigned(!mostProbable));
    s_trace.line("[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", codeNum, mps, lps,
                 unsigned(!mostProbable), unsigned(*endOfRun));
  }
  return mostProbable;
}

template <bool kTraced>
[[gnu::always_inline]] inline uint8_t estimatorBit(Sdd1Decoder *d, uint8_t context) {
  const uint8_t status = d->contextStatus[context];
  const uint8_t mps = d->contextMps[context];
  const Sdd1Evolution &e = kSdd1Evolution[status];
  bool endOfRun = false;
  const bool mostProbable = getRunSymbol<kTraced>(d, e.code, &endOfRun);
  // At a run's end: the next state, and after a least-probable symbol in
  // state 0 or 1 a flipped MPS. Selects, not branches.
  const uint8_t next = mostProbable ? e.nextMps : e.nextLps;
  d->contextStatus[context] = endOfRun ? next : status;
  d->contextMps[context] = uint8_t(mps ^ (endOfRun & !mostProbable & (status <= 1)));
  const uint8_t bit = uint8_t(mps ^ !mostProbable);
  if constexpr (kTraced)
    s_trace.line("[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n", context, status,
                 e.code, mps, bit, unsigned(endOfRun));
  return bit;
}

template <uint8_t kType, uint8_t kContextBits, bool kTraced>
[[gnu::always_inline]] inline uint8_t contextBit(Sdd1Decoder *d) {
  if constexpr (kType == 0x00) {
    d->currBitplane ^= 1;
  } else if constexpr (kType == 0x40) {
    d->currBitplane ^= 1;
    if ((d->bitNumber & 0x7F) == 0) d->currBitplane = (d->currBitplane + 2) & 7;
  } else if constexpr (kType == 0x80) {
    d->currBitplane ^= 1;
    if ((d->bitNumber & 0x7F) == 0) d->currBitplane ^= 2;
  } else {
    d->currBitplane = d->bitNumber & 7;
  }
  const uint16_t h = d->prevBits[d->currBitplane];
  uint8_t context = uint8_t((d->currBitplane & 1) << 4);
  if constexpr (kContextBits == 0x00)
    context |= ((h & 0x1C0) >> 5) | (h & 1);
  else if constexpr (kContextBits == 0x10)
    context |= ((h & 0x180) >> 5) | (h & 1);
  else if constexpr (kContextBits == 0x20)
    context |= ((h & 0x0C0) >> 5) | (h & 1);
  else
    context |= ((h & 0x180) >> 5) | (h & 3);
  const uint8_t bit = estimatorBit<kTraced>(d, context);
  d->prevBits[d->currBitplane] = uint16_t(h << 1 | bit);
  if constexpr (kTraced)
    s_trace.line("[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> bit=%u\n",
                 d->bitplaneType, d->contextBitsInfo, d->bitNumber, d->currBitplane, context, bit);
  ++d->bitNumber;
  return bit;
}

template <uint8_t kType, uint8_t kContextBits, bool kTraced>
void launch(Sdd1Decoder *state, uint8_t *out) {
  // A copy whose address stays here: its byte-wide fields then need not be
  // reloaded after every store through out.
  Sdd1Decoder local = *state;
  Sdd1Decoder *d = &local;
  const uint32_t length = d->outputLength;
  uint32_t i = 0;
  if constexpr (kType == 0xC0) {
    while (i < length) {
      uint8_t byte = 0;
      for (int k = 0; k < 8; ++k) byte |= uint8_t(contextBit<kType, kContextBits, kTraced>(d) << k);
      out[i++] = byte;
    }
  } else {
    while (i < length) {
      uint8_t first = 0, second = 0;
      for (int k = 7; k >= 0; --k) {
        first |= uint8_t(contextBit<kType, kContextBits, kTraced>(d) << k);
        second |= uint8_t(contextBit<kType, kContextBits, kTraced>(d) << k);
      }
      out[i++] = first;
      if (i < length) out[i++] = second;
    }
  }
  *state = local;
  if constexpr (kTraced) s_trace.flush();
}

// The decoder's stages specialised for one header's layout and context bits.
struct Stages {
  uint8_t (*getBit)(Sdd1Decoder *);
  void (*launch)(Sdd1Decoder *, uint8_t *);
};

template <uint8_t kType, uint8_t kContextBits, bool kTraced>
constexpr Stages stagesFor() {
  return {contextBit<kType, kContextBits, kTraced>, launch<kType, kContextBits, kTraced>};
}

template <bool kTraced>
constexpr Stages kStages[16] = {
    stagesFor<0x00, 0x00, kTraced>(), stagesFor<0x00, 0x10, kTraced>(), stagesFor<0x00, 0x20, kTraced>(),
    stagesFor<0x00, 0x30, kTraced>(), stagesFor<0x40, 0x00, kTraced>(), stagesFor<0x40, 0x10, kTraced>(),
    stagesFor<0x40, 0x20, kTraced>(), stagesFor<0x40, 0x30, kTraced>(), stagesFor<0x80, 0x00, kTraced>(),
    stagesFor<0x80, 0x10, kTraced>(), stagesFor<0x80, 0x20, kTraced>(), stagesFor<0x80, 0x30, kTraced>(),
    stagesFor<0xC0, 0x00, kTraced>(), stagesFor<0xC0, 0x10, kTraced>(), stagesFor<0xC0, 0x20, kTraced>(),
    stagesFor<0xC0, 0x30, kTraced>()};

const Stages &stages(const Sdd1Decoder *d) {
  const int index = (d->bitplaneType | d->contextBitsInfo) >> 4;
  return sdd1_debug_enabled() ? kStages<true>[index] : kStages<false>[index];
}

void printFirst16(const uint8_t *bytes, uint32_t count) {
  for (uint32_t i = 0; i < std::min<uint32_t>(count, 16); ++i) std::fprintf(stderr, "%02X ", bytes[i]);
  std::fputc('\n', stderr);
}

int s_decompress_test_lines = 0;
int s_debug = -1;  // unread

}  // namespace

bool sdd1_debug_enabled() {
  if (s_debug < 0) s_debug = std::getenv("TARVIX_SDD1_DEBUG") != nullptr;
  return s_debug > 0;
}

void sdd1_decomp_diagnostics_reset() {
  s_debug = -1;
  s_decompress_test_lines = 0;
}

void sdd1_prepareDecomp(Sdd1Decoder *state, Sdd1ByteSource source, const void *context, uint32_t start,
                        uint32_t length) {
  *state = Sdd1Decoder{};
  state->source = source;
  state->context = context;
  state->bytePtr = start & kAddressMask;
  const uint8_t header = source(context, state->bytePtr);
  state->bitplaneType = header & 0xC0;
  state->contextBitsInfo = header & 0x30;
  state->currBitplane = kFirstBitplane[header >> 6];
  state->bitCount = 4;
  state->outputLength = length ? length : 0x10000;
}

uint8_t sdd1_cm_getBit(Sdd1Decoder *state) { return stages(state).getBit(state); }

void sdd1_ol_launch(Sdd1Decoder *state, uint8_t *out) { stages(state).launch(state, out); }

uint8_t sdd1_read_from_buf(const void *buffer, uint32_t address) {
  const auto *b = static_cast<const Sdd1Buffer *>(buffer);
  return address < b->size ? b->data[address] : 0;
}

uint8_t sdd1_read_from_stream(const void *sdd1, uint32_t address) {
  const auto *chip = static_cast<const Sdd1 *>(sdd1);
  const uint32_t offset = sdd1_bank_map(chip, address);
  return offset == kSdd1Unmapped ? 0 : chip->rom[offset];
}

void sdd1_decompress(uint8_t *out, const uint8_t *compressed, uint32_t compressedSize, uint32_t length) {
  if (!out) return;
  const Sdd1Buffer buffer{compressed, compressed ? compressedSize : 0};
  Sdd1Decoder state;
  sdd1_prepareDecomp(&state, sdd1_read_from_buf, &buffer, 0, length);
  sdd1_ol_launch(&state, out);
  if (sdd1_debug_enabled() && s_decompress_test_lines < kDecompressTestLines) {
    ++s_decompress_test_lines;
    std::fprintf(stderr, "[SDD1_DECOMP_TEST] len=%d first16: ", int(state.outputLength));
    printFirst16(out, state.outputLength);
  }
}

uint32_t sdd1_decompress_to_buf(Sdd1 *sdd1, uint32_t start, uint32_t capacity, uint8_t *out, uint32_t length) {
  if (!sdd1 || !sdd1->rom || !sdd1->romSize || !out) return 0;
  const uint32_t count = std::min({capacity, length, uint32_t{0xFFFF}});
  if (count == 0) return 0;
  Sdd1Decoder state;
  sdd1_prepareDecomp(&state, sdd1_read_from_stream, sdd1, start, count);
  sdd1_ol_launch(&state, out);
  return count;
}

uint32_t sdd1_test_decompress(Sdd1 *sdd1, uint32_t start, uint32_t capacity, uint8_t *out, uint32_t length) {
  if (!sdd1 || !sdd1->rom || !sdd1->romSize || !out) return 0;
  const uint32_t offset = sdd1_mmc_offset(sdd1, start);
  if (offset == kSdd1Unmapped) return 0;
  const uint32_t count = std::min({capacity, length, uint32_t{0xFFFF}});
  if (count == 0) return 0;
  std::vector<uint8_t> copy(count + kTestCopyMargin, 0);
  const uint32_t available = std::min<uint32_t>(uint32_t(copy.size()), sdd1->romSize - offset);
  std::copy_n(sdd1->rom + offset, available, copy.begin());
  sdd1_decompress(out, copy.data(), uint32_t(copy.size()), count);
  return count;
}
