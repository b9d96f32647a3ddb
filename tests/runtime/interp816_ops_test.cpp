// The instruction set beyond what the external vectors cover: addressing
// modes and their wraps, 16-bit and decimal arithmetic, stack, control flow,
// BRK/COP/RTI, block moves and the cycles each adds to its base count; then
// the order and width of the bus accesses.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/interp816.h"
#include "tests/runtime/interp816_test_bus.h"

namespace {

// Bytes at consecutive FlatBus addresses starting at a 24-bit address, used both to seed memory
// before the run and to check it after.
struct Poke {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

// given: register assignments in hex over the default state (native mode,
// 8-bit registers, sp $01FF, pc $00:8000); p goes through the status load.
// expect: registers, single flags and "cycles" (decimal, summed over the steps).
struct Case {
  const char *name;
  const char *given;
  std::vector<Poke> memory;
  const char *expect;
  // Memory checked after the run; empty unless a case lists bytes.
  std::vector<Poke> expect_memory = {};
  // Number of opcodes run in sequence; their cycle counts are summed for the "cycles" check.
  int steps = 1;
};

// Splits text on whitespace into name=value pairs. Values are hexadecimal except cycles, which is
// decimal, so "a=1234 cycles=21" gives a = 0x1234 and cycles = 21. An empty string gives no pairs.
std::vector<std::pair<std::string, unsigned>> parse(const char *text) {
  std::vector<std::pair<std::string, unsigned>> fields;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    const size_t eq = item.find('=');
    const std::string name = item.substr(0, eq);
    fields.emplace_back(name, std::stoul(item.substr(eq + 1), nullptr, name == "cycles" ? 10 : 16));
  }
  return fields;
}

// Each register or flag by name, for both setting and checking.
template <typename Fn>
bool with_field(Interp816 &cpu, const std::string &name, Fn fn) {
  // Looks the name up in the 16-bit member table, then the 8-bit one, and hands fn a reference to
  // that member. Because fn takes the field by generic reference, one lambda can set or read
  // either width. An unknown name returns false so the caller fails with that name.
  struct Word {
    const char *name;
    uint16_t Interp816::*field;
  };
  struct Byte {
    const char *name;
    uint8_t Interp816::*field;
  };
  static const Word kWords[] = {{"a", &Interp816::a},   {"x", &Interp816::x},   {"y", &Interp816::y},
                                {"sp", &Interp816::sp}, {"pc", &Interp816::pc}, {"dp", &Interp816::dp}};
  static const Byte kBytes[] = {{"k", &Interp816::k},
                                {"db", &Interp816::db},
                                {"c", &Interp816::c},
                                {"z", &Interp816::z},
                                {"v", &Interp816::v},
                                {"n", &Interp816::n},
                                {"i", &Interp816::i},
                                {"d", &Interp816::d},
                                {"xf", &Interp816::xf},
                                {"mf", &Interp816::mf},
                                {"e", &Interp816::e},
                                {"waiting", &Interp816::waiting},
                                {"stopped", &Interp816::stopped}};
  // The comma expression calls fn and then returns true.
  for (const Word &w : kWords)
    if (name == w.name) return fn(cpu.*w.field), true;
  for (const Byte &b : kBytes)
    if (name == b.name) return fn(cpu.*b.field), true;
  return false;
}

class Interp816Ops : public ::testing::TestWithParam<Case> {};

TEST_P(Interp816Ops, ExecutesAsSpecified) {
  const Case &test = GetParam();
  FlatBus bus;
  // The CPU is built on this bus, so its reads and writes go to bus.memory, where the pokes below
  // put the case's bytes.
  Interp816 cpu = interp816_on(bus);
  cpu.sp = 0x01FF;
  cpu.pc = 0x8000;
  // Status defaults to $30, the m and x bits, which gives an 8-bit accumulator and 8-bit index
  // registers.
  unsigned status = 0x30;
  for (const auto &[name, value] : parse(test.given)) {
    // p is held back and loaded once after every register assignment, whatever its position in the
    // given text.
    if (name == "p")
      status = value;
    else
      ASSERT_TRUE(with_field(cpu, name, [v = value](auto &field) {
        // The hex value is converted to the member's type, so a value given for a byte field keeps
        // only its low 8 bits.
        field = std::remove_reference_t<decltype(field)>(v);
      })) << name;
  }
  interp816_setFlags(&cpu, uint8_t(status));
  for (const Poke &poke : test.memory)
    for (size_t i = 0; i < poke.bytes.size(); ++i) bus.memory[poke.address + i] = poke.bytes[i];

  int cycles = 0;
  for (int step = 0; step < test.steps; ++step) cycles += interp816_runOpcode(&cpu);

  for (const auto &[name, want] : parse(test.expect)) {
    // cycles is not a member, so it is compared with the summed total instead.
    if (name == "cycles") {
      EXPECT_EQ(unsigned(cycles), want) << "cycles";
      continue;
    }
    unsigned got = 0;
    ASSERT_TRUE(with_field(cpu, name, [&](auto &field) { got = field; })) << name;
    // On a mismatch the message prints both values in hex.
    EXPECT_EQ(got, want) << name << std::hex << " got $" << got << " want $" << want;
  }
  for (const Poke &poke : test.expect_memory)
    for (size_t i = 0; i < poke.bytes.size(); ++i)
      EXPECT_EQ(bus.memory[poke.address + i], poke.bytes[i]) << std::hex << "memory $" << poke.address + i;
}

// The index prefix keeps names unique: "(dp),Y" and "[dp],Y" both become "_dp__Y" once brackets
// and commas turn into underscores.
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  // Mode names differ only in brackets, which test names cannot hold.
  std::string name = std::to_string(info.index) + "_";
  for (const char *p = info.param.name; *p; ++p) name += std::isalnum(uint8_t(*p)) ? *p : '_';
  return name;
}

// Direct-page sums stay in bank 0 ($FFF0 + $20 reads $0010), while absolute, (dp),Y, [dp],Y and
// long indexing carry into the next bank ($12:FFF8 + $10 reads $13:0008). In emulation mode dp,X
// and stack-relative leave their page ($FF + 1 reads $0100). Cycles grow from the base by one for
// a 16-bit accumulator and by one when D's low byte is nonzero (dp=0001 takes 4 against 3 for
// dp=0100). Indexed reads add one on a page crossing, which a 16-bit index pays even within a
// page.
const Case kAddressingModes[] = {
    {"abs 16-bit high byte in next bank",
     "db=7E p=10",
     {{0x8000, {0xAD, 0xFF, 0xFF}}, {0x7EFFFF, {0x34, 0x12}}},
     "a=1234 pc=8003 cycles=5"},
    {"dp,X in emulation mode leaves the page",
     "e=1 x=01",
     {{0x8000, {0xB5, 0xFF}}, {0x0100, {0xAB}}, {0x0000, {0xEE}}},
     "a=00AB cycles=4"},
    {"dp with D low byte 8-bit", "dp=0001", {{0x8000, {0xA5, 0x10}}, {0x0011, {0x5A}}}, "a=005A cycles=4"},
    {"dp with D low byte 16-bit", "dp=0001 p=10", {{0x8000, {0xA5, 0x10}}, {0x0011, {0x5A, 0x7B}}}, "a=7B5A cycles=5"},
    {"dp with page-aligned D", "dp=0100", {{0x8000, {0xA5, 0x10}}, {0x0110, {0x42}}}, "a=0042 cycles=3"},
    {"dp sum wraps in bank 0",
     "dp=FFF0 p=10",
     {{0x8000, {0xA5, 0x20}}, {0x0010, {0x11, 0x22}}, {0x10010, {0x99}}},
     "a=2211 cycles=5"},
    {"16-bit dp read splits $FFFF and $0000",
     "dp=FF00 p=10",
     {{0x8000, {0xA5, 0xFF}}, {0xFFFF, {0x34}}, {0x0000, {0x12}}, {0x10000, {0x99}}},
     "a=1234 cycles=4"},
    {"abs,X read crossing a page", "x=10", {{0x8000, {0xBD, 0xF8, 0x12}}, {0x1308, {0x77}}}, "a=0077 cycles=5"},
    {"abs,X read within a page", "x=10", {{0x8000, {0xBD, 0x00, 0x12}}, {0x1210, {0x66}}}, "a=0066 cycles=4"},
    {"abs,X read with 16-bit index",
     "p=20 x=0010",
     {{0x8000, {0xBD, 0x00, 0x12}}, {0x1210, {0x66}}},
     "a=0066 cycles=5"},
    {"abs,X store crossing a page", "x=10 a=0055", {{0x8000, {0x9D, 0xF8, 0x12}}}, "cycles=5", {{0x1308, {0x55}}}},
    {"abs,X read carries into next bank",
     "db=12 p=20 x=0010",
     {{0x8000, {0xBD, 0xF8, 0xFF}}, {0x130008, {0x31}}},
     "a=0031 cycles=5"},
    {"LDX abs,Y crossing a page", "y=10", {{0x8000, {0xBE, 0xF8, 0x12}}, {0x1308, {0x21}}}, "x=0021 cycles=5"},
    {"LDY abs,X crossing a page", "x=10", {{0x8000, {0xBC, 0xF8, 0x12}}, {0x1308, {0x22}}}, "y=0022 cycles=5"},
    {"(dp),Y read crossing with D low byte",
     "dp=0001 y=10 db=12",
     {{0x8000, {0xB1, 0x20}}, {0x0021, {0xF8, 0x34}}, {0x123508, {0x99}}},
     "a=0099 cycles=7"},
    {"(dp),Y store crossing",
     "y=10 db=12 a=0099",
     {{0x8000, {0x91, 0x20}}, {0x0020, {0xF8, 0x34}}},
     "cycles=6",
     {{0x123508, {0x99}}}},
    {"(dp),Y carries into next bank",
     "db=12 p=20 y=0010",
     {{0x8000, {0xB1, 0x20}}, {0x0020, {0xF8, 0xFF}}, {0x130008, {0x4D}}},
     "a=004D cycles=6"},
    {"(dp,X)",
     "dp=0200 x=04 db=12",
     {{0x8000, {0xA1, 0x10}}, {0x0214, {0x78, 0x56}}, {0x125678, {0x3C}}},
     "a=003C cycles=6"},
    {"(dp,X) with D low byte",
     "dp=0201 x=04 db=12",
     {{0x8000, {0xA1, 0x10}}, {0x0215, {0x78, 0x56}}, {0x125678, {0x3C}}},
     "a=003C cycles=7"},
    {"(dp)", "db=12", {{0x8000, {0xB2, 0x10}}, {0x0010, {0x78, 0x56}}, {0x125678, {0x3D}}}, "a=003D cycles=5"},
    {"[dp] with D low byte",
     "dp=0001",
     {{0x8000, {0xA7, 0x10}}, {0x0011, {0x34, 0x12, 0x7E}}, {0x7E1234, {0x1A}}},
     "a=001A cycles=7"},
    {"[dp],Y carries into next bank",
     "y=20",
     {{0x8000, {0xB7, 0x10}}, {0x0010, {0xF0, 0xFF, 0x7E}}, {0x7F0010, {0x66}}},
     "a=0066 cycles=6"},
    {"long", "", {{0x8000, {0xAF, 0x56, 0x34, 0x12}}, {0x123456, {0x3E}}}, "a=003E cycles=5"},
    {"long,X carries into next bank",
     "x=02",
     {{0x8000, {0xBF, 0xFF, 0xFF, 0x12}}, {0x130001, {0x5E}}},
     "a=005E cycles=5"},
    {"stack relative", "sp=01F0", {{0x8000, {0xA3, 0x03}}, {0x01F3, {0x7F}}}, "a=007F cycles=4"},
    {"stack relative in emulation mode leaves the page",
     "e=1 sp=01F0",
     {{0x8000, {0xA3, 0x20}}, {0x0210, {0x44}}, {0x0110, {0xEE}}},
     "a=0044 cycles=4"},
    {"(sr),Y",
     "sp=01F0 db=12 y=10",
     {{0x8000, {0xB3, 0x03}}, {0x01F3, {0x00, 0x40}}, {0x124010, {0x2C}}},
     "a=002C cycles=7"},
    {"immediate 16-bit", "p=10", {{0x8000, {0xA9, 0x34, 0x12}}}, "a=1234 pc=8003 cycles=3"},
    {"immediate operand wraps in the program bank",
     "k=12 pc=FFFF p=10",
     {{0x12FFFF, {0xA9}}, {0x120000, {0x34, 0x12}}, {0x130000, {0x99}}},
     "a=1234 pc=0002 k=12"},
};
INSTANTIATE_TEST_SUITE_P(AddressingModes, Interp816Ops, ::testing::ValuesIn(kAddressingModes), case_name);

// p=39 sets C, D and both 8-bit width bits, and p=09 sets C and D with 16-bit widths. Decimal ADC
// $58 + $46 + carry gives 105, so A=$05 with C set; decimal SBC $5000 - $1234 with no borrow gives
// $3766. An 8-bit operation leaves A's high byte as it was ($12F0 AND $3C gives $1230). A 16-bit
// read-modify-write on an absolute address costs 8 cycles, against 6 at 8 bits.
const Case kArithmeticAndLogic[] = {
    {"decimal ADC 8-bit", "p=39 a=0058", {{0x8000, {0x69, 0x46}}}, "a=0005 c=1 cycles=2"},
    {"decimal SBC 8-bit", "p=39 a=0046", {{0x8000, {0xE9, 0x12}}}, "a=0034 c=1"},
    {"decimal SBC 8-bit borrows", "p=39 a=0010", {{0x8000, {0xE9, 0x11}}}, "a=0099 c=0"},
    {"decimal ADC 8-bit keeps the high byte", "p=39 a=AB58", {{0x8000, {0x69, 0x46}}}, "a=AB05"},
    {"decimal ADC 16-bit", "p=09 a=1234", {{0x8000, {0x69, 0x78, 0x56}}}, "a=6913 c=0 cycles=3"},
    {"decimal ADC 16-bit carries out", "p=08 a=9999", {{0x8000, {0x69, 0x01, 0x00}}}, "a=0000 c=1 z=1"},
    {"decimal ADC 16-bit ripples every digit", "p=08 a=0999", {{0x8000, {0x69, 0x01, 0x00}}}, "a=1000 c=0"},
    {"decimal SBC 16-bit", "p=09 a=1000", {{0x8000, {0xE9, 0x01, 0x00}}}, "a=0999 c=1"},
    {"decimal SBC 16-bit borrows", "p=09 a=0000", {{0x8000, {0xE9, 0x01, 0x00}}}, "a=9999 c=0 n=1"},
    {"decimal SBC 16-bit mixed digits", "p=09 a=5000", {{0x8000, {0xE9, 0x34, 0x12}}}, "a=3766 c=1"},
    {"binary ADC 16-bit signed overflow", "p=00 a=7FFF", {{0x8000, {0x69, 0x01, 0x00}}}, "a=8000 v=1 n=1 c=0"},
    {"binary ADC 16-bit carry", "p=00 a=FFFF", {{0x8000, {0x69, 0x02, 0x00}}}, "a=0001 v=0 c=1"},
    {"binary SBC 16-bit signed overflow", "p=01 a=8000", {{0x8000, {0xE9, 0x01, 0x00}}}, "a=7FFF v=1 c=1"},
    {"ADC dp 16-bit", "p=00 a=1000", {{0x8000, {0x65, 0x10}}, {0x0010, {0x34, 0x12}}}, "a=2234 cycles=4"},
    {"CMP 16-bit", "p=00 a=1234", {{0x8000, {0xC9, 0x35, 0x12}}}, "c=0 n=1 z=0 a=1234 cycles=3"},
    {"CPX takes the index width", "p=20 x=1234", {{0x8000, {0xE0, 0x34, 0x12}}}, "z=1 c=1 cycles=3"},
    {"CPY abs 8-bit", "y=40", {{0x8000, {0xCC, 0x00, 0x20}}, {0x2000, {0x41}}}, "c=0 n=1 cycles=4"},
    {"AND 8-bit keeps the high byte", "a=12F0", {{0x8000, {0x29, 0x3C}}}, "a=1230 z=0"},
    {"EOR 16-bit", "p=00 a=FFFF", {{0x8000, {0x49, 0xFF, 0xFF}}}, "a=0000 z=1 cycles=3"},
    {"BIT abs 16-bit", "p=00 a=0001", {{0x8000, {0x2C, 0x00, 0x20}}, {0x2000, {0x00, 0xC0}}}, "n=1 v=1 z=1 cycles=5"},
    {"BIT immediate sets only Z", "p=C0 a=00FF", {{0x8000, {0x89, 0x00, 0xFF}}}, "z=1 n=1 v=1 cycles=3"},
    {"TSB dp", "a=000F", {{0x8000, {0x04, 0x10}}, {0x0010, {0xF0}}}, "z=1 cycles=5", {{0x0010, {0xFF}}}},
    {"TRB abs 16-bit",
     "p=00 a=00FF",
     {{0x8000, {0x1C, 0x00, 0x20}}, {0x2000, {0x0F, 0x12}}},
     "z=0 cycles=8",
     {{0x2000, {0x00, 0x12}}}},
    {"INC abs 16-bit",
     "p=00",
     {{0x8000, {0xEE, 0x00, 0x20}}, {0x2000, {0xFF, 0x00}}},
     "cycles=8",
     {{0x2000, {0x00, 0x01}}}},
    {"DEC abs,X 8-bit", "x=01", {{0x8000, {0xDE, 0x00, 0x20}}, {0x2001, {0x00}}}, "n=1 cycles=7", {{0x2001, {0xFF}}}},
    {"ASL A 16-bit", "p=00 a=8001", {{0x8000, {0x0A}}}, "a=0002 c=1 cycles=2"},
    {"ROR A 8-bit", "p=31 a=1202", {{0x8000, {0x6A}}}, "a=1281 c=0 n=1"},
    {"ROL dp,X 16-bit",
     "p=01 x=0002",
     {{0x8000, {0x36, 0x10}}, {0x0012, {0x00, 0x80}}},
     "c=1 cycles=8",
     {{0x0012, {0x01, 0x00}}}},
    {"LSR abs clears N",
     "p=B0",
     {{0x8000, {0x4E, 0x00, 0x20}}, {0x2000, {0x01}}},
     "n=0 z=1 c=1 cycles=6",
     {{0x2000, {0x00}}}},
    {"INC A 8-bit keeps the high byte", "a=12FF", {{0x8000, {0x1A}}}, "a=1200 z=1"},
    {"INX wraps in 8 bits", "x=FF", {{0x8000, {0xE8}}}, "x=0000 z=1"},
    {"DEY 16-bit", "p=20 y=0000", {{0x8000, {0x88}}}, "y=FFFF n=1"},
    {"STZ abs,X 16-bit",
     "p=00 x=0001",
     {{0x8000, {0x9E, 0x00, 0x20}}, {0x2001, {0xAA, 0xBB}}},
     "cycles=6",
     {{0x2001, {0x00, 0x00}}}},
    {"STX dp 16-bit", "p=20 x=1234", {{0x8000, {0x86, 0x10}}}, "cycles=4", {{0x0010, {0x34, 0x12}}}},
};
INSTANTIATE_TEST_SUITE_P(ArithmeticAndLogic, Interp816Ops, ::testing::ValuesIn(kArithmeticAndLogic), case_name);

// A 16-bit push stores the low byte at the lower address: PHA of $1234 from sp $01FF puts $34 at
// $01FE and leaves sp at $01FD. PER pushes the address after its three bytes plus the offset,
// $8003 + $10 = $8013. In emulation mode the stack wraps inside page $01: a push at $0100 leaves
// sp at $01FF, and after TXS sets sp to $0034 a push writes $0034 and drops sp to $0133. Entering
// emulation through XCE cuts X and Y to 8 bits and turns sp $1FF0 into $01F0.
const Case kStackAndTransfers[] = {
    {"PHA 16-bit", "p=00 a=1234", {{0x8000, {0x48}}}, "sp=01FD cycles=4", {{0x01FE, {0x34, 0x12}}}},
    {"PLA 16-bit", "p=00 sp=01FD", {{0x8000, {0x68}}, {0x01FE, {0x34, 0x12}}}, "a=1234 sp=01FF cycles=5"},
    {"PLY 8-bit", "sp=01FE", {{0x8000, {0x7A}}, {0x01FF, {0x80}}}, "y=0080 n=1 cycles=4"},
    {"PEA $C2AE clears Y",
     "p=20 y=1234",
     {{0x8000, {0xF4, 0xAE, 0xC2}}},
     "y=0000 sp=01FD cycles=5",
     {{0x01FE, {0xAE, 0xC2}}}},
    {"PEA other operands leave Y", "p=20 y=1234", {{0x8000, {0xF4, 0xAD, 0xC2}}}, "y=1234", {{0x01FE, {0xAD, 0xC2}}}},
    {"PEI with D low byte",
     "dp=0001",
     {{0x8000, {0xD4, 0x10}}, {0x0011, {0x34, 0x12}}},
     "sp=01FD cycles=7",
     {{0x01FE, {0x34, 0x12}}}},
    {"PER", "", {{0x8000, {0x62, 0x10, 0x00}}}, "sp=01FD cycles=6", {{0x01FE, {0x13, 0x80}}}},
    {"PHD and PLD", "dp=8000", {{0x8000, {0x0B, 0x7B, 0x2B}}}, "dp=8000 a=8000 n=1 sp=01FF cycles=11", {}, 3},
    {"PLB", "sp=01FE db=12", {{0x8000, {0xAB}}, {0x01FF, {0x00}}}, "db=00 z=1 cycles=4"},
    {"PHK", "k=12", {{0x128000, {0x4B}}}, "sp=01FE cycles=3", {{0x01FF, {0x12}}}},
    {"emulation-mode push wraps in page $01", "e=1 sp=0100 a=0077", {{0x8000, {0x48}}}, "sp=01FF", {{0x0100, {0x77}}}},
    {"emulation-mode 16-bit pull wraps in page $01",
     "e=1 sp=01FF",
     {{0x8000, {0x2B}}, {0x0100, {0x34, 0x12}}},
     "dp=1234 sp=0101"},
    {"TXS in emulation mode copies 16 bits",
     "e=1 x=34 a=0055",
     {{0x8000, {0x9A, 0x48}}},
     "sp=0133 cycles=5",
     {{0x0034, {0x55}}},
     2},
    {"TCS in emulation mode copies 16 bits", "e=1 a=0234", {{0x8000, {0x1B}}}, "sp=0234"},
    {"TSC copies 16 bits at 8-bit width", "sp=01F0", {{0x8000, {0x3B}}}, "a=01F0 n=0 cycles=2"},
    {"TCD copies 16 bits", "a=8000", {{0x8000, {0x5B}}}, "dp=8000 n=1"},
    {"TSX 8-bit", "sp=01F0", {{0x8000, {0xBA}}}, "x=00F0 n=1"},
    {"TAX 8-bit clears the high byte", "p=10 a=1280", {{0x8000, {0xAA}}}, "x=0080 n=1"},
    {"TXA 16-bit from 8-bit index", "p=10 a=1234 x=0056", {{0x8000, {0x8A}}}, "a=0056"},
    {"XBA", "a=80FF", {{0x8000, {0xEB}}}, "a=FF80 n=1 z=0 cycles=3"},
    {"SEP #$10 cuts the index registers", "p=00 x=1234 y=ABCD", {{0x8000, {0xE2, 0x10}}}, "x=0034 y=00CD cycles=3"},
    {"REP #$20 leaves A alone", "a=1234", {{0x8000, {0xC2, 0x20}}}, "a=1234 mf=0 xf=1"},
    {"XCE into emulation mode",
     "p=01 x=1234 y=5678 sp=1FF0",
     {{0x8000, {0xFB}}},
     "e=1 c=0 mf=1 xf=1 x=0034 y=0078 sp=01F0"},
    {"XCE into native mode keeps 8-bit widths", "e=1", {{0x8000, {0x18, 0xFB}}}, "e=0 c=1 mf=1 xf=1", {}, 2},
    {"PLP in emulation mode keeps 8-bit widths",
     "e=1 sp=01FE",
     {{0x8000, {0x28}}, {0x01FF, {0x00}}},
     "mf=1 xf=1 cycles=4"},
    {"PHP pushes the packed status", "p=F3", {{0x8000, {0x08}}}, "cycles=3", {{0x01FF, {0xF3}}}},
};
INSTANTIATE_TEST_SUITE_P(StackAndTransfers, Interp816Ops, ::testing::ValuesIn(kStackAndTransfers), case_name);

// Branch targets are the address after the instruction plus the signed offset. BNE at $80F0 with
// $1E goes to $80F2 + $1E = $8110, and the sum wraps inside the program bank ($12:FFF2 + $20 gives
// $12:0012). JSR pushes the address of its last byte ($8002), and RTS adds one to what it pulls
// ($9002 becomes $9003); JSL pushes the bank above the address. BRK and COP take their vectors
// from bank 0 ($FFFE for BRK in emulation, $FFE6 native, $FFE4 for COP), push a return address two
// past the opcode and set I. BRK also clears D.
const Case kControlFlow[] = {
    {"BNE taken across a page in emulation mode", "e=1 pc=80F0", {{0x80F0, {0xD0, 0x1E}}}, "pc=8110 cycles=3"},
    {"BNE taken in native mode", "pc=80F0", {{0x80F0, {0xD0, 0x1E}}}, "pc=8110 cycles=3"},
    {"BNE not taken", "p=32", {{0x8000, {0xD0, 0x1E}}}, "pc=8002 cycles=2"},
    {"BMI taken backwards", "p=B0", {{0x8000, {0x30, 0xFE}}}, "pc=8000 cycles=3"},
    {"branch wraps in the bank", "k=12 pc=FFF0", {{0x12FFF0, {0x80, 0x20}}}, "pc=0012 k=12 cycles=3"},
    {"BRA", "", {{0x8000, {0x80, 0xFE}}}, "pc=8000 cycles=3"},
    {"BRL", "", {{0x8000, {0x82, 0xFD, 0xFF}}}, "pc=8000 cycles=4"},
    {"JMP abs", "k=12", {{0x128000, {0x4C, 0x34, 0x12}}}, "pc=1234 k=12 cycles=3"},
    {"JMP (abs) pointer in bank 0",
     "k=12",
     {{0x128000, {0x6C, 0x00, 0x20}}, {0x2000, {0x34, 0x12}}, {0x122000, {0x99}}},
     "pc=1234 k=12 cycles=5"},
    {"JMP (abs) pointer wraps in bank 0",
     "",
     {{0x8000, {0x6C, 0xFF, 0xFF}}, {0xFFFF, {0x34}}, {0x0000, {0x12}}},
     "pc=1234"},
    {"JMP (abs,X) pointer in the program bank",
     "k=12 x=04",
     {{0x128000, {0x7C, 0x00, 0x20}}, {0x122004, {0x78, 0x56}}},
     "pc=5678 k=12 cycles=6"},
    {"JML long", "", {{0x8000, {0x5C, 0x56, 0x34, 0x12}}}, "pc=3456 k=12 cycles=4"},
    {"JML [abs]", "", {{0x8000, {0xDC, 0x00, 0x20}}, {0x2000, {0x34, 0x12, 0x7E}}}, "pc=1234 k=7E cycles=6"},
    {"JSR abs pushes its last byte's address",
     "",
     {{0x8000, {0x20, 0x34, 0x12}}},
     "pc=1234 sp=01FD cycles=6",
     {{0x01FE, {0x02, 0x80}}}},
    {"JSR (abs,X)",
     "k=12 x=02",
     {{0x128000, {0xFC, 0x00, 0x20}}, {0x122002, {0x34, 0x12}}},
     "pc=1234 k=12 cycles=8",
     {{0x01FE, {0x02, 0x80}}}},
    {"RTS", "sp=01FD", {{0x8000, {0x60}}, {0x01FE, {0x02, 0x90}}}, "pc=9003 sp=01FF cycles=6"},
    {"JSL pushes the bank, then the address",
     "k=12",
     {{0x128000, {0x22, 0x56, 0x34, 0x7E}}},
     "pc=3456 k=7E sp=01FC cycles=8",
     {{0x01FD, {0x03, 0x80, 0x12}}}},
    {"RTL", "sp=01FC", {{0x8000, {0x6B}}, {0x01FD, {0x03, 0x90, 0x12}}}, "pc=9004 k=12 sp=01FF cycles=6"},
    {"BRK in emulation mode pushes three bytes",
     "e=1 k=12",
     {{0x128000, {0x00, 0xEE}}, {0xFFFE, {0x00, 0x90}}},
     "pc=9000 k=00 sp=01FC i=1 d=0 cycles=7",
     {{0x01FD, {0x30, 0x02, 0x80}}}},
    {"BRK in native mode pushes the bank and xf as bit 4",
     "k=12 p=28",
     {{0x128000, {0x00, 0xEE}}, {0xFFE6, {0x00, 0x90}}},
     "pc=9000 k=00 sp=01FB i=1 d=0 cycles=7",
     {{0x01FC, {0x28, 0x02, 0x80, 0x12}}}},
    {"COP in emulation mode pushes four bytes",
     "e=1 k=12",
     {{0x128000, {0x02, 0xEE}}, {0xFFE4, {0x00, 0xA0}}},
     "pc=A000 k=00 sp=01FB i=1 cycles=8",
     {{0x01FC, {0x30, 0x02, 0x80, 0x12}}}},
    {"RTI in emulation mode pulls four bytes",
     "e=1 sp=01FB",
     {{0x8000, {0x40}}, {0x01FC, {0x00, 0x34, 0x12, 0x7E}}},
     "pc=1234 k=7E sp=01FF mf=1 xf=1 i=0 cycles=7"},
    {"RTI in native mode",
     "sp=01FB",
     {{0x8000, {0x40}}, {0x01FC, {0x00, 0x34, 0x12, 0x7E}}},
     "pc=1234 k=7E sp=01FF mf=0 xf=0 cycles=7"},
    {"WDM skips one byte", "", {{0x8000, {0x42, 0x77}}}, "pc=8002 cycles=2"},
    {"WAI", "", {{0x8000, {0xCB}}}, "waiting=1 pc=8001 cycles=3"},
    {"STP", "", {{0x8000, {0xDB}}}, "stopped=1 pc=8001 cycles=3"},
};
INSTANTIATE_TEST_SUITE_P(ControlFlow, Interp816Ops, ::testing::ValuesIn(kControlFlow), case_name);

// The operand bytes give destination bank, then source bank, so 54 7E 12 copies from $12:X to
// $7E:Y and leaves DB at $7E. One runOpcode moves one byte for 7 cycles and decrements A. Until A
// wraps to $FFFF, pc stays on the instruction so the next step repeats it, which makes A=2 take
// three steps and 21 cycles. MVN counts X and Y up and MVP counts them down; 8-bit index registers
// wrap from $FF to $00.
const Case kBlockMoves[] = {
    {"MVN with A=0 moves one byte",
     "p=20 a=0000 x=1000 y=2000",
     {{0x8000, {0x54, 0x7E, 0x12}}, {0x121000, {0x5A}}},
     "a=FFFF x=1001 y=2001 db=7E pc=8003 cycles=7",
     {{0x7E2000, {0x5A}}}},
    {"MVN with A=2 runs three steps",
     "p=20 a=0002 x=1000 y=2000",
     {{0x8000, {0x54, 0x7E, 0x12}}, {0x121000, {0x01, 0x02, 0x03}}},
     "a=FFFF x=1003 y=2003 pc=8003 cycles=21",
     {{0x7E2000, {0x01, 0x02, 0x03}}},
     3},
    {"MVN repeats itself until A wraps", "p=20 a=0002 x=1000 y=2000", {{0x8000, {0x54, 0x7E, 0x12}}}, "a=0001 pc=8000"},
    {"MVP moves downward",
     "p=20 a=0001 x=1001 y=2001",
     {{0x8000, {0x44, 0x7E, 0x12}}, {0x121000, {0x0A, 0x0B}}},
     "a=FFFF x=0FFF y=1FFF pc=8003 cycles=14",
     {{0x7E2000, {0x0A, 0x0B}}},
     2},
    {"MVN with 8-bit index wraps the index registers",
     "a=0000 x=FF y=FF",
     {{0x8000, {0x54, 0x7E, 0x12}}, {0x1200FF, {0x66}}},
     "a=FFFF x=0000 y=0000",
     {{0x7E00FF, {0x66}}}},
};
INSTANTIATE_TEST_SUITE_P(BlockMoves, Interp816Ops, ::testing::ValuesIn(kBlockMoves), case_name);

// ---- order and width of the bus accesses ----

std::vector<BusAccess> run_logged(FlatBus &bus, Interp816 &cpu) {
  // The filter uses cpu.k after the opcode has run and drops only single-byte reads at or above
  // $8000 in that bank; word reads there stay in the log.
  bus.log.clear();
  interp816_runOpcode(&cpu);
  std::vector<BusAccess> data;
  // Drop the opcode and operand fetches, which are always byte reads in the program bank.
  for (const BusAccess &access : bus.log)
    if (!(access.kind == BusAccess::kRead && (access.low >> 16) == cpu.k && access.low >= 0x8000))
      data.push_back(access);
  return data;
}

// Status $00 gives a 16-bit accumulator and index. word_callbacks decides whether the bus is
// driven with word accesses, which the tests below compare against byte-only runs.
Interp816 native16(FlatBus &bus, bool word_callbacks) {
  Interp816 cpu = interp816_on(bus, word_callbacks);
  cpu.sp = 0x01FF;
  cpu.pc = 0x8000;
  interp816_setFlags(&cpu, 0x00);
  return cpu;
}

// With bytes only, a 16-bit INC $2000 makes two data reads, then writes $2001 before $2000. With
// word callbacks it becomes one word read and one word write flagged high_first. Both CPUs share
// the bus, so the second run increments the first run's result.
TEST(Interp816Bus, ReadModifyWriteWritesHighByteFirst) {
  FlatBus bus;
  bus.poke(0x8000, {0xEE, 0x00, 0x20});  // INC $2000
  Interp816 bytes_only = native16(bus, false);
  auto log = run_logged(bus, bytes_only);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2].kind, BusAccess::kWrite);
  EXPECT_EQ(log[2].low, 0x2001u);
  EXPECT_EQ(log[3].low, 0x2000u);

  Interp816 with_words = native16(bus, true);
  log = run_logged(bus, with_words);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, BusAccess::kReadWord);
  EXPECT_EQ(log[1].kind, BusAccess::kWriteWord);
  EXPECT_TRUE(log[1].high_first);
  EXPECT_EQ(log[1].low, 0x2000u);
  EXPECT_EQ(log[1].high, 0x2001u);
}

// A plain 16-bit store writes $2000 before $2001, and its word write is not flagged high_first.
TEST(Interp816Bus, StoreWritesLowByteFirst) {
  FlatBus bus;
  bus.poke(0x8000, {0x8D, 0x00, 0x20});  // STA $2000
  Interp816 bytes_only = native16(bus, false);
  auto log = run_logged(bus, bytes_only);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].low, 0x2000u);
  EXPECT_EQ(log[1].low, 0x2001u);

  Interp816 with_words = native16(bus, true);
  log = run_logged(bus, with_words);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, BusAccess::kWriteWord);
  EXPECT_FALSE(log[0].high_first);
}

// The direct-page address $FFFF makes the pointer's low word span $FFFF and $0000, read as one
// word whose high address wraps to $0000. The bank byte at $0001 is read alone, and the data at
// $7E:1234 comes in one word read.
TEST(Interp816Bus, PointersGoThroughWordReadsAndLongBankByteAlone) {
  FlatBus bus;
  bus.poke(0x8000, {0xA7, 0xFF});  // LDA [$FF] with D = $FF00: pointer bytes at $FFFF, $0000, $0001
  bus.poke(0x0000, {0x12, 0x7E});
  bus.poke(0xFFFF, {0x34});
  Interp816 cpu = native16(bus, true);
  cpu.dp = 0xFF00;
  const auto log = run_logged(bus, cpu);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, BusAccess::kReadWord);
  EXPECT_EQ(log[0].low, 0xFFFFu);
  EXPECT_EQ(log[0].high, 0x0000u);
  EXPECT_EQ(log[1].kind, BusAccess::kRead);
  EXPECT_EQ(log[1].low, 0x0001u);
  EXPECT_EQ(log[2].kind, BusAccess::kReadWord);
  EXPECT_EQ(log[2].low, 0x7E1234u);
}

// With word callbacks on, PHA still writes two single bytes. BIT immediate is checked on the raw
// log, because run_logged would drop program-bank byte reads: all three of its accesses, the
// opcode and both operand bytes, are byte reads.
TEST(Interp816Bus, StackAndBitImmediateStayByteWide) {
  FlatBus bus;
  bus.poke(0x8000, {0x48, 0x89, 0x34, 0x12});  // PHA; BIT #$1234
  Interp816 cpu = native16(bus, true);
  auto log = run_logged(bus, cpu);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, BusAccess::kWrite);
  EXPECT_EQ(log[1].kind, BusAccess::kWrite);
  bus.log.clear();
  interp816_runOpcode(&cpu);
  ASSERT_EQ(bus.log.size(), 3u);
  for (const BusAccess &access : bus.log) EXPECT_EQ(access.kind, BusAccess::kRead);
}

// The raw log holds the opcode fetch and then one word read of the operand at $8001, unlike BIT
// immediate above.
TEST(Interp816Bus, ImmediateDataGoesThroughWordRead) {
  FlatBus bus;
  bus.poke(0x8000, {0xA9, 0x34, 0x12});  // LDA #$1234
  Interp816 cpu = native16(bus, true);
  bus.log.clear();
  interp816_runOpcode(&cpu);
  ASSERT_EQ(bus.log.size(), 2u);
  EXPECT_EQ(bus.log[1].kind, BusAccess::kReadWord);
  EXPECT_EQ(bus.log[1].low, 0x8001u);
  EXPECT_EQ(cpu.a, 0x1234);
}

}  // namespace
