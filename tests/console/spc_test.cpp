/*
 * Checks the sound CPU in two ways: against per-opcode JSON vectors, and with a few hand-built
 * programs for DIV, SLEEP, TCALL and the trace output. For each vector, run_vector loads the
 * registers and the listed RAM cells, runs one instruction and compares registers, flags, clock
 * count and RAM with the vector's final state. kDepartures lists the fields that a given opcode
 * and starting state may get wrong on purpose. Vectors that drive bus cycles on $00F0-$00FF are
 * skipped. run_vector needs sound RAM to be all zero when it starts, and it leaves RAM all zero
 * when it returns.
 */
#include "console/spc.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>

#include "console/apu.h"
#include "tests/support/external_vectors.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Lets ApuPtr release the sound unit through apu_free when it goes out of scope, so a test that
// fails early still frees it.
struct ApuDeleter {
  void operator()(Apu *apu) const { apu_free(apu); }
};
using ApuPtr = std::unique_ptr<Apu, ApuDeleter>;

// Builds the sound unit and resets it before handing it out, so callers start from the reset
// register state.
ApuPtr make_apu() {
  ApuPtr apu(apu_init());
  apu_reset(apu.get());
  return apu;
}

struct CpuSnapshot {
  int a, x, y, sp, pc, psw;
};

// Reads the six register keys through json's implicit conversion to int; a key that is missing or
// not numeric fails here.
CpuSnapshot snapshot_of(const json &state) {
  return {state["a"], state["x"], state["y"], state["sp"], state["pc"], state["psw"]};
}

// Fields a departure leaves uncompared.
enum : uint32_t {
  kIgnoreA = 1 << 0,
  kIgnoreY = 1 << 1,
  kIgnoreNZ = 1 << 2,  // PSW bits 7 and 1
  kIgnoreClocks = 1 << 3,
};

// Where this sound CPU differs from the chip on purpose; everything else is compared.
struct Departure {
  uint8_t opcode;
  // Decides from the starting registers whether the entry applies to this vector. For DIV the
  // entry applies when Y >= 2X: Y=$40, X=$10 applies because $40 >= $20, and X=0 makes every Y
  // apply.
  bool (*applies)(const CpuSnapshot &initial);
  uint32_t ignored;
  const char *reason;
};

// Looked up by opcode; an opcode with no entry is compared in full.
constexpr Departure kDepartures[] = {
    {0x9E, [](const CpuSnapshot &s) { return s.y >= 2 * s.x; }, kIgnoreA | kIgnoreY | kIgnoreNZ,
     "DIV whose quotient needs more than 9 bits keeps its low 8 bits and the true remainder; X = 0 gives A = $FF, "
     "Y = old A"},
    {0xA0, [](const CpuSnapshot &) { return true; }, kIgnoreClocks, "EI takes 2 clocks (chip: 3)"},
    {0xC0, [](const CpuSnapshot &) { return true; }, kIgnoreClocks, "DI takes 2 clocks (chip: 3)"},
    {0xEF, [](const CpuSnapshot &) { return true; }, kIgnoreClocks,
     "SLEEP takes 3 clocks and halts (the vectors count 7 bus cycles)"},
    {0xFF, [](const CpuSnapshot &) { return true; }, kIgnoreClocks,
     "STOP takes 3 clocks and halts (the vectors count 7 bus cycles)"},
};

// ORs the masks of every matching entry, so two entries for the same opcode would combine; with no
// match the result is 0.
uint32_t ignored_fields(uint8_t opcode, const CpuSnapshot &initial) {
  uint32_t ignored = 0;
  for (const Departure &d : kDepartures)
    if (d.opcode == opcode && d.applies(initial)) ignored |= d.ignored;
  return ignored;
}

// Bus activity on $00F0-$00FF reaches the sound unit's registers, not RAM.
bool touches_register_page(const json &test) {
  for (const json &cycle : test["cycles"]) {
    // A null address marks a bus cycle with no address, which cannot touch the register page.
    if (cycle[0].is_null()) continue;
    const int address = cycle[0];
    if (address >= 0x00F0 && address <= 0x00FF) return true;
  }
  return false;
}

struct VectorResult {
  std::string diff;       // empty when the vector matches
  bool departed = false;  // a field left uncompared by a departure did differ
};

// Precondition: apu->ram is all zero. Every cell named by the vector is zeroed again before
// return, so the following vector starts clean.
VectorResult run_vector(Apu *apu, uint8_t opcode, const json &test) {
  // A static 64 KiB of zeros is the reference for the leftover-write check.
  static const uint8_t kZeroRam[65536] = {};
  Spc *spc = apu->spc;
  const json &initial = test["initial"];
  const json &expected = test["final"];
  const CpuSnapshot in = snapshot_of(initial);
  spc->a = uint8_t(in.a);
  spc->x = uint8_t(in.x);
  spc->y = uint8_t(in.y);
  spc->sp = uint8_t(in.sp);
  spc->pc = uint16_t(in.pc);
  // The flags go in through spc_setPsw and come back out through spc_psw, because the DIV test
  // reads v, n and z as separate fields.
  spc_setPsw(spc, uint8_t(in.psw));
  // Clears the halt left by an earlier SLEEP or STOP vector; while halted, the CPU would not
  // execute this vector's instruction.
  spc->stopped = 0;
  for (const json &cell : initial["ram"]) apu->ram[int(cell[0])] = uint8_t(int(cell[1]));

  // The returned clock count is compared with the number of bus cycles the vector lists.
  const int clocks = spc_runOpcode(spc);

  const uint32_t ignored = ignored_fields(opcode, in);
  const CpuSnapshot want = snapshot_of(expected);
  VectorResult result;
  // A mismatch on a field that a departure excuses only sets departed. Any other mismatch is added
  // to the diff text.
  auto check = [&](const char *name, int got, int wanted, bool departs = false) {
    if (got == wanted) return;
    if (departs) {
      result.departed = true;
      return;
    }
    char text[64];
    std::snprintf(text, sizeof text, " %s=%02x(want %02x)", name, got, wanted);
    result.diff += text;
  };
  check("a", spc->a, want.a, ignored & kIgnoreA);
  check("x", spc->x, want.x);
  check("y", spc->y, want.y, ignored & kIgnoreY);
  check("sp", spc->sp, want.sp);
  check("pc", spc->pc, want.pc);
  // Mask $7D drops bits 7 and 1, so they are checked on the next line, where kIgnoreNZ can excuse
  // them.
  check("psw", spc_psw(spc) & 0x7D, want.psw & 0x7D);
  check("psw.nz", spc_psw(spc) & 0x82, want.psw & 0x82, ignored & kIgnoreNZ);
  check("clocks", clocks, int(test["cycles"].size()), ignored & kIgnoreClocks);
  // Each expected cell is zeroed right after its check, so the memcmp below only sees bytes that
  // no list names.
  for (const json &cell : expected["ram"]) {
    const int address = cell[0];
    char name[16];
    std::snprintf(name, sizeof name, "ram[%04x]", address);
    check(name, apu->ram[address], cell[1]);
    apu->ram[address] = 0;
  }
  // Cells that were set at the start but are missing from the final list are cleared as well.
  for (const json &cell : initial["ram"]) apu->ram[int(cell[0])] = 0;
  // Any byte still nonzero was written outside the expected cells. Wiping all of RAM restores the
  // precondition for the next vector.
  if (std::memcmp(apu->ram, kZeroRam, sizeof kZeroRam) != 0) {
    result.diff += " write outside the expected RAM cells";
    std::memset(apu->ram, 0, sizeof apu->ram);
  }
  return result;
}

}  // namespace

// Every opcode against the published single-instruction vectors, with sound RAM as flat memory.
TEST(SpcVectors, AllOpcodesMatchPublishedVectors) {
  TARVIX_VECTOR_DIRECTORY_OR_SKIP(dir, "SPC700", "TEST_VECTORS_SPC700", "spc700");
  ApuPtr apu = make_apu();
  // With the boot ROM unmapped, reads near the top of memory reach flat RAM, as the vectors
  // expect.
  apu->romReadable = 0;
  // Establishes run_vector's all-zero RAM precondition.
  std::memset(apu->ram, 0, sizeof apu->ram);

  int passed = 0, failed = 0, skipped = 0;
  // Counts excused mismatches per opcode; the counts are printed next to each departure's reason.
  int departed[256] = {};
  for (int opcode = 0; opcode < 256; ++opcode) {
    char name[16];
    // Looks for the lowercase hex file name first, then falls back to uppercase.
    std::snprintf(name, sizeof name, "%02x.json", opcode);
    fs::path file = dir / name;
    if (!fs::exists(file)) {
      std::snprintf(name, sizeof name, "%02X.json", opcode);
      file = dir / name;
    }
    std::ifstream stream(file);
    ASSERT_TRUE(stream) << "missing vector file " << file;
    const json tests = json::parse(stream);
    ASSERT_FALSE(tests.empty()) << file;

    int filePassed = 0, fileFailed = 0, fileSkipped = 0;
    std::string firstFailure;
    for (const json &test : tests) {
      if (touches_register_page(test)) {
        ++fileSkipped;
        continue;
      }
      const VectorResult result = run_vector(apu.get(), uint8_t(opcode), test);
      // The bool adds 0 or 1.
      departed[opcode] += result.departed;
      if (result.diff.empty()) {
        ++filePassed;
      } else if (fileFailed++ == 0) {
        firstFailure = test["name"].get<std::string>() + ":" + result.diff;
      }
    }
    std::printf("spc700 %s  pass %d  fail %d  skip %d%s%s\n", name, filePassed, fileFailed, fileSkipped,
                firstFailure.empty() ? "" : "  first failure ", firstFailure.c_str());
    EXPECT_EQ(fileFailed, 0) << name << " first failure " << firstFailure;
    passed += filePassed;
    failed += fileFailed;
    skipped += fileSkipped;
  }
  std::printf("spc700 vectors skipped (bus activity on $00F0-$00FF): %d\n", skipped);
  for (const Departure &d : kDepartures)
    std::printf("spc700 departure %02X (%d vectors): %s\n", d.opcode, departed[d.opcode], d.reason);
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
}

namespace {

// Places a program at $0200 and points the sound CPU at it, boot ROM still mapped.
Spc *load_program(Apu *apu, std::initializer_list<uint8_t> bytes) {
  // Only the program bytes and pc change; every other register keeps the state left by the last
  // reset or test.
  std::copy(bytes.begin(), bytes.end(), apu->ram + 0x200);
  apu->spc->pc = 0x200;
  return apu->spc;
}

}  // namespace

// Case one: YA=$1234 / $10 gives quotient $123 and remainder 4, so A keeps $23, Y=4 and V is set.
// Case four: $0100 / 2 = $80, so N is set from bit 7.
TEST(Spc, DivideFollowsItsOwnOverflowRules) {
  struct Case {
    uint8_t y, a, x, wantA, wantY, wantV, wantN, wantZ;
  };
  const Case cases[] = {
      {0x12, 0x34, 0x10, 0x23, 0x04, 1, 0, 0},  // quotient $123 keeps its low byte
      {0x00, 0x56, 0x00, 0xFF, 0x56, 1, 1, 0},  // divide by zero
      {0x12, 0x34, 0x00, 0xFF, 0x34, 1, 1, 0},
      {0x01, 0x00, 0x02, 0x80, 0x00, 0, 1, 0},  // in range: plain quotient and remainder
  };
  for (const Case &c : cases) {
    ApuPtr apu = make_apu();
    Spc *spc = load_program(apu.get(), {0x9E});
    spc->y = c.y;
    spc->a = c.a;
    spc->x = c.x;
    // Each case takes 12 clocks, overflow and divide-by-zero included.
    EXPECT_EQ(spc_runOpcode(spc), 12);
    EXPECT_EQ(spc->a, c.wantA) << int(c.y) << "/" << int(c.a) << "/" << int(c.x);
    EXPECT_EQ(spc->y, c.wantY);
    EXPECT_EQ(spc->v, c.wantV);
    EXPECT_EQ(spc->n, c.wantN);
    EXPECT_EQ(spc->z, c.wantZ);
  }
}

TEST(Spc, SleepHaltsUntilReset) {
  ApuPtr apu = make_apu();
  // A NOP, then SLEEP at $0201. The bytes after SLEEP never run, so A stays 0.
  Spc *spc = load_program(apu.get(), {0x00, 0xEF, 0xE8, 0x55});
  EXPECT_EQ(spc_runOpcode(spc), 2);
  EXPECT_EQ(spc_runOpcode(spc), 3);
  ASSERT_EQ(spc->stopped, 1);
  // While halted, each step costs 1 clock and pc stays just past the SLEEP.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(spc_runOpcode(spc), 1);
  EXPECT_EQ(spc->pc, 0x202);
  EXPECT_EQ(spc->a, 0);
  spc_reset(spc);
  EXPECT_EQ(spc->stopped, 0);
  // Reset clears the halt and restarts at $FFC0.
  EXPECT_EQ(spc->pc, 0xFFC0);
}

TEST(Spc, TcallVectorsFollowTheBootRomMapping) {
  ApuPtr apu = make_apu();
  apu->ram[0xFFDE] = 0x34;
  apu->ram[0xFFDF] = 0x12;
  apu->ram[0xFFC0] = 0x78;
  apu->ram[0xFFC1] = 0x56;
  struct Case {
    uint8_t opcode, romReadable;
    uint16_t wantPc;
  };
  const Case cases[] = {
      {0x01, 0, 0x1234},  // TCALL 0 through $FFDE
      {0xF1, 0, 0x5678},  // TCALL 15 through $FFC0
      {0x01, 1, 0xF5E4},  // the same vectors inside the mapped boot ROM
      {0xF1, 1, 0xEFCD},
  };
  for (const Case &c : cases) {
    // With romReadable set, the vector bytes come from the mapped boot ROM image instead of the
    // RAM written above.
    apu->romReadable = c.romReadable;
    Spc *spc = load_program(apu.get(), {c.opcode});
    // With SP at $EF, the two pushes land at $01EF and $01EE and SP ends at $ED.
    spc->sp = 0xEF;
    EXPECT_EQ(spc_runOpcode(spc), 8);
    EXPECT_EQ(spc->pc, c.wantPc) << std::hex << int(c.opcode) << " rom " << int(c.romReadable);
    EXPECT_EQ(spc->sp, 0xED);
    EXPECT_EQ(apu->ram[0x1EF], 0x02);  // return address $0201, high byte first
    EXPECT_EQ(apu->ram[0x1EE], 0x01);
  }
}

// The trace switch is read on the first instruction, so this runs in a fresh process.
TEST(SpcTraceDeathTest, HaltPrintsTheTracedInstructions) {
  // The threadsafe style re-runs the test binary for the child, so the environment variable is set
  // before that process first reads it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The inner scope frees the sound unit before exit; the statement must end the child with code
  // 0, and the HALT report plus the listing of both traced instructions must match the expected
  // text.
  EXPECT_EXIT(
      {
        setenv("TARVIX_SPC_TRACE", "1", 1);
        {
          ApuPtr apu = make_apu();
          Spc *spc = load_program(apu.get(), {0x00, 0xEF});
          spc_runOpcode(spc);
          spc_runOpcode(spc);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "\\[spc\\] HALT at pc=0201 opcode=ef \\(SLEEP\\) after 2 traced insns\n"
      "\\[spc\\] 0200: 00\n"
      "\\[spc\\] 0201: ef\n");
}
