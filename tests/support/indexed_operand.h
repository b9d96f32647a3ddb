// The operand of an indexed instruction (,X or ,Y) as the interpreter is about
// to execute it: which index register it adds, whether it reads memory, and
// the value it reads with any index in place of its own, an entry off its
// address or not. Memory is peeked without bus effects: work RAM and the
// high-mapped cartridge image of the game kit only.
#pragma once

#include <cstdint>
#include <optional>

struct Interp816;

namespace indexed_operand {

// Whether the opcode adds X or Y to form its address (stores included).
bool indexed(uint8_t opcode);
// Whether the value at that address goes anywhere but back to it: loads,
// arithmetic, compares, BIT and the indexed jumps' pointer.
bool reads(uint8_t opcode);
// Whether the index it adds is X.
bool by_x(uint8_t opcode);

// The value (of the width the instruction reads: a table's entry) at the
// address the instruction at pc24 forms with index, or the given number of
// entries on; nothing where a byte it takes is neither work RAM nor the
// cartridge image.
std::optional<uint16_t> value_read(uint32_t pc24, uint8_t opcode, const Interp816 &in, uint16_t index, int entries);

// The byte at a 24-bit address, peeked as above.
std::optional<uint8_t> peek(uint32_t addr24);

}  // namespace indexed_operand
