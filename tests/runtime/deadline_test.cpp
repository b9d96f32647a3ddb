/*
 * Exercises the interpreter bridge's LLE bookkeeping in the globals g_interp_bridge_lle and
 * g_interp_bridge_bus. It covers when a master-clock deadline fires, how a yield arms an unwind,
 * how a return is matched to the bounce owner, the resume-record ring, and the fixed-layout
 * rollback block. Tests build state by writing those globals directly and through the fixture's
 * own_bounce, push_frame and RecompStackReset. They then check both the results and the resume
 * records each call appends. A firing deadline test has to come before a yield for that yield's
 * unwind to count as a deadline unwind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_state_fixture.h"

namespace {

class Deadline : public RecompStateFixture {};

// Index total - 1 is the newest record; a get result of 1 means that record is still held in the
// ring.
ResumeRingRecord last_resume_record() {
  ResumeRingRecord record{};
  EXPECT_EQ(interp_bridge_resume_get(interp_bridge_resume_total() - 1, &record), 1);
  return record;
}

TEST_F(Deadline, FiresOnlyInsideAScheduledBounceOnceTheClockReachesIt) {
  // Each case changes one condition from the firing baseline: cpu present, deadline 1000, clock
  // 1000, and scheduler and owner depths of 1.
  struct Case {
    const char *what;
    bool with_cpu;
    uint64_t deadline, master;
    int32_t sched_depth, owner_depth;
    int32_t fires;
  } cases[] = {
      {"all conditions", true, 1000, 1000, 1, 1, 1},   {"clock past the deadline", true, 1000, 5000, 2, 1, 1},
      {"no cpu", false, 1000, 1000, 1, 1, 0},          {"no deadline", true, 0, 1000, 1, 1, 0},
      {"clock short of it", true, 1000, 999, 1, 1, 0}, {"no scheduler run", true, 1000, 1000, 0, 1, 0},
      {"no bounce owner", true, 1000, 1000, 1, 0, 0},
  };
  for (const Case &c : cases) {
    // Resetting the LLE state per case keeps a deadline mark left by one case from leaking into
    // the next.
    g_interp_bridge_lle = InterpBridgeLleState{};
    interp_bridge_set_master_deadline(c.deadline);
    g_cpu.master_clock = c.master;
    g_interp_bridge_lle.lle_sched_depth = c.sched_depth;
    g_interp_bridge_lle.interp_bounce_owner_depth = c.owner_depth;
    // Firing needs a cpu, a nonzero deadline, a clock at or past it, and both depths above zero; a
    // clock of 999 against 1000 does not fire, while 5000 does.
    EXPECT_EQ(interp_bridge_lle_master_deadline_reached(c.with_cpu ? &g_cpu : nullptr), c.fires) << c.what;
    // The firing result is also stored as the mark that makes the next unwind a deadline one.
    EXPECT_EQ(g_interp_bridge_lle.lle_next_unwind_is_deadline, c.fires) << c.what << ": marks the next unwind";
  }
}

TEST_F(Deadline, YieldArmsAnUnwindNamingItsResumeAddress) {
  own_bounce();
  // The owner depth is raised to 2, so the owner depth copied into the armed unwind can be told
  // apart from the other depths of 1.
  g_interp_bridge_lle.interp_bounce_owner_depth = 2;
  interp_bridge_set_master_deadline(100);
  g_cpu.master_clock = 100;
  g_cpu.S = 0x01E9;
  ASSERT_TRUE(interp_bridge_lle_master_deadline_reached(&g_cpu));
  push_frame("caller", 0x01F0);
  // A pending tail-call hand-over, which the yield is expected to discard.
  cpu_tailcall_inherit_return_context(0x01F0, 2);
  const uint64_t records = interp_bridge_resume_total();

  // The resume address is kept to 24 bits: 0xFFC01234 becomes 0xC01234.
  EXPECT_EQ(interp_bridge_lle_yield_unwind(&g_cpu, 0xFFC01234), kLleYieldUnwind);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_active, 1);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, 0xC01234u);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_owner_depth, 2);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_is_deadline, 1);
  EXPECT_EQ(g_interp_bridge_lle.lle_next_unwind_is_deadline, 0);
  EXPECT_EQ(g_tailcall_context_valid, 0) << "a yield drops the pending hand-over";
  ASSERT_EQ(interp_bridge_resume_total(), records + 1);
  ResumeRingRecord arm = last_resume_record();
  EXPECT_EQ(arm.kind, kResumeKindUnwindArm);
  EXPECT_EQ(arm.site, kResumeSiteYieldPrimitive);
  EXPECT_EQ(arm.from, 0u);
  EXPECT_EQ(arm.to, 0xC01234u);
  // The record's S is 0x01F0, not the current g_cpu.S of 0x01E9.
  EXPECT_EQ(arm.s, 0x01F0);
  EXPECT_EQ(arm.bridge_depth, 1);
  EXPECT_EQ(arm.sched_depth, 1);

  // A second yield overwrites the armed unwind; with no firing test between the two yields, it is
  // not a deadline unwind.
  EXPECT_EQ(interp_bridge_lle_yield_unwind(&g_cpu, 0xC05678), kLleYieldUnwind);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, 0xC05678u);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_is_deadline, 0) << "only the unwind after a firing test is a deadline one";
  EXPECT_EQ(last_resume_record().from, 0xC01234u) << "the overwritten unwind is recorded as from";
}

TEST_F(Deadline, DirectPairedBounceWhenEveryFrameOfTheBounceBeganAtOneS) {
  EXPECT_EQ(interp_bridge_has_direct_paired_bounce(), 0) << "no bounce";
  // Index -1 means no recomp base, and with no base the check answers 1.
  own_bounce(-1);
  EXPECT_EQ(interp_bridge_has_direct_paired_bounce(), 1) << "no recomp base";
  own_bounce(1);
  // With base 1, this first frame sits below the base and is ignored; the next frame fills the
  // base slot, and every later frame must share its entry S of 0x01F0.
  push_frame("interp frame", 0x01F8);
  EXPECT_EQ(interp_bridge_has_direct_paired_bounce(), 1) << "base slot not pushed yet";
  push_frame("bounced", 0x01F0);
  EXPECT_EQ(interp_bridge_has_direct_paired_bounce(), 1) << "nothing above the base";
  push_frame("tail target", 0x01F0);
  EXPECT_EQ(interp_bridge_has_direct_paired_bounce(), 1);
  push_frame("callee", 0x01EC);
  EXPECT_EQ(interp_bridge_has_direct_paired_bounce(), 0);
}

TEST_F(Deadline, ReturnTargetsOwnerWhenItLeavesTheBouncedFrames) {
  struct Case {
    const char *what;
    int32_t base;
    int32_t exit_valid, owner_is_scheduler;
    uint16_t s_before, s_after;
    int32_t targets;
  } cases[] = {
      {"above the base, not above the owner's exit", 0, 1, 0, 0x01F2, 0x01F4, 1},
      {"above the owner's exit: a nested owner keeps it", 0, 1, 0, 0x01F4, 0x01F6, 0},
      {"a scheduler owner takes it anywhere above the base", 0, 1, 1, 0x01F4, 0x01F6, 1},
      {"at the base's entry S", 0, 1, 1, 0x01F0, 0x01F2, 0},
      {"below it", 0, 1, 1, 0x01EE, 0x01F0, 0},
      {"base beyond the stack", 1, 1, 1, 0x01F2, 0x01F4, 0},
      {"no base", -1, 1, 1, 0x01F2, 0x01F4, 0},
      {"owner's exit S not valid", 0, 0, 1, 0x01F2, 0x01F4, 0},
      {"signed compare across the wrap", 0, 1, 0, 0x81EF, 0x81F1, 0},
  };
  // Each case rebuilds the stack with one bounced frame at index 0, entered at S 0x01F0, and an
  // owner exit S of 0x01F4. It then varies the base index, the exit's validity, the owner kind and
  // the S pair.
  for (const Case &c : cases) {
    RecompStackReset();
    own_bounce(c.base);
    push_frame("bounced", 0x01F0);
    g_interp_bridge_lle.interp_owner_exit_s = 0x01F4;
    g_interp_bridge_lle.interp_owner_exit_valid = c.exit_valid;
    g_interp_bridge_lle.interp_owner_is_scheduler = c.owner_is_scheduler;
    EXPECT_EQ(interp_bridge_return_targets_owner(c.s_before, c.s_after), c.targets) << c.what;
  }
  // With the owner depth cleared there is no bounce, so a pair that targeted the owner before no
  // longer does.
  g_interp_bridge_lle.interp_bounce_owner_depth = 0;
  EXPECT_EQ(interp_bridge_return_targets_owner(0x01F2, 0x01F4), 0) << "no bounce";
}

TEST_F(Deadline, ResumeRingKeepsTheLast1024Records) {
  const uint64_t first = interp_bridge_resume_total();
  // 1030 records go into a 1024-slot ring, so indexes first to first + 5 are overwritten and first
  // + 6 is the oldest kept; its from is 6, the loop index.
  for (uint32_t i = 0; i < 1030; ++i) resume_ring_note(kResumeSiteDeadline, kResumeKindSet, i, i + 1, 0x01FF);
  EXPECT_EQ(interp_bridge_resume_total(), first + 1030);
  EXPECT_EQ(interp_bridge_resume_capacity(), 1024);
  ResumeRingRecord record{};
  EXPECT_EQ(interp_bridge_resume_get(first + 5, &record), 0) << "overwritten";
  ASSERT_EQ(interp_bridge_resume_get(first + 6, &record), 1);
  EXPECT_EQ(record.from, 6u);
  EXPECT_EQ(interp_bridge_resume_get(first + 1030, &record), 0) << "not written yet";
  EXPECT_STREQ(interp_bridge_resume_site_name(kResumeSiteDeadlineUnwind), "deadline_unwind");
  EXPECT_STREQ(interp_bridge_resume_site_name(kResumeSiteRollback), "rollback");
  // Codes with no name, such as site 16 and kind 4, map to "?".
  EXPECT_STREQ(interp_bridge_resume_site_name(16), "?");
  EXPECT_STREQ(interp_bridge_resume_kind_name(kResumeKindUnwindConsume), "unwind_consume");
  EXPECT_STREQ(interp_bridge_resume_kind_name(4), "?");
}

TEST_F(Deadline, ResumeAndStopMarks) {
  g_cpu.S = 0x01E0;
  // Setting the resume address from outside appends a Set record, tagged with the external site
  // and the current S of 0x01E0.
  interp_bridge_set_lle_resume_pc(0xC08000);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC08000u);
  const ResumeRingRecord set = last_resume_record();
  EXPECT_EQ(set.kind, kResumeKindSet);
  EXPECT_EQ(set.site, kResumeSiteExternal);
  EXPECT_EQ(set.s, 0x01E0);
  g_interp_bridge_lle.lle_wai_yield = 1;
  g_interp_bridge_lle.lle_quiescent_yield = 1;
  // Each took query returns its mark once and clears it, so a second call returns 0.
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 1);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);
  EXPECT_EQ(interp_bridge_in_lle_scheduler(), 0);
  own_bounce();
  // own_bounce is what makes the bridge report being inside the LLE scheduler.
  EXPECT_EQ(interp_bridge_in_lle_scheduler(), 1);
}

// Every field of the rollback block, each with its own value.
void fill_bridge_state() {
  InterpBridgeBusState &bus = g_interp_bridge_bus;
  bus.apu_pending_master = 0x0102030405060708ull;
  g_interp_bridge_write_epoch = 0x1112131415161718ull;
  bus.interp_continuous_read_epoch = 0x2122232425262728ull;
  bus.interp_dynamic_progress_epoch = 0x3132333435363738ull;
  bus.interp_bus_master = 0x4142434445464748ull;
  bus.interp_bus_cycles = 0x51525354;
  bus.interp_bus_timing_active = 1;
  g_interp_bridge_lle.lle_resume_pc24 = 0xC0ABCD;
  g_interp_bridge_lle.lle_wai_yield = 1;
  g_interp_bridge_lle.lle_master_deadline = 0x6162636465666768ull;
  // Slot i gets address 0x7E0000 + 3i and value i + 1, so slot 2 holds 0x7E0006 and 3, which the
  // layout test reads back.
  for (int i = 0; i < kBridgeDynamicValueSlots; ++i) {
    bus.bridge_dynamic_values[i] = BridgeDynamicValue{0x7E0000u + 3u * i, static_cast<uint8_t>(i + 1), 1};
  }
}

// Compares field by field, so padding bytes play no part; the write epoch is passed separately
// because it is its own global.
bool same_bridge_state(const InterpBridgeBusState &bus, uint64_t write_epoch, const InterpBridgeLleState &lle) {
  const InterpBridgeBusState &now = g_interp_bridge_bus;
  bool same = now.apu_pending_master == bus.apu_pending_master && g_interp_bridge_write_epoch == write_epoch &&
              now.interp_continuous_read_epoch == bus.interp_continuous_read_epoch &&
              now.interp_dynamic_progress_epoch == bus.interp_dynamic_progress_epoch &&
              now.interp_bus_master == bus.interp_bus_master && now.interp_bus_cycles == bus.interp_bus_cycles &&
              now.interp_bus_timing_active == bus.interp_bus_timing_active &&
              g_interp_bridge_lle.lle_resume_pc24 == lle.lle_resume_pc24 &&
              g_interp_bridge_lle.lle_wai_yield == lle.lle_wai_yield &&
              g_interp_bridge_lle.lle_master_deadline == lle.lle_master_deadline;
  for (int i = 0; i < kBridgeDynamicValueSlots; ++i) {
    same = same && now.bridge_dynamic_values[i].address == bus.bridge_dynamic_values[i].address &&
           now.bridge_dynamic_values[i].value == bus.bridge_dynamic_values[i].value &&
           now.bridge_dynamic_values[i].valid == bus.bridge_dynamic_values[i].valid;
  }
  return same;
}

TEST_F(Deadline, RollbackBlockRoundTripsInItsFixedLayout) {
  ASSERT_EQ(interp_bridge_rb_state_size(), 584);
  fill_bridge_state();
  const InterpBridgeBusState bus = g_interp_bridge_bus;
  const InterpBridgeLleState lle = g_interp_bridge_lle;
  // Prefilling with 0xEE makes any byte the save leaves unwritten visible, as the checks on the
  // zeroed padding and the last byte rely on.
  std::vector<uint8_t> block(584, 0xEE);
  interp_bridge_rb_state_save(block.data());
  // The first eight bytes are the magic: four letters, then four zero bytes.
  EXPECT_EQ(0, std::memcmp(block.data(), "SRBI\0\0\0\0", 8));
  // apu_pending_master is stored from offset 8, low byte first, so its 0x08 comes first.
  EXPECT_EQ(block[8], 0x08) << "little-endian";
  // The resume address 0xC0ABCD is stored from offset 56, low byte 0xCD first and 0xC0 at 58; the
  // deadline's low byte 0x68 is at 64.
  EXPECT_EQ(block[56], 0xCD);
  EXPECT_EQ(block[58], 0xC0);
  EXPECT_EQ(block[64], 0x68);
  // Dynamic-value slots are 8 bytes from offset 72, so slot 2 starts at 88: its address at 88, its
  // value at 92 and zeroed padding at 94.
  EXPECT_EQ(block[72 + 8 * 2 + 0], 0x06) << "slot 2 address";
  EXPECT_EQ(block[72 + 8 * 2 + 4], 3) << "slot 2 value";
  EXPECT_EQ(block[72 + 8 * 2 + 6], 0) << "padding zeroed";
  EXPECT_EQ(block[583], 0);

  // Clears all three globals, so the load alone has to restore every field.
  g_interp_bridge_bus = InterpBridgeBusState{};
  g_interp_bridge_write_epoch = 0;
  g_interp_bridge_lle = InterpBridgeLleState{};
  const uint64_t records = interp_bridge_resume_total();
  interp_bridge_rb_state_load(block.data());
  EXPECT_TRUE(same_bridge_state(bus, 0x1112131415161718ull, lle));
  ASSERT_EQ(interp_bridge_resume_total(), records + 1);
  const ResumeRingRecord restore = last_resume_record();
  // The load appends one Restore record, from the cleared address 0 to the loaded 0xC0ABCD.
  EXPECT_EQ(restore.kind, kResumeKindRestore);
  EXPECT_EQ(restore.site, kResumeSiteRollback);
  EXPECT_EQ(restore.from, 0u);
  EXPECT_EQ(restore.to, 0xC0ABCDu);
  EXPECT_EQ(restore.s, 0);

  // Loading again, with the resume address already at 0xC0ABCD, must append nothing.
  interp_bridge_rb_state_load(block.data());
  EXPECT_EQ(interp_bridge_resume_total(), records + 1) << "the same resume address writes no record";
}

TEST_F(Deadline, RollbackBlockWithoutItsMagicChangesNothing) {
  fill_bridge_state();
  std::vector<uint8_t> block(584);
  interp_bridge_rb_state_save(block.data());
  // Breaking the first magic byte and scrambling every later byte means any field read from this
  // block would show up as a change.
  block[0] = 'X';
  for (size_t i = 8; i < block.size(); ++i) block[i] ^= 0x5A;
  const InterpBridgeBusState bus = g_interp_bridge_bus;
  const InterpBridgeLleState lle = g_interp_bridge_lle;
  const uint64_t records = interp_bridge_resume_total();
  interp_bridge_rb_state_load(block.data());
  // Null buffers to load and save are expected to change nothing as well.
  interp_bridge_rb_state_load(nullptr);
  interp_bridge_rb_state_save(nullptr);
  EXPECT_TRUE(same_bridge_state(bus, 0x1112131415161718ull, lle));
  // No record is appended for any rejected load.
  EXPECT_EQ(interp_bridge_resume_total(), records);
}

TEST_F(Deadline, ResetToRestKeepsOnlyTheResumeAddressAndStopMarks) {
  InterpBridgeLleState &st = g_interp_bridge_lle;
  // All nineteen aggregate values are nonzero, so any field the reset leaves alone shows up as a
  // difference.
  st = InterpBridgeLleState{1000, 2, 3, 3, 5, 0x01F0, 1, 1, 0xC01234, 1, 0xC05678, 3, 1, 1, 1, 1, 0x8000, 0x0100, 7};
  interp_bridge_lle_reset_to_rest();
  // A default-constructed state, keeping only the resume address and the two stop marks, is what
  // the reset must leave.
  InterpBridgeLleState rest;
  rest.lle_resume_pc24 = 0xC01234;
  rest.lle_wai_yield = 1;
  rest.lle_quiescent_yield = 1;
  // Packs every field into a tuple, so one comparison covers them all and a failure prints both
  // sets.
  const auto fields = [](const InterpBridgeLleState &s) {
    return std::make_tuple(s.lle_master_deadline, s.lle_sched_depth, s.interp_bridge_depth, s.interp_bounce_owner_depth,
                           s.interp_bounce_recomp_base, s.interp_owner_exit_s, s.interp_owner_exit_valid,
                           s.interp_owner_is_scheduler, s.lle_resume_pc24, s.lle_unwind_active, s.lle_unwind_pc24,
                           s.lle_unwind_owner_depth, s.lle_unwind_is_deadline, s.lle_next_unwind_is_deadline,
                           s.lle_wai_yield, s.lle_quiescent_yield, s.sched_yield_pc, s.sched_yield_flag_addr,
                           s.sched_yield_flag_value);
  };
  EXPECT_EQ(fields(st), fields(rest));
}

}  // namespace
