/*
 * Exercises the runtime layer that translated routines run on: block and extra-cycle charging,
 * calls, jumps and returns between translated routines and the interpreter, deadline yields, the
 * return-path decision, RTI, width aliases and recovery after a watchdog trip. The fixture resets
 * shared CPU, recomp-stack and bridge state, then selects a test module whose bank_C0_* routines
 * stand in as guest code. An interpreter-tier double records every hand-off and returns scripted
 * results. Most tests enter a routine the way the scheduler's bounce does, by pushing JSR return
 * bytes and setting host_return_valid to 2. They then check the guest S, g_recomp_stack_top, the
 * clocks and the recorded hand-offs.
 */
#include "runtime/recomp_frame.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/recomp_state_fixture.h"
#include "support/interp_tier_double.h"
#include "support/recomp_test_module.h"

namespace {

// Guest stack pointer at entry; most stack expectations are offsets from it, e.g. kInitialS - 2
// once the two JSR return bytes are pushed.
constexpr uint16_t kInitialS = 0x01F0;
constexpr uint16_t kInterpCallSite = 0x7000;  // the interpreted JSR that entered the routine
// Bank $C0 (the PB SetUp installs) with kInterpCallSite + 3. JSR pushes site + 2 and RTS resumes
// one past the pulled address, so a return to the interpreted caller lands here.
constexpr uint32_t kInterpReturn = 0xC07003;

class RecompFrameTest : public RecompStateFixture {
 protected:
  // Table-driven tests call SetUp again at the top of each case to reset all state between cases;
  // TearDown still runs only once.
  void SetUp() override {
    RecompStateFixture::SetUp();
    interp_tier_double_reset();
    recomp_test_module_select();
    snes_refresh_state_set(0, 0);
    g_cpu.S = kInitialS;
    g_cpu.PB = 0xC0;
    // Native mode, so JSL and RTI push and pull the bank byte.
    g_cpu.e = 0;
  }
  void TearDown() override {
    // Deselects the program module and clears the double's record before the base fixture tears
    // down shared state.
    snes_program_module_select(nullptr);
    interp_tier_double_reset();
    RecompStateFixture::TearDown();
  }

  // As the scheduler's bounce enters a routine: JSR return bytes pushed, hrv 2.
  static uint32_t enter_from_interpreter(RecompFunc routine) {
    // High byte first, as JSR does. S ends two below where it started, and the frame's entry S is
    // taken from there.
    const uint16_t pushed = kInterpCallSite + 2;
    cpu_op_push8(&g_cpu, pushed >> 8);
    cpu_op_push8(&g_cpu, pushed & 0xFF);
    // Marks the activation as holding two return bytes. Later cases use 3 for a JSL-shaped frame
    // and 0 for a frame with no return bytes.
    g_cpu.host_return_valid = 2;
    return routine(&g_cpu);
  }

  // Stack addresses are read straight out of work RAM.
  static uint8_t stack_byte(uint16_t addr) { return g_ram[addr]; }
};

// ---- block charges ----------------------------------------------------------

TEST_F(RecompFrameTest, BlockChargeByBankAndFastRom) {
  // Each case charges 34 cycles from master_clock 5000. FastROM (memsel 1) with PB bit 7 set ($C0,
  // $80) costs 6 clocks a cycle, giving 34 * 6 = 204. Every other combination costs 8, giving 34 *
  // 8 = 272.
  struct Case {
    uint8_t memsel, pb;
    uint64_t cycles, master;
  } cases[] = {
      {0, 0xC0, 34, 272}, {1, 0xC0, 34, 204}, {1, 0x80, 34, 204},
      {1, 0x7F, 34, 272}, {1, 0x00, 34, 272}, {0, 0x00, 34, 272},
  };
  for (const Case &c : cases) {
    g_memsel = c.memsel;
    g_cpu.PB = c.pb;
    g_cpu.master_clock = 5000;
    g_cpu.cycles = 100;
    snes_refresh_state_set(0, 0);
    uint32_t r = 0;
    // No deadline is armed, so the block never yields and r stays untouched. The cycle count grows
    // by exactly the block's 34, from 100 to 134.
    ASSERT_FALSE(recomp_block_yields(&g_cpu, 0x8000, c.cycles, r));
    EXPECT_EQ(g_cpu.block_master_clock, 5000u);
    EXPECT_EQ(g_cpu.master_clock - 5000, c.master) << "memsel " << int(c.memsel) << " PB $" << std::hex << int(c.pb);
    EXPECT_EQ(g_cpu.cycles, 134u);
  }
}

// Both sums must be computed in 64 bits. 0x40000000 cycles at 8 clocks give 0x200000000 clocks,
// and 0xFFFFFFFF + 0x40000000 = 0x13FFFFFFF cycles; either would wrap in 32 bits.
TEST_F(RecompFrameTest, ChargesAreSixtyFourBit) {
  g_cpu.master_clock = 0xFFFFFFF0ull;
  g_cpu.cycles = 0xFFFFFFFFull;
  recomp_charge_block(&g_cpu, 0x40000000ull);
  EXPECT_EQ(g_cpu.master_clock, 0xFFFFFFF0ull + 0x200000000ull);
  EXPECT_EQ(g_cpu.cycles, 0x13FFFFFFFull);
}

// Extra cycles, as the cases expect: a direct page with a nonzero low byte adds one, a taken
// branch adds one, and an indexed read adds one only with x = 1 and a page crossing. Each extra
// cycle costs 6 or 8 clocks by memsel, since PB stays $C0 from SetUp.
TEST_F(RecompFrameTest, RunTimeExtraCycles) {
  struct Case {
    const char *what;
    void (*charge)(CpuState *);
    uint64_t cycles;
  } cases[] = {
      {"direct page at D=$0C80", [](CpuState *c) { c->D = 0x0C80, recomp_charge_direct_page(c); }, 1},
      {"direct page at D=$0C00", [](CpuState *c) { c->D = 0x0C00, recomp_charge_direct_page(c); }, 0},
      {"direct page at D=$1780 (low byte $80)", [](CpuState *c) { c->D = 0x1780, recomp_charge_direct_page(c); }, 1},
      {"direct page at D=$1700", [](CpuState *c) { c->D = 0x1700, recomp_charge_direct_page(c); }, 0},
      {"direct page at D=$1A00", [](CpuState *c) { c->D = 0x1A00, recomp_charge_direct_page(c); }, 0},
      {"taken branch", recomp_charge_branch_taken, 1},
      {"indexed read across a page, x=1",
       [](CpuState *c) { c->x = 1, recomp_charge_page_cross(c, 0x7E10F0, 0x7E1105); }, 1},
      {"indexed read within a page, x=1",
       [](CpuState *c) { c->x = 1, recomp_charge_page_cross(c, 0x7E1000, 0x7E10FF); }, 0},
      {"indexed read across a page, x=0",
       [](CpuState *c) { c->x = 0, recomp_charge_page_cross(c, 0x7E10F0, 0x7E1105); }, 0},
  };
  for (const Case &c : cases) {
    for (uint8_t memsel : {0, 1}) {
      g_memsel = memsel;
      g_cpu.master_clock = 1000;
      g_cpu.block_master_clock = 900;
      g_cpu.cycles = 0;
      c.charge(&g_cpu);
      EXPECT_EQ(g_cpu.cycles, c.cycles) << c.what;
      // The expected clocks follow from the cycle count, e.g. one extra cycle with memsel 1 costs
      // 6.
      EXPECT_EQ(g_cpu.master_clock - 1000, c.cycles * (memsel ? 6 : 8)) << c.what;
      EXPECT_EQ(g_cpu.block_master_clock, 900u) << "extras do not start a block";
    }
  }
}

// ---- entries, calls and returns ---------------------------------------------

TEST_F(RecompFrameTest, LeafChargesEveryBlockItBegins) {
  // Expected cycles are sums of block charges: 12 for the entry block, then either 1 for the taken
  // branch or 3 for the fall-through block, then 6 for the return. A D with a nonzero low byte
  // adds one cycle to each block that touches the direct page.
  struct Case {
    const char *what;
    uint8_t counter;
    uint16_t d;
    uint8_t memsel;
    uint64_t cycles;
    uint8_t counter_after;
  } cases[] = {
      {"branch taken", 0, 0x0000, 0, 12 + 1 + 6, 1},
      {"fall through", 4, 0x0000, 0, 12 + 3 + 6, 0},
      {"branch taken, D low byte set", 0, 0x0001, 0, 12 + 2 + 1 + 6, 1},
      {"fall through, D low byte set", 4, 0x0001, 0, 12 + 2 + 3 + 1 + 6, 0},
      {"FastROM", 0, 0x0000, 1, 12 + 1 + 6, 1},
  };
  for (const Case &c : cases) {
    // Re-run per case, so the counter, clocks and recomp stack start clean.
    SetUp();
    g_memsel = c.memsel;
    g_cpu.D = c.d;
    g_ram[c.d + 0x10] = c.counter;
    // A result of 0 is an ordinary return to the interpreted caller, with the stack balanced and
    // the frame popped.
    EXPECT_EQ(enter_from_interpreter(bank_C0_8000_M1X1), 0u) << c.what;
    EXPECT_EQ(g_cpu.cycles, c.cycles) << c.what;
    EXPECT_EQ(g_cpu.master_clock, c.cycles * (c.memsel ? 6 : 8)) << c.what;
    EXPECT_EQ(g_ram[c.d + 0x10], c.counter_after) << c.what;
    EXPECT_EQ(g_cpu.S, kInitialS) << c.what;
    EXPECT_EQ(g_recomp_stack_top, 0) << c.what;
    EXPECT_STREQ(g_last_recomp_func, "(none)");
    EXPECT_EQ(g_recomp_test_probe.leaf_expected, static_cast<int32_t>(kInterpReturn)) << c.what;
  }
  // Checked once after the loop. Each SetUp clears the record, so this covers only the last case.
  EXPECT_EQ(interp_tier_double().calls.size(), 0u) << "the normal return calls no service";
}

TEST_F(RecompFrameTest, TranslatedCalleeReturnsToItsCaller) {
  // bank_C0_8100 JSRs from $8100 into the leaf. The leaf's frame is the second level, entered with
  // four bytes on the guest stack.
  EXPECT_EQ(enter_from_interpreter(bank_C0_8100_M1X1), 0u);
  EXPECT_EQ(g_recomp_test_probe.leaf_depth, 2);
  EXPECT_EQ(g_recomp_test_probe.leaf_entry_s, kInitialS - 4);
  EXPECT_EQ(g_recomp_test_probe.leaf_expected, 0xC08103);
  EXPECT_EQ(stack_byte(kInitialS - 2), 0x81) << "JSR pushes the high byte of site + 2 first";
  EXPECT_EQ(stack_byte(kInitialS - 3), 0x02);
  EXPECT_EQ(g_cpu.S, kInitialS);
  // Caller's entry block (6) + leaf (12 + 1 + 6) + caller's return block (6).
  EXPECT_EQ(g_cpu.cycles, 6u + 12 + 1 + 6 + 6);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(RecompFrameTest, LongCallerContinuesInItsOwnBank) {
  // bank_C0_8200 JSLs from $8200 into a leaf in bank $C1. It pushes PB, then $8203 high and low,
  // and PB is $C0 again once the leaf returns.
  EXPECT_EQ(enter_from_interpreter(bank_C0_8200_M1X1), 0u);
  EXPECT_EQ(g_recomp_test_probe.far_leaf_pb, 0xC1);
  EXPECT_EQ(g_cpu.PB, 0xC0);
  EXPECT_EQ(stack_byte(kInitialS - 2), 0xC0) << "JSL pushes the bank first";
  EXPECT_EQ(stack_byte(kInitialS - 3), 0x82);
  EXPECT_EQ(stack_byte(kInitialS - 4), 0x03);
  EXPECT_EQ(g_cpu.S, kInitialS);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(RecompFrameTest, CalleeWithoutAVariantForTheLiveWidthsRunsInTheInterpreter) {
  // Only the fourth slot, the M1X1 variant, is filled, so with m = 0 no translated variant matches
  // the live widths.
  const RecompFunc m1x1_only[4] = {nullptr, nullptr, nullptr, bank_C0_8000_M1X1};
  g_cpu.m = 0;
  RecompStackPush("caller");
  // The double answers the JSR hand-off with 0 (normal return) and the JSL hand-off with 3 (a
  // skip).
  interp_tier_double().results = {0, 3};
  uint32_t r = 77;
  // A result of 0 means the call returned normally. The function reports false, leaves r as it was
  // and keeps the caller's frame open.
  EXPECT_FALSE(recomp_call_jsr(&g_cpu, 0x8100, m1x1_only, 0x8000, r));
  EXPECT_EQ(r, 77u);
  EXPECT_EQ(g_recomp_stack_top, 1);
  const InterpTierCall jsr = interp_tier_double().calls.at(0);
  EXPECT_EQ(jsr.entry, InterpTierEntry::RunCallFrame);
  EXPECT_EQ(jsr.target, 0xC08000u);
  EXPECT_EQ(jsr.site, 0xC08100u);
  EXPECT_EQ(jsr.hrv, 2);
  EXPECT_EQ(jsr.out_return_pc, nullptr);
  // The return bytes are already pushed when the interpreter is handed the call frame.
  EXPECT_EQ(jsr.cpu_s, kInitialS - 2);
  EXPECT_EQ(jsr.cpu_hrv, 2);

  g_cpu.S = kInitialS;
  // A skip of 3 from the callee makes the caller leave too. The function returns true with r one
  // level smaller and the caller's frame closed.
  EXPECT_TRUE(recomp_call_jsl(&g_cpu, 0x8200, nullptr, 0xC19000, r));
  EXPECT_EQ(r, 2u) << "a skip of 3 leaves this level with 2";
  EXPECT_EQ(g_recomp_stack_top, 0) << "the caller's frame is closed";
  const InterpTierCall jsl = interp_tier_double().calls.at(1);
  EXPECT_EQ(jsl.target, 0xC19000u);
  EXPECT_EQ(jsl.site, 0xC08200u);
  EXPECT_EQ(jsl.hrv, 3);
  // The target bank is live in PB while the interpreter runs the callee and is restored
  // afterwards.
  EXPECT_EQ(jsl.cpu_pb, 0xC1);
  EXPECT_EQ(g_cpu.PB, 0xC0);
}

TEST_F(RecompFrameTest, IndexedCallDispatchesTheTableWord) {
  // A 64 KiB HiROM image whose word at $9004 is $8000. The indexed call reads its table at $9000 +
  // X with X = 4.
  std::vector<uint8_t> image(0x10000);
  image[0x9004] = 0x00;  // $C0:9004 holds $8000, the leaf
  image[0x9005] = 0x80;
  Snes *snes = snes_init(g_ram);
  ASSERT_NE(snes, nullptr);
  cart_load(snes->cart, kCartHirom, image.data(), static_cast<uint32_t>(image.size()), 0);
  // The live g_rom is swapped for the cart's ROM and restored before any expectation. A failed
  // check therefore never leaves the global pointing into a freed Snes.
  uint8_t *saved_rom = g_rom;
  g_snes = snes;
  g_rom = snes->cart->rom;
  g_cpu.X = 4;
  RecompStackPush("caller");
  uint32_t r = 0;
  const bool left = recomp_call_indexed(&g_cpu, 0x8700, 0x9000, r);
  g_snes = nullptr;
  g_rom = saved_rom;
  snes_free(snes);
  EXPECT_FALSE(left);
  EXPECT_EQ(g_recomp_test_probe.leaf_expected, 0xC08703) << "the leaf ran with site + 2 pushed";
  EXPECT_EQ(g_cpu.S, kInitialS);
  EXPECT_EQ(g_recomp_stack_top, 1);
}

TEST_F(RecompFrameTest, TailCalledRoutineReturnsForItsTailCaller) {
  // bank_C0_8300 tail-jumps to the leaf. The leaf opens a second level flagged as a tail frame on
  // the same two return bytes, so it returns straight to the interpreted caller.
  EXPECT_EQ(enter_from_interpreter(bank_C0_8300_M1X1), 0u);
  EXPECT_EQ(g_recomp_test_probe.leaf_depth, 2);
  EXPECT_EQ(g_recomp_test_probe.leaf_tail, 1);
  EXPECT_EQ(g_recomp_test_probe.leaf_entry_s, kInitialS - 2);
  EXPECT_EQ(g_recomp_test_probe.leaf_expected, static_cast<int32_t>(kInterpReturn));
  EXPECT_EQ(g_cpu.S, kInitialS);
  EXPECT_EQ(g_recomp_stack_top, 0);
  // The tail-call context is cleared once the chain has returned.
  EXPECT_EQ(g_tailcall_context_valid, 0);
  EXPECT_EQ(interp_tier_double().calls.size(), 0u);
}

TEST_F(RecompFrameTest, TailJumpWithoutAMatchingVariantGoesToTheInterpreter) {
  // Records how many recomp levels are open while the interpreter takes over, and returns 4 as the
  // interpreter's result.
  int32_t depth_at_call = -1;
  interp_tier_double().action = [&](CpuState *, const InterpTierCall &) {
    depth_at_call = g_recomp_stack_top;
    return 4u;
  };
  // With m = 0 the leaf has no matching variant, so the tail jump goes to the interpreter as
  // DispatchTail with the jumper's stack and return kind.
  g_cpu.m = 0;
  EXPECT_EQ(enter_from_interpreter(bank_C0_8300_M1X1), 4u) << "the interpreter's result passes through";
  const InterpTierCall tail = interp_tier_double().calls.at(0);
  EXPECT_EQ(tail.entry, InterpTierEntry::DispatchTail);
  EXPECT_EQ(tail.target, 0xC08000u);
  EXPECT_EQ(tail.site, 0xC08300u);
  EXPECT_EQ(tail.s, kInitialS - 2);
  EXPECT_EQ(tail.hrv, 2);
  EXPECT_EQ(depth_at_call, 1) << "the jumping routine's frame stays open while the interpreter runs it on";
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(RecompFrameTest, ReturnThroughTheCallersAddressSkipsTheCallersRest) {
  // Each routine makes the callee return through the caller's own return address. The caller's
  // code after its call, which would write $11, must never run.
  struct Case {
    const char *what;
    RecompFunc routine;
  } cases[] = {
      {"caller, then discarder", bank_C0_8480_M1X1},
      {"tail frame between: it passes the caller's 0 through", bank_C0_84C0_M1X1},
  };
  for (const Case &c : cases) {
    SetUp();
    EXPECT_EQ(enter_from_interpreter(c.routine), 0u) << c.what;
    EXPECT_EQ(g_ram[0x11], 0) << c.what << ": the code after the call never ran";
    EXPECT_EQ(g_cpu.S, kInitialS) << c.what;
    EXPECT_EQ(g_recomp_stack_top, 0) << c.what;
  }
}

// bank_C0_8600 ends in a jump the translation could not resolve. Its frame is closed (depth 0
// during the hand-off) and the interpreter runs on from the jump site with the frame's S and
// return kind.
TEST_F(RecompFrameTest, UnresolvedJumpHandsTheRestToTheInterpreter) {
  int32_t depth_at_call = -1;
  interp_tier_double().action = [&](CpuState *, const InterpTierCall &) {
    depth_at_call = g_recomp_stack_top;
    return 5u;
  };
  EXPECT_EQ(enter_from_interpreter(bank_C0_8600_M1X1), 5u);
  const InterpTierCall jump = interp_tier_double().calls.at(0);
  EXPECT_EQ(jump.entry, InterpTierEntry::DispatchBalanced);
  EXPECT_EQ(jump.start, 0xC08600u);
  EXPECT_EQ(jump.site, 0xC08600u);
  EXPECT_EQ(jump.s, kInitialS - 2);
  EXPECT_EQ(jump.hrv, 2);
  EXPECT_EQ(jump.from_jump, 1);
  EXPECT_EQ(depth_at_call, 0);
  EXPECT_EQ(g_cpu.cycles, 6u) << "the block holding the jump is charged";
}

// X is a byte offset into a table of two word entries. Only X = 0 or 2 names an entry; X = 4 is
// past the end and an odd X straddles two words. Entry 1 has no variant at all.
TEST_F(RecompFrameTest, TableJumpTakesOnlyAnAlignedIndexInsideTheTable) {
  static constexpr RecompFunc kLeafVariants[4] = {nullptr, nullptr, nullptr, bank_C0_8000_M1X1};
  static constexpr RecompFunc kNoVariants[4] = {};
  static const RecompFunc *const kEntries[2] = {kLeafVariants, kNoVariants};
  struct Case {
    const char *what;
    uint16_t x;
    bool translated;
  } cases[] = {
      {"index 0: the first entry", 0, true},
      {"odd index 1: the misaligned word, read live", 1, false},
      {"index 2: an entry without a variant for the widths", 2, false},
      {"index 4: past the table", 4, false},
  };
  for (const Case &c : cases) {
    SetUp();
    g_cpu.X = c.x;
    cpu_op_push8(&g_cpu, (kInterpCallSite + 2) >> 8);
    cpu_op_push8(&g_cpu, (kInterpCallSite + 2) & 0xFF);
    g_cpu.host_return_valid = 2;
    RecompStackPush("jumper");
    // The prologue captures the frame after the return bytes are pushed, as a translated routine's
    // entry does.
    const RecompFrame frame = recomp_prologue(&g_cpu);
    // Translated or not, the jump closes the jumper's level and passes back the result, here 0.
    // The misses go to the interpreter from the jump site $C08650.
    EXPECT_EQ(recomp_table_jump(&g_cpu, frame, 0x8650, kEntries, 2), 0u) << c.what;
    EXPECT_EQ(g_recomp_stack_top, 0) << c.what;
    if (c.translated) {
      EXPECT_TRUE(interp_tier_double().calls.empty()) << c.what;
      EXPECT_EQ(g_recomp_test_probe.leaf_expected, static_cast<int32_t>(kInterpReturn)) << c.what;
      EXPECT_EQ(g_cpu.S, kInitialS) << c.what;
    } else {
      ASSERT_EQ(interp_tier_double().calls.size(), 1u) << c.what;
      EXPECT_EQ(interp_tier_double().calls[0].entry, InterpTierEntry::DispatchBalanced) << c.what;
      EXPECT_EQ(interp_tier_double().calls[0].start, 0xC08650u) << c.what;
      EXPECT_EQ(interp_tier_double().calls[0].s, kInitialS - 2) << c.what;
    }
  }
}

TEST_F(RecompFrameTest, ResolvedTablesTakeAnAlignedEntryAndSendEveryOtherWordLive) {
  // The table lies in low work RAM, so the live word is whatever is poked there.
  static constexpr RecompFunc kLeafVariants[4] = {nullptr, nullptr, nullptr, bank_C0_8000_M1X1};
  // Entry 0 holds $8000 with only an M1X1 variant. Entry 1 holds $8123 with no variants.
  static constexpr RecompTableEntry kEntries[2] = {{0x8000, kLeafVariants}, {0x8123, nullptr}};
  constexpr uint16_t kTable = 0x0100, kSite = 0x0050;
  // A jump's hand-off finds this activation's level still held for a word
  // the table resolved, released for one read live.
  struct Case {
    const char *what;
    uint16_t x;
    uint8_t m;
    bool translated;
    uint16_t interpreted_at;
    int levels_at_jump_handoff;
  } cases[] = {
      {"index 0, 8-bit widths: the entry's variant", 0, 1, true, 0, 0},
      {"index 0, 16-bit accumulator: the entry's own address", 0, 0, false, 0x8000, 1},
      {"index 2, untranslated entry: its address", 2, 1, false, 0x8123, 1},
      {"odd index 1: the misaligned live word", 1, 1, false, 0x2380, 0},
      {"index 4, past the table: the live word", 4, 1, false, 0x5A5A, 0},
  };
  // Each case runs both as an indexed call (RunCallFrame, which keeps the dispatcher's level) and
  // as a tail jump (DispatchTail, which closes it).
  for (const bool call : {false, true}) {
    for (const Case &c : cases) {
      SetUp();
      // With PB $00 the table and the resolved addresses sit in bank 0.
      g_cpu.PB = 0x00;
      // Words $8000, $8123 and $5A5A. Odd index 1 reads bytes $80 $23, i.e. $2380, and index 4
      // reads $5A5A.
      const uint8_t table[] = {0x00, 0x80, 0x23, 0x81, 0x5A, 0x5A};
      std::memcpy(&g_ram[kTable], table, sizeof table);
      g_cpu.X = c.x;
      g_cpu.m = c.m;
      cpu_op_push8(&g_cpu, (kInterpCallSite + 2) >> 8);
      cpu_op_push8(&g_cpu, (kInterpCallSite + 2) & 0xFF);
      g_cpu.host_return_valid = 2;
      RecompStackPush("dispatcher");
      const RecompFrame frame = recomp_prologue(&g_cpu);
      // The hand-off must still report the activation's recorded kind 2, not this live 3.
      g_cpu.host_return_valid = 3;  // as a JSL made by the routine leaves it
      int levels_at_handoff = -1;
      interp_tier_double().action = [&](CpuState *, const InterpTierCall &) {
        levels_at_handoff = g_recomp_stack_top;
        return 0u;
      };
      uint32_t r = 0;
      if (call) {
        EXPECT_FALSE(recomp_resolved_call(&g_cpu, kSite, kTable, kEntries, 2, r)) << c.what;
        EXPECT_EQ(g_recomp_stack_top, 1) << c.what;
      } else {
        EXPECT_EQ(recomp_resolved_jump(&g_cpu, frame, kSite, kTable, kEntries, 2), 0u) << c.what;
        EXPECT_EQ(g_recomp_stack_top, 0) << c.what;
      }
      if (c.translated) {
        EXPECT_TRUE(interp_tier_double().calls.empty()) << c.what;
        // A translated call pushes kSite + 2, so the leaf expects kSite + 3. A jump reuses the
        // dispatcher's own return, kInterpCallSite + 3.
        EXPECT_EQ(g_recomp_test_probe.leaf_expected, call ? kSite + 3 : kInterpCallSite + 3)
            << c.what;
        continue;
      }
      ASSERT_EQ(interp_tier_double().calls.size(), 1u) << c.what;
      const InterpTierCall &made = interp_tier_double().calls[0];
      EXPECT_EQ(made.entry, call ? InterpTierEntry::RunCallFrame : InterpTierEntry::DispatchTail) << c.what;
      EXPECT_EQ(made.target, c.interpreted_at) << c.what;
      EXPECT_EQ(made.site, kSite) << c.what;
      if (call) {
        EXPECT_EQ(made.hrv, 2) << c.what;
      } else {
        EXPECT_EQ(made.s, kInitialS - 2) << c.what;
        EXPECT_EQ(made.hrv, 2) << c.what;
        EXPECT_EQ(made.cpu_hrv, 2) << c.what << ": the activation's own return kind";
        EXPECT_EQ(levels_at_handoff, c.levels_at_jump_handoff) << c.what;
      }
    }
  }
}

// ---- deadline ---------------------------------------------------------------

TEST_F(RecompFrameTest, CalleeYieldsAtItsEntryWithTheReturnAddressPushed) {
  own_bounce();
  // The deadline is already behind master_clock 10, so the first block check of bank_C0_8100
  // yields.
  interp_bridge_set_master_deadline(1);
  g_cpu.master_clock = 10;
  // It yields before charging anything and leaves the two return bytes on the stack. It records
  // its own entry as the unwind PC so the interpreter can resume there.
  EXPECT_EQ(enter_from_interpreter(bank_C0_8100_M1X1), kLleYieldUnwind);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, 0xC08100u);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_is_deadline, 1);
  EXPECT_EQ(g_cpu.S, kInitialS - 2);
  EXPECT_EQ(g_cpu.cycles, 0u);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(RecompFrameTest, DeadlineInsideALoopYieldsAtTheLoopHeadThroughEveryLevel) {
  own_bounce();
  // Caller block 48 clocks, then 40 per loop pass (32 + the taken branch's 8):
  // the third pass begins at the deadline.
  interp_bridge_set_master_deadline(48 + 2 * 40);
  g_cpu.X = 10;
  // The callee yields with kLleYieldUnwind and each enclosing translated level subtracts one as it
  // passes the result out.
  EXPECT_EQ(enter_from_interpreter(bank_C0_8580_M1X1), kLleYieldUnwind - 1) << "the caller hands one level less out";
  EXPECT_EQ(g_cpu.X, 8);
  EXPECT_EQ(g_cpu.master_clock, 128u) << "only blocks begun are charged";
  EXPECT_EQ(g_recomp_stack_top, 0);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_active, 1);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, 0xC08500u);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_is_deadline, 1);
  // The inner JSR's return bytes remain, so S is four below the start.
  EXPECT_EQ(g_cpu.S, kInitialS - 4) << "the guest stack stays as at the loop head";
  ResumeRingRecord record{};
  // The newest resume-ring record points at the loop head.
  ASSERT_EQ(interp_bridge_resume_get(interp_bridge_resume_total() - 1, &record), 1);
  EXPECT_EQ(record.to, 0xC08500u);
}

TEST_F(RecompFrameTest, UnnamedBlockChargesButNeverYields) {
  own_bounce();
  interp_bridge_set_master_deadline(1);
  g_cpu.master_clock = 100;
  g_cpu.cycles = 7;
  // 5 cycles at 8 clocks: cycles 7 to 12, clocks 100 to 140. The block start is recorded, yet an
  // unnamed block never checks the passed deadline.
  recomp_block_unnamed(&g_cpu, 5);
  EXPECT_EQ(g_cpu.cycles, 12u);
  EXPECT_EQ(g_cpu.block_master_clock, 100u);
  EXPECT_EQ(g_cpu.master_clock, 140u);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_active, 0);
}

TEST_F(RecompFrameTest, DeadlineOutsideAScheduledBounceNeverYields) {
  interp_bridge_set_master_deadline(1);
  // A nonzero schedule depth disables the deadline, so the loop runs X from 3 down to 0 without
  // unwinding.
  g_interp_bridge_lle.lle_sched_depth = 1;
  g_cpu.X = 3;
  EXPECT_EQ(enter_from_interpreter(bank_C0_8580_M1X1), 0u);
  EXPECT_EQ(g_cpu.X, 0);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_active, 0);
}

// ---- the return decision ----------------------------------------------------

struct ReturnCase {
  const char *what;
  uint8_t hrv;             // frame's return bytes
  uint8_t pulled;          // 2 RTS, 3 RTL
  uint16_t s0;             // S before the pull; the frame's entry S is $01F0
  bool target_expected;    // pulled address equals the expected return
  bool target_translated;  // dispatch has an entry for it
  // When set, an outer frame is pushed with entry S equal to s0, the S at the pull.
  bool ancestor_at_s0;     // an outer frame began at s0
  // No bridge, a bounce owned by the frame below without a scheduler exit, or a scheduler owner
  // whose exit S is $01FF.
  enum { kNoBounce, kPairedBounce, kOwnerScheduler } bridge;
  RecompReturnPath path;
};

TEST_F(RecompFrameTest, ReturnDecision) {
  using P = RecompReturnPath;
  constexpr uint16_t E = 0x01F0;
  const ReturnCase cases[] = {
      {"1: balanced, expected target", 2, 2, E, true, false, false, ReturnCase::kNoBounce, P::kNormal},
      {"1: RTL balanced, expected target", 3, 3, E, true, false, false, ReturnCase::kNoBounce, P::kNormal},
      {"2: rewritten address with a routine", 2, 2, E, false, true, false, ReturnCase::kNoBounce, P::kContinuation},
      {"2: rewritten address without one", 2, 2, E, false, false, false, ReturnCase::kNoBounce, P::kRewrittenReturn},
      {"3: entered with no return bytes", 0, 2, E, true, false, false, ReturnCase::kNoBounce, P::kContinuation},
      {"3: legacy hrv 1", 1, 2, E, false, false, false, ReturnCase::kNoBounce, P::kContinuation},
      {"3: JSL frame left by RTS", 3, 2, E, true, false, false, ReturnCase::kNoBounce, P::kContinuation},
      {"4: ancestor's address", 2, 2, E + 2, false, false, true, ReturnCase::kPairedBounce, P::kAncestorSkip},
      {"4: lands in the owner's frame", 2, 2, E + 2, false, true, false, ReturnCase::kOwnerScheduler, P::kOwnerYield},
      {"5: above, paired bounce", 2, 2, E + 2, false, true, false, ReturnCase::kPairedBounce, P::kRewrittenReturn},
      {"5: above, no bounce", 2, 2, E + 2, false, false, false, ReturnCase::kNoBounce, P::kContinuation},
      {"5: below, S1 = E, paired", 2, 2, E - 2, false, true, false, ReturnCase::kPairedBounce, P::kRewrittenReturn},
      {"5: below, S1 = E, routine", 2, 2, E - 2, false, true, false, ReturnCase::kNoBounce, P::kContinuation},
      {"5: below, S1 = E, none", 2, 2, E - 2, false, false, false, ReturnCase::kNoBounce, P::kPoppedReturn},
      {"5: below, S1 above", 2, 3, E - 2, false, true, false, ReturnCase::kPairedBounce, P::kRewrittenReturn},
      {"5: below, S1 below, routine", 2, 2, E - 6, false, true, false, ReturnCase::kPairedBounce, P::kContinuation},
      {"5: below, S1 below, none", 2, 2, E - 6, false, false, false, ReturnCase::kNoBounce, P::kPoppedReturn},
  };
  for (const ReturnCase &c : cases) {
    SetUp();
    if (c.ancestor_at_s0) push_frame("ancestor", c.s0);
    push_frame("returning", E);
    if (c.bridge != ReturnCase::kNoBounce) {
      // The bounce is owned by the frame just below the returning one.
      own_bounce(static_cast<int32_t>(g_recomp_stack_top) - 1);
      g_interp_bridge_lle.interp_owner_exit_s = 0x01FF;
      g_interp_bridge_lle.interp_owner_exit_valid = c.bridge == ReturnCase::kOwnerScheduler;
      g_interp_bridge_lle.interp_owner_is_scheduler = c.bridge == ReturnCase::kOwnerScheduler;
    }
    // The test module has a routine at $C08000 but none at $C07777.
    const uint32_t target = c.target_translated ? 0xC08000 : 0xC07777;
    // The frame's expected return is either the pulled target or $C01234, which never matches it.
    const RecompFrame frame{E, c.hrv, c.target_expected ? static_cast<int32_t>(target) : 0xC01234};
    const RecompReturnDecision decision = recomp_return_decide(&g_cpu, frame, c.pulled, c.s0, target);
    EXPECT_EQ(static_cast<int>(decision.path), static_cast<int>(c.path)) << c.what;
    if (c.path == P::kAncestorSkip) {
      EXPECT_EQ(decision.skip, 1) << c.what;
    }
  }
}

TEST_F(RecompFrameTest, ReturnDecisionComparesStackAddressesSigned) {
  push_frame("returning", 0x0002);
  // An expected return of -1 matches no pulled 24-bit address.
  const RecompFrame frame{0x0002, 2, -1};
  // $FFFA is six below $0002 across the wrap: S1 = $FFFC is still below, and
  // with no routine at the target the return is a popped one.
  EXPECT_EQ(recomp_return_decide(&g_cpu, frame, 2, 0xFFFA, 0xC07777).path, RecompReturnPath::kPoppedReturn);
  // $7FF0 is far above: a continuation.
  EXPECT_EQ(recomp_return_decide(&g_cpu, frame, 2, 0x7FF0, 0xC07777).path, RecompReturnPath::kContinuation);
}

TEST_F(RecompFrameTest, EachReturnPathClosesTheFrameAndCallsItsService) {
  using P = RecompReturnPath;
  // recomp_return_take carries out a decision already made. Each case gives the path and a skip of
  // 3.
  const RecompFrame frame{0x01F0, 2, -1};
  struct Case {
    P path;
    uint32_t target;
    uint32_t result;
    bool calls_service;
    InterpTierEntry service;
  } cases[] = {
      {P::kNormal, 0xC07777, 0, false, {}},
      // The continuation enters the routine at the target (which hands its
      // jump to the interpreter) as a return lands: no return bytes, S as
      // the pull left it.
      {P::kContinuation, 0xC08600, 9, true, InterpTierEntry::DispatchBalanced},
      {P::kRewrittenReturn, 0xC07777, 9, true, InterpTierEntry::DispatchRewrittenReturn},
      {P::kPoppedReturn, 0xC07777, 9, true, InterpTierEntry::DispatchPoppedReturn},
      {P::kAncestorSkip, 0xC07777, 3, false, {}},
      {P::kOwnerYield, 0xC07777, kLleYieldUnwind, false, {}},
  };
  for (const Case &c : cases) {
    SetUp();
    // Every service the double serves returns 9.
    interp_tier_double().results = {9};
    push_frame("outer", 0x01F8);
    push_frame("returning", 0x01F0);
    // S as the two-byte pull left it, above the returning frame's entry S of $01F0.
    g_cpu.S = 0x01F2;
    const uint32_t r = recomp_return_take(&g_cpu, frame, 2, {c.path, 3}, c.target, 0xC08010);
    const int path = static_cast<int>(c.path);
    EXPECT_EQ(r, c.result) << path;
    // Whichever path is taken, only the returning frame is closed and the outer one becomes
    // current.
    EXPECT_EQ(g_recomp_stack_top, 1) << path;
    EXPECT_STREQ(g_last_recomp_func, "outer") << path;
    ASSERT_EQ(interp_tier_double().calls.size(), c.calls_service ? 1u : 0u) << path;
    if (!c.calls_service) continue;
    const InterpTierCall call = interp_tier_double().calls[0];
    EXPECT_EQ(call.entry, c.service) << path;
    if (c.path == P::kContinuation) {
      EXPECT_EQ(call.start, 0xC08600u);
      EXPECT_EQ(call.s, 0x01F2);
      EXPECT_EQ(call.hrv, 0);
    } else {
      EXPECT_EQ(call.target, 0xC07777u) << path;
      EXPECT_EQ(call.site, 0xC08010u) << path;
    }
    if (c.path == P::kPoppedReturn) {
      EXPECT_EQ(call.s, 0x01F2) << "the S a plain return leaves";
    }
  }
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, 0xC07777u) << "the owner yield resumes at the target";
}

// ---- RTI and the alias ------------------------------------------------------

// Calls nested past the last recomp-stack slot: the deeper frames get none,
// so neither their prologues nor their pops may touch the recorded ones.
TEST_F(RecompFrameTest, CallsNestedPastTheLastSlotKeepTheRecordedFrames) {
  // Two levels deeper than the recomp stack has slots. The descender JSRs into itself X times
  // before the innermost returns.
  constexpr int kLevels = kRecompStackSlots + 2;
  g_cpu.X = kLevels;
  EXPECT_EQ(enter_from_interpreter(bank_C0_8700_M1X1), 0u);
  ASSERT_EQ(g_recomp_test_probe.descender_returns, kLevels) << "every level returns normally";
  for (int k = 0; k < kLevels; ++k) {
    EXPECT_EQ(g_recomp_test_probe.descender_depths[k], kLevels - k) << "return " << k;
  }
  for (int i = 0; i < kRecompStackSlots; ++i) {
    // Each recorded level entered two bytes lower than the one before, with two return bytes.
    EXPECT_EQ(g_cpu_entry_s[i], kInitialS - 2 - 2 * i) << "slot " << i;
    EXPECT_EQ(g_cpu_entry_return_frame[i], 2) << "slot " << i;
  }
  EXPECT_EQ(g_cpu.S, kInitialS);
  EXPECT_EQ(g_recomp_stack_top, 0);
  EXPECT_EQ(g_recomp_stack_overflow, 0);
  // Every level: DEX/BEQ and RTS; all but the innermost the JSR; the innermost's taken branch.
  EXPECT_EQ(g_cpu.cycles, kLevels * (4u + 6) + (kLevels - 1) * 6u + 1);
  EXPECT_EQ(interp_tier_double().calls.size(), 0u);
}

TEST_F(RecompFrameTest, RtiRestoresStatusAndDropsTheReturnAddress) {
  // Native mode pushes the bank byte too. In both modes RTI pulls exactly what was pushed, so S
  // returns to kInitialS.
  for (uint8_t e : {0, 1}) {
    SetUp();
    g_cpu.e = e;
    g_cpu.X = 0x1234;
    g_cpu.Y = 0xABCD;
    g_cpu.m = g_cpu.x = 0;
    if (!e) cpu_op_push8(&g_cpu, 0xC0);  // the bank only in native mode
    cpu_op_push8(&g_cpu, 0x12);
    cpu_op_push8(&g_cpu, 0x34);
    // Pulled first by RTI, before the address bytes pushed under it.
    cpu_op_push8(&g_cpu, 0xD1);  // N V x C
    RecompStackPush("handler");
    EXPECT_EQ(recomp_rti(&g_cpu), 0u);
    EXPECT_EQ(g_cpu.P, 0xD1);
    EXPECT_EQ(g_cpu.n + g_cpu.v + g_cpu.x + g_cpu.c, 4);
    EXPECT_EQ(g_cpu.m + g_cpu.z + g_cpu.i + g_cpu.d, 0);
    // With x restored to 1, X and Y keep only their low bytes, e.g. $1234 becomes $34.
    EXPECT_EQ(g_cpu.X, 0x34) << "x = 1 clears the index high bytes";
    EXPECT_EQ(g_cpu.Y, 0xCD);
    EXPECT_EQ(g_cpu.S, kInitialS) << "e = " << int(e);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

TEST_F(RecompFrameTest, AliasRunsTheLiveVariantOrTheInterpreter) {
  // With both widths 8-bit, the alias runs the M1X1 variant, which sets $10 to 1.
  g_cpu.m = g_cpu.x = 1;
  EXPECT_EQ(enter_from_interpreter(bank_C0_8000), 0u);
  EXPECT_EQ(g_ram[0x10], 1);
  g_cpu.S = kInitialS;
  g_cpu.m = 0;
  // With m = 0 there is no matching variant, so the alias hands the routine to the interpreter as
  // a plain Dispatch.
  EXPECT_EQ(bank_C0_8000(&g_cpu), 0u);
  ASSERT_EQ(interp_tier_double().calls.size(), 1u);
  EXPECT_EQ(interp_tier_double().calls[0].entry, InterpTierEntry::Dispatch);
  EXPECT_EQ(interp_tier_double().calls[0].target, 0xC08000u);
}

// The alias returns no result, so a skip or an unwind from the interpreter cannot be passed on. It
// aborts with a message carrying the raw result.
TEST_F(RecompFrameTest, AliasAbortsOnALeakedSkipOrUnwind) {
  g_cpu.m = 0;
  EXPECT_DEATH(
      {
        interp_tier_double().results = {2};
        bank_C0_8000(&g_cpu);
      },
      "\\[recomp\\] non-local-return SKIP_2 leaked past void alias bank_C0_8000\n");
  EXPECT_DEATH(
      {
        interp_tier_double().results = {kLleYieldUnwind};
        bank_C0_8000(&g_cpu);
      },
      "SKIP_1073741824 leaked past void alias bank_C0_8000");
}

// ---- watchdog trip ----------------------------------------------------------

int64_t s_scripted_ms = 0;
// Lets the test move the watchdog's clock by hand, here from 1000 to 7000 ms within one frame.
int64_t scripted_clock() { return s_scripted_ms; }

// Runs a routine until it returns or the watchdog jumps back here. Only plain
// values live in the frames the jump crosses.
bool runs_until_watchdog_trip(RecompFunc routine) {
  // A nonzero return means the watchdog longjmp'd out of the routine, abandoning its host frames
  // without returning through them.
  if (setjmp(g_watchdog_jmp) != 0) return true;
  routine(&g_cpu);
  return false;
}

TEST_F(RecompFrameTest, WatchdogTripLeavesNothingBehindForTheNextFrame) {
  snes_frame_counter = 1;
  watchdog_set_clock(scripted_clock);
  s_scripted_ms = 1000;
  WatchdogFrameStart();
  // Inside a nested bounce of a scheduler run, with an interrupt handler active.
  own_bounce(0);
  g_interp_bridge_lle.interp_bridge_depth = 2;
  g_interp_bridge_lle.interp_owner_exit_s = kInitialS;
  g_interp_bridge_lle.interp_owner_exit_valid = 1;
  g_interp_bridge_lle.lle_master_deadline = ~0ull;
  g_interp_bridge_lle.lle_resume_pc24 = 0xC09000;
  cpu_interrupt_context_enter();
  s_scripted_ms = 7000;
  // Three checks short of the next clock read, so the clock is read within a few checks of entry
  // and sees 6000 ms elapsed.
  g_watchdog_counter = kWatchdogChecksPerClockRead - 3;
  g_cpu.X = 0;  // 256 loop passes: far more checks than the trip needs

  const uint16_t pushed = kInterpCallSite + 2;
  cpu_op_push8(&g_cpu, pushed >> 8);
  cpu_op_push8(&g_cpu, pushed & 0xFF);
  g_cpu.host_return_valid = 2;
  testing::internal::CaptureStderr();
  const bool tripped = runs_until_watchdog_trip(bank_C0_8580_M1X1);
  const std::string report = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(tripped);
  // The report lists the recorded recomp frames innermost first.
  EXPECT_NE(report.find("  [1] bank_C0_8500_M1X1\n  [0] bank_C0_8580_M1X1\n"), std::string::npos) << report;
  EXPECT_EQ(g_recomp_stack_top, 2) << "the abandoned frames are still recorded";

  // Starting the next frame resets every piece of per-frame recomp and bridge state left by the
  // trip, except the frame driver's resume address.
  WatchdogFrameStart();
  snes_frame_counter = 0;
  // Restores the default clock so later tests are unaffected.
  watchdog_set_clock(nullptr);
  EXPECT_EQ(g_recomp_stack_top, 0);
  EXPECT_EQ(g_recomp_stack_overflow, 0);
  EXPECT_EQ(g_tailcall_context_valid, 0);
  EXPECT_STREQ(g_last_recomp_func, "(none)");
  EXPECT_EQ(g_interrupt_context_depth, 0u);
  const InterpBridgeLleState &st = g_interp_bridge_lle;
  EXPECT_EQ(st.lle_sched_depth, 0);
  EXPECT_EQ(st.interp_bridge_depth, 0);
  EXPECT_EQ(st.interp_bounce_owner_depth, 0);
  EXPECT_EQ(st.interp_bounce_recomp_base, -1);
  EXPECT_EQ(st.interp_owner_exit_valid, 0);
  EXPECT_EQ(st.lle_master_deadline, 0u);
  EXPECT_EQ(st.lle_unwind_active, 0);
  EXPECT_EQ(st.lle_resume_pc24, 0xC09000u) << "the frame driver's resume address survives";
}

}  // namespace
