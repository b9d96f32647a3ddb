/*
 * Classifies each opcode once, in a compile-time table, by its indexed addressing mode, whether it
 * reads, and the width of what it reads; the small queries only look up that table. value_read
 * works in two steps: operand_span peeks the operand bytes after pc24 and forms the address from
 * dp, db, sp and the caller's index, following any pointer it needs from bank 0, and then
 * peek_value reads the chosen entry at a width picked from mf or xf. Bytes come only through peek,
 * which serves work RAM and a high-mapped cartridge image; if any byte needed is outside these,
 * the result is empty.
 */
#include "support/indexed_operand.h"

#include <array>
#include <initializer_list>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/interp816.h"

namespace indexed_operand {

namespace {

enum class Mode : uint8_t {
  kNone,
  kDpX,             // dp,X
  kAbsX,            // abs,X
  kLongX,           // long,X
  kDpXIndirect,     // (dp,X)
  kAbsXIndirect,    // (abs,X) of JMP and JSR: the pointer in the program bank
  kDpY,             // dp,Y
  kAbsY,            // abs,Y
  kDpIndirectY,     // (dp),Y
  kDpLongIndirectY, // [dp],Y
  kStackIndirectY,  // (sr,S),Y
};

// The width of the value read: the accumulator's, the index registers' or a pointer's.
enum class Width : uint8_t { kM, kX, kWord };

struct Facts {
  Mode mode = Mode::kNone;
  bool reads = false;
  Width width = Width::kM;
};

// Opcodes left out of every set call keep Mode::kNone, so indexed() is false for them. The width
// overrides come after the set calls, because set resets width to kM.
constexpr std::array<Facts, 256> kFacts = [] {
  std::array<Facts, 256> facts{};
  const auto set = [&facts](Mode mode, std::initializer_list<int> reads, std::initializer_list<int> writes) {
    for (const int op : reads) facts[op] = {mode, true, Width::kM};
    for (const int op : writes) facts[op] = {mode, false, Width::kM};
  };
  // Read-modify-write counts with the stores: a wrong address shows in the byte it writes.
  set(Mode::kDpX, {0x15, 0x34, 0x35, 0x55, 0x75, 0xB4, 0xB5, 0xD5, 0xF5},
      {0x16, 0x36, 0x56, 0x74, 0x76, 0x94, 0x95, 0xD6, 0xF6});
  set(Mode::kAbsX, {0x1D, 0x3C, 0x3D, 0x5D, 0x7D, 0xBC, 0xBD, 0xDD, 0xFD},
      {0x1E, 0x3E, 0x5E, 0x7E, 0x9D, 0x9E, 0xDE, 0xFE});
  set(Mode::kLongX, {0x1F, 0x3F, 0x5F, 0x7F, 0xBF, 0xDF, 0xFF}, {0x9F});
  set(Mode::kDpXIndirect, {0x01, 0x21, 0x41, 0x61, 0xA1, 0xC1, 0xE1}, {0x81});
  set(Mode::kAbsXIndirect, {0x7C, 0xFC}, {});
  set(Mode::kDpY, {0xB6}, {0x96});
  set(Mode::kAbsY, {0x19, 0x39, 0x59, 0x79, 0xB9, 0xBE, 0xD9, 0xF9}, {0x99});
  set(Mode::kDpIndirectY, {0x11, 0x31, 0x51, 0x71, 0xB1, 0xD1, 0xF1}, {0x91});
  set(Mode::kDpLongIndirectY, {0x17, 0x37, 0x57, 0x77, 0xB7, 0xD7, 0xF7}, {0x97});
  set(Mode::kStackIndirectY, {0x13, 0x33, 0x53, 0x73, 0xB3, 0xD3, 0xF3}, {0x93});
  for (const int op : {0xB4, 0xBC, 0xB6, 0xBE}) facts[op].width = Width::kX;  // LDY, LDX
  // JMP and JSR (abs,X) fetch a two-byte pointer whatever the m and x flags say, so their width is
  // fixed as a word.
  for (const int op : {0x7C, 0xFC}) facts[op].width = Width::kWord;
  return facts;
}();

// Bytes from base within a bank (mask 0xFFFF) or across banks (0xFFFFFF).
struct Span {
  uint32_t bank, offset, mask;
  // Only the sum is masked, so a span inside one bank wraps. For example bank $7E0000, offset
  // $FFFF, mask $FFFF and delta 1 give $7E0000. A span with bank 0 and mask $FFFFFF carries into
  // the next bank instead.
  uint32_t at(int delta) const { return bank | ((offset + static_cast<uint32_t>(delta)) & mask); }
};

// Builds the value low byte first, as the 65816 stores it. One byte that cannot be peeked makes
// the whole value empty.
std::optional<uint32_t> peek_value(const Span &span, int delta, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    const std::optional<uint8_t> byte = peek(span.at(delta + i));
    if (!byte) return std::nullopt;
    value |= uint32_t(*byte) << (8 * i);
  }
  return value;
}

// A pointer of the given size in bank 0 at offset.
std::optional<uint32_t> bank0_pointer(uint32_t offset, int bytes) { return peek_value({0, offset, 0xFFFF}, 0, bytes); }

// The bytes the instruction reads with index, from delta 0 on.
std::optional<Span> operand_span(uint32_t pc24, Mode mode, const Interp816 &in, uint16_t index) {
  // The operand bytes follow the opcode in the program bank and wrap at its end, as the span's
  // $FFFF mask does.
  const Span code{pc24 & 0xFF0000, pc24 & 0xFFFF, 0xFFFF};
  const int operand_bytes = mode == Mode::kAbsX || mode == Mode::kAbsY || mode == Mode::kAbsXIndirect ? 2
                            : mode == Mode::kLongX                                                     ? 3
                                                                                                       : 1;
  const std::optional<uint32_t> operand = peek_value(code, 1, operand_bytes);
  if (!operand) return std::nullopt;
  const uint32_t data_bank = uint32_t(in.db) << 16;
  const auto through = [&](std::optional<uint32_t> pointer, uint32_t bank) -> std::optional<Span> {
    if (!pointer) return std::nullopt;
    return Span{0, (bank | *pointer) + index, 0xFFFFFF};
  };
  switch (mode) {
    case Mode::kDpX:
    // The sum is only masked when read, through the span's $FFFF mask, so direct-page addresses
    // stay in bank 0. For example dp $0000, operand $10 and index 4 give $000014.
    case Mode::kDpY: return Span{0, uint32_t(in.dp + *operand + index), 0xFFFF};
    case Mode::kAbsX:
    // The index may carry into the next bank. For example db $7E, operand $FFF0 and index $20 give
    // $7F0010.
    case Mode::kAbsY: return Span{0, (data_bank | *operand) + index, 0xFFFFFF};
    case Mode::kLongX: return Span{0, *operand + index, 0xFFFFFF};
    // For (abs,X) the span is the pointer table in the program bank, so the value read is the
    // pointer itself.
    case Mode::kAbsXIndirect: return Span{pc24 & 0xFF0000, *operand + index, 0xFFFF};
    case Mode::kDpXIndirect: {
      // Here the index is added before the pointer is fetched, and the read starts at db:pointer
      // with no index after it.
      const std::optional<uint32_t> pointer = bank0_pointer((in.dp + *operand + index) & 0xFFFF, 2);
      if (!pointer) return std::nullopt;
      return Span{0, data_bank | *pointer, 0xFFFFFF};
    }
    case Mode::kDpIndirectY: return through(bank0_pointer((in.dp + *operand) & 0xFFFF, 2), data_bank);
    // A long pointer brings its own bank, so no data bank is ORed in.
    case Mode::kDpLongIndirectY: return through(bank0_pointer((in.dp + *operand) & 0xFFFF, 3), 0);
    case Mode::kStackIndirectY: return through(bank0_pointer((in.sp + *operand) & 0xFFFF, 2), data_bank);
    case Mode::kNone: break;
  }
  // An opcode that is not indexed has no span, and value_read returns nothing for it.
  return std::nullopt;
}

}  // namespace

std::optional<uint8_t> peek(uint32_t addr24) {
  const uint32_t bank = addr24 >> 16, offset = addr24 & 0xFFFF;
  // Banks $7E and $7F are the 128 KiB of work RAM in order.
  if (bank == 0x7E || bank == 0x7F) return g_ram[addr24 - 0x7E0000];
  // Banks with bit 6 clear ($00-$3F and $80-$BF) mirror the first $2000 bytes of work RAM.
  const bool system_bank = !(bank & 0x40);
  if (system_bank && offset < 0x2000) return g_ram[offset];
  if (system_bank && offset < 0x8000) return std::nullopt;  // registers, the cartridge's RAM
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || cart->type != kCartHirom || !cart->rom || cart->romSize == 0) return std::nullopt;
  // Both halves of the map meet, so $81:9180 and $C1:9180 each give image offset $019180. The
  // modulo repeats an image smaller than the map.
  const uint32_t mapped = system_bank ? ((bank & 0x3F) << 16 | offset) : (addr24 & 0x3FFFFF);
  return cart->rom[mapped % cart->romSize];
}

bool indexed(uint8_t opcode) { return kFacts[opcode].mode != Mode::kNone; }
bool reads(uint8_t opcode) { return kFacts[opcode].reads; }
// This depends on the order of Mode: every X mode is declared before kDpY. Reordering the enum
// changes the answer.
bool by_x(uint8_t opcode) { return indexed(opcode) && kFacts[opcode].mode < Mode::kDpY; }

std::optional<uint16_t> value_read(uint32_t pc24, uint8_t opcode, const Interp816 &in, uint16_t index, int entries) {
  const Facts &facts = kFacts[opcode];
  const std::optional<Span> span = operand_span(pc24, facts.mode, in, index);
  if (!span) return std::nullopt;
  const bool narrow = facts.width == Width::kM ? in.mf : facts.width == Width::kX ? in.xf : false;
  const int bytes = narrow ? 1 : 2;
  // Entry n begins n widths past the address. For example 16-bit reads with entries 3 start at
  // delta 6.
  const std::optional<uint32_t> value = peek_value(*span, entries * bytes, bytes);
  if (!value) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

}  // namespace indexed_operand
