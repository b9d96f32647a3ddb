#include "coprocessors/sdd1_decomp.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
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

// The compressed bits, fetched ahead into a 64-bit window so a codeword is
// taken without a branch and the source is asked once a byte. The read
// position, in bits from the start byte, is what was fetched less what the
// window still holds.
struct BitReader {
  Sdd1ByteSource source;
  const void *context;
  uint32_t start;    // the record's byte pointer when the reader opened
  uint32_t fetched;  // bytes fetched from start on
  uint64_t window;   // the bits from the read position on, the first in bit 63
  int windowBits;    // how many of them are fetched

  uint32_t position() const { return fetched * 8 - uint32_t(windowBits); }
  uint32_t bytePtr() const { return (start + (position() >> 3)) & kAddressMask; }
  uint32_t bitCount() const { return position() & 7; }
};

BitReader openReader(const Sdd1Decoder *d) {
  // The consumed bits of the first byte fall off the window's top.
  return {d->source, d->context, d->bytePtr, 0, 0, -int(d->bitCount)};
}

void closeReader(Sdd1Decoder *d, const BitReader &in) {
  d->bytePtr = in.bytePtr();
  d->bitCount = uint8_t(in.bitCount());
}

[[gnu::noinline]] void fillWindow(BitReader *in) {
  for (; in->windowBits <= 56; in->windowBits += 8)
    in->window |= uint64_t(in->source(in->context, (in->start + in->fetched++) & kAddressMask))
                  << (56 - in->windowBits);
}

// The codeword for code number codeNum at the read position: the rest of
// the byte and, for an escape (bit 7 set), the next byte's bits that
// complete it. Decoding looks only at bit 7 of the other codewords, so only
// the trace clears those next bits from them. Moves past the codeword when
// take is set, without a branch: every run edge calls it, empty generator
// or not.
template <bool kTraced>
[[gnu::always_inline]] inline uint8_t readCodeword(BitReader *in, unsigned codeNum, bool take) {
  if (in->windowBits < 8) [[unlikely]]
    fillWindow(in);
  const uint8_t bits = uint8_t(in->window >> 56);
  const unsigned escape = bits >> 7;
  const unsigned length = (1 + (codeNum & (0 - escape))) & (0 - unsigned(take));
  const uint8_t codeword = kTraced && !escape ? uint8_t(bits & (0xFF << in->bitCount())) : bits;
  if (kTraced && take) {
    const uint32_t bytePtr = in->bytePtr(), bitCount = in->bitCount();
    const uint8_t byte0 = in->source(in->context, bytePtr);
    s_trace.line("[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n", bytePtr,
                 byte0, bitCount + 1, codeNum, uint8_t(byte0 << bitCount));
    if (escape)
      s_trace.line("[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n", byte0,
                   in->source(in->context, (bytePtr + 1) & kAddressMask), bitCount + length, codeNum, codeword);
    else
      s_trace.line("[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", byte0, bitCount + length,
                   codeNum, codeword);
  }
  in->window <<= length;
  in->windowBits -= int(length);
  return codeword;
}

// The decoder state a decompression keeps in registers rather than in the
// record while it runs: the run generators, every context's code number and
// MPS, and the histories of the bit planes it takes in turn. The contexts'
// evolution states stay in the record: only run edges use them.
template <uint8_t kType>
struct Registers {
  static constexpr int kPlanes = kType == 0xC0 ? 8 : 2;
  // Byte c: the symbols left in generator c's run, its closing LPS included
  // (at most 128: 2^7 MPS, or an escape's shorter run and its LPS). A run
  // starts with at least one, so taking a symbol never borrows.
  uint64_t runs;
  // Bit c: generator c's run closes with a least-probable symbol.
  uint32_t lpsEnds;
  // One per plane parity, [0] for the parity of slot 0: a nibble per
  // context, at 4 times its low four bits (see modelNibble).
  uint64_t models[2];
  // Slot i: the history of the i-th plane of a turn (a byte for $C0, one
  // round of a plane pair otherwise).
  uint32_t history[kPlanes];
  // The bytes of a plane pair are the low bits of its two histories, but
  // for the bits that a move to another pair in mid-byte replaced: these
  // flip them back.
  uint32_t byteFix[2];
  uint8_t ringBase;  // the plane of slot 0
  uint16_t bitNumber;
};

template <uint8_t kType>
constexpr uint8_t planeOfSlot(uint8_t ringBase, int slot) {
  return kType == 0xC0 ? uint8_t((ringBase + slot) & 7) : uint8_t(ringBase ^ slot);
}

// A context's nibble: its MPS in bit 0, its code number above. Times 4, the
// nibble holds the code's shift to its generator's byte in the runs.
uint8_t modelNibble(uint8_t status, uint8_t mps) { return uint8_t(kSdd1Evolution[status].code << 1 | (mps & 1)); }

uint64_t modelOfParity(const Sdd1Decoder *d, int parity) {
  uint64_t model = 0;
  for (int i = 0; i < 16; ++i) {
    const int context = parity << 4 | i;
    model |= uint64_t(modelNibble(d->contextStatus[context], d->contextMps[context])) << (4 * i);
  }
  return model;
}

// What a symbol does to its context, by evolution state and by what it
// ends: no run (0), a run with an MPS (1) or with an LPS (2). The next state,
// and the bits of the context's model nibble that change with it.
struct Transition {
  uint8_t next, nibbleFlip;
};
constexpr auto kTransitions = [] {
  std::array<std::array<Transition, 3>, 33> table{};
  for (uint8_t status = 0; status < 33; ++status) {
    const Sdd1Evolution &e = kSdd1Evolution[status];
    table[status][0] = {status, 0};
    table[status][1] = {e.nextMps, uint8_t((e.code ^ kSdd1Evolution[e.nextMps].code) << 1)};
    // After an LPS, states 0 and 1 also flip the MPS.
    table[status][2] = {e.nextLps,
                        uint8_t((e.code ^ kSdd1Evolution[e.nextLps].code) << 1 | (status <= 1))};
  }
  return table;
}();

// The run a codeword starts, by code number and codeword: its MPS count,
// plus the closing LPS of an escape.
constexpr auto kRunOfCodeword = [] {
  std::array<std::array<uint8_t, 256>, 8> table{};
  for (unsigned code = 0; code < 8; ++code)
    for (unsigned codeword = 0; codeword < 256; ++codeword)
      table[code][codeword] = codeword & 0x80 ? uint8_t(kSdd1RunCountTable[codeword >> (code ^ 7)] + 1)
                                              : uint8_t(1 << code);
  return table;
}();

template <uint8_t kType>
[[gnu::always_inline]] inline Registers<kType> loadRegisters(const Sdd1Decoder *d) {
  Registers<kType> r{};
  for (int c = 0; c < 8; ++c) {
    const bool lpsEnd = d->LPSind[c] != 0;
    r.runs |= uint64_t(d->MPScount[c] + lpsEnd) << (8 * c);
    r.lpsEnds |= uint32_t(lpsEnd) << c;
  }
  r.bitNumber = d->bitNumber;
  // The planes of $C0 follow the bit number; the others flip bit 0 first.
  r.ringBase = kType == 0xC0 ? uint8_t(d->bitNumber & 7) : uint8_t(d->currBitplane ^ 1);
  r.models[0] = modelOfParity(d, r.ringBase & 1);
  r.models[1] = modelOfParity(d, (r.ringBase & 1) ^ 1);
  for (int i = 0; i < r.kPlanes; ++i) r.history[i] = d->prevBits[planeOfSlot<kType>(r.ringBase, i)];
  return r;
}

template <uint8_t kType>
[[gnu::always_inline]] inline void storeRegisters(Sdd1Decoder *d, const Registers<kType> &r, int lastSlot) {
  for (int c = 0; c < 8; ++c) {
    const uint8_t left = uint8_t(r.runs >> (8 * c));
    const uint8_t lpsEnd = (r.lpsEnds >> c) & 1;
    d->MPScount[c] = left ? uint8_t(left - lpsEnd) : 0;
    d->LPSind[c] = left ? lpsEnd : 0;
  }
  d->bitNumber = r.bitNumber;
  d->currBitplane = planeOfSlot<kType>(r.ringBase, lastSlot);
  for (int x = 0; x < 32; ++x)
    d->contextMps[x] = (r.models[((x >> 4) ^ r.ringBase) & 1] >> (4 * (x & 15))) & 1;
  for (int i = 0; i < r.kPlanes; ++i) d->prevBits[planeOfSlot<kType>(r.ringBase, i)] = uint16_t(r.history[i]);
}

// Every 128 bits types $40 and $80 move to another plane pair: the ring is
// written back and refilled with the new pair's histories. From the start of
// a block that falls before a byte pair's first round.
template <uint8_t kType, int kSlot, int kRound>
[[gnu::always_inline]] inline void startPlanePair(Sdd1Decoder *d, Registers<kType> &r) {
  for (int i = 0; i < 2; ++i) d->prevBits[planeOfSlot<kType>(r.ringBase, i)] = uint16_t(r.history[i]);
  const uint8_t flipped = planeOfSlot<kType>(r.ringBase, kSlot);
  const uint8_t plane = kType == 0x40 ? uint8_t((flipped + 2) & 7) : uint8_t(flipped ^ 2);
  r.ringBase = uint8_t(plane ^ kSlot);  // the same parity: the models stay
  for (int i = 0; i < 2; ++i) {
    const uint32_t history = d->prevBits[planeOfSlot<kType>(r.ringBase, i)];
    const int bitsDone = kRound + (i < kSlot);
    r.byteFix[i] ^= ((r.history[i] ^ history) & ((1u << bitsDone) - 1)) << (8 - bitsDone);
    r.history[i] = history;
  }
}

// The context's low four bits (bits 8-6 and 0 of the history for context
// bits $00, 8-7 and 0 for $10, 7-6 and 0 for $20, 8-7 and 1-0 for $30),
// times 4: where its nibble sits in a model.
template <uint8_t kContextBits>
[[gnu::always_inline]] inline unsigned nibbleShift(uint32_t h) {
  if constexpr (kContextBits == 0x00)
    return ((h >> 3) & 0x38) | (h & 1) << 2;
  else if constexpr (kContextBits == 0x10)
    return ((h >> 3) & 0x30) | (h & 1) << 2;
  else if constexpr (kContextBits == 0x20)
    return ((h >> 3) & 0x18) | (h & 1) << 2;
  else
    return ((h >> 3) & 0x30) | (h & 3) << 2;
}

// A symbol where a run starts or ends: an empty generator first reads its
// next run's codeword, and the symbol that ends a run moves its context to
// the next state (flipping the MPS after an LPS in state 0 or 1). Every
// other symbol is the context's MPS and needs none of this. Which of the two
// an edge does follows the data, so both are arithmetic, not branches.
template <bool kTraced>
[[gnu::always_inline]] inline uint8_t symbolAtRunEdge(Sdd1Decoder *d, BitReader *in, uint64_t &runs,
                                                       uint32_t &lpsEnds, uint64_t &model, unsigned parity,
                                                       unsigned shift) {
  const unsigned context = parity << 4 | shift >> 2;
  const unsigned nibble = unsigned(model >> shift) & 0xF;
  const unsigned codeNum = nibble >> 1;
  const unsigned mps = nibble & 1;
  const unsigned runShift = 8 * codeNum;
  unsigned left = unsigned(runs >> runShift) & 0xFF;
  const bool empty = left == 0;
  if constexpr (kTraced) {
    const unsigned lpsEnd = (lpsEnds >> codeNum) & 1;
    s_trace.line("[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n", codeNum,
                 left ? left - lpsEnd : 0, left ? lpsEnd : 0, unsigned(empty));
  }
  const uint8_t codeword = readCodeword<kTraced>(in, codeNum, empty);
  const unsigned escape = codeword >> 7;
  const unsigned run = kRunOfCodeword[codeNum][codeword];
  // An empty generator starts the codeword's run.
  const unsigned fresh = run & (0 - unsigned(empty));
  left |= fresh;
  runs |= uint64_t(fresh) << runShift;
  lpsEnds ^= (((lpsEnds >> codeNum) ^ escape) & unsigned(empty)) << codeNum;
  const unsigned lpsEnd = (lpsEnds >> codeNum) & 1;
  if (kTraced && empty) {
    const unsigned mpsRun = run - escape;
    if (escape)
      s_trace.line("[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", codeNum, codeword,
                   mpsRun, unsigned(codeword >> (codeNum ^ 7)));
    else
      s_trace.line("[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", codeNum, codeword, mpsRun);
    s_trace.line("[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", codeNum, mpsRun, escape);
  }
  const unsigned endOfRun = left == 1;
  const unsigned leastProbable = endOfRun & lpsEnd;
  const uint8_t bit = uint8_t(mps ^ leastProbable);
  const uint8_t status = d->contextStatus[context];
  if constexpr (kTraced) {
    const unsigned after = left - 1;
    s_trace.line("[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", codeNum, after ? after - lpsEnd : 0,
                 after ? lpsEnd : 0, leastProbable);
    s_trace.line("[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", codeNum,
                 after ? after - lpsEnd : 0, after ? lpsEnd : 0, leastProbable, endOfRun);
    s_trace.line("[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n", context, status,
                 codeNum, mps, bit, endOfRun);
  }
  const Transition &t = kTransitions[status][endOfRun + leastProbable];
  d->contextStatus[context] = t.next;
  model ^= uint64_t(t.nibbleFlip) << shift;
  return bit;
}

// Decodes the bit of the given slot of a turn.
template <uint8_t kType, uint8_t kContextBits, bool kTraced, int kSlot, int kRound = 0>
[[gnu::always_inline]] inline uint8_t decodeBit(Sdd1Decoder *d, BitReader *in, Registers<kType> &r) {
  if constexpr (kType == 0x40 || kType == 0x80)
    if ((r.bitNumber & 0x7F) == 0) [[unlikely]] startPlanePair<kType, kSlot, kRound>(d, r);
  uint32_t &h = r.history[kSlot];
  uint64_t &model = r.models[kSlot & 1];
  const unsigned parity = planeOfSlot<kType>(r.ringBase, kSlot) & 1;
  const unsigned shift = nibbleShift<kContextBits>(h);
  const uint64_t nibble = model >> shift;
  // The code number times 8; the mask is the one x86 shifts apply.
  const unsigned runShift = unsigned(nibble << 2) & 0x38;
  unsigned bit = nibble & 1;
  // Inside a run the symbol is the MPS, whatever the generator's count.
  if (kTraced || ((r.runs >> runShift) & 0xFF) <= 1) [[unlikely]]
    bit = symbolAtRunEdge<kTraced>(d, in, r.runs, r.lpsEnds, model, parity, shift);
  r.runs -= uint64_t(1) << runShift;
  if constexpr (kTraced)
    s_trace.line("[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> bit=%u\n",
                 d->bitplaneType, d->contextBitsInfo, r.bitNumber, planeOfSlot<kType>(r.ringBase, kSlot),
                 parity << 4 | shift >> 2, bit);
  h = h << 1 | bit;
  ++r.bitNumber;
  return bit;
}

// One bit on its own: nothing decodes a block through here, so the registers
// are loaded and stored for each.
template <uint8_t kType, uint8_t kContextBits, bool kTraced>
uint8_t getBit(Sdd1Decoder *d) {
  Registers<kType> r = loadRegisters<kType>(d);
  BitReader in = openReader(d);
  const uint8_t bit = decodeBit<kType, kContextBits, kTraced, 0>(d, &in, r);
  storeRegisters(d, r, 0);
  closeReader(d, in);
  return bit;
}

template <uint8_t kType, uint8_t kContextBits, bool kTraced>
void launch(Sdd1Decoder *d, uint8_t *out) {
  Registers<kType> r = loadRegisters<kType>(d);
  BitReader in = openReader(d);
  const uint32_t length = d->outputLength;
  uint32_t i = 0;
  if constexpr (kType == 0xC0) {
    while (i < length) {
      uint8_t byte = 0;
      [&]<int... kSlot>(std::integer_sequence<int, kSlot...>) {
        ((byte |= uint8_t(decodeBit<kType, kContextBits, kTraced, kSlot>(d, &in, r) << kSlot)), ...);
      }(std::make_integer_sequence<int, 8>{});
      out[i++] = byte;
    }
  } else {
    while (i < length) {
      // Eight rounds shift each byte's bits, the first highest, into the low
      // bits of its plane's history.
      [&]<int... kRound>(std::integer_sequence<int, kRound...>) {
        ((decodeBit<kType, kContextBits, kTraced, 0, kRound>(d, &in, r),
          decodeBit<kType, kContextBits, kTraced, 1, kRound>(d, &in, r)),
         ...);
      }(std::make_integer_sequence<int, 8>{});
      out[i++] = uint8_t(r.history[0] ^ r.byteFix[0]);
      if (i < length) out[i++] = uint8_t(r.history[1] ^ r.byteFix[1]);
      r.byteFix[0] = r.byteFix[1] = 0;
    }
  }
  storeRegisters(d, r, r.kPlanes - 1);
  closeReader(d, in);
  if constexpr (kTraced) s_trace.flush();
}

// The decoder's stages specialised for one header's layout and context bits.
struct Stages {
  uint8_t (*getBit)(Sdd1Decoder *);
  void (*launch)(Sdd1Decoder *, uint8_t *);
};

template <uint8_t kType, uint8_t kContextBits, bool kTraced>
constexpr Stages stagesFor() {
  return {getBit<kType, kContextBits, kTraced>, launch<kType, kContextBits, kTraced>};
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
