/*
 * Tests the recomp call stack, which records each translated frame's entry S and host-return byte
 * count in parallel slot arrays. It also covers the search that matches a return's S to an
 * ancestor slot and counts the native levels to unwind, and the one-shot tail-call hand-over with
 * its save and restore. Further tests cover the 64-slot cap and overflow counter, and the table of
 * abandoned unresolved returns with its stderr and JSON reports. Most tests use the fixture, which
 * resets all of this state before and after each test.
 */
#include "runtime/recomp_stack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/recomp_state_fixture.h"

namespace {

// Adds nothing to the fixture, so tests here run on freshly reset stack, guest and work RAM state.
class RecompStack : public RecompStateFixture {};

// One frame to push, listed outermost first.
struct Frame {
  const char *name;
  uint16_t entry_s;
  // Set after the push on the slot the push just filled, as a tail-call take would mark it.
  bool tail;
};

void push_frames(const std::vector<Frame> &frames) {
  for (const Frame &f : frames) {
    g_cpu.S = f.entry_s;
    // Each frame gets host_return_valid 2, so each records a two-byte return frame.
    g_cpu.host_return_valid = 2;
    RecompStackPush(f.name);
    if (f.tail) g_cpu_entry_tailcall[g_recomp_stack_top - 1] = 1;
  }
}

std::string read_all(FILE *f) {
  // Rewinds first because the writer leaves the position at the end of what it wrote.
  std::rewind(f);
  std::string text;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

nlohmann::json abandon_json() {
  FILE *f = std::tmpfile();
  CpuUnresolvedAbandonDumpJson(f);
  std::string text = read_all(f);
  std::fclose(f);
  // The dump is one member of the report's object, with its trailing comma.
  std::string object = "{";
  // If the text has no comma, rfind gives npos and the whole text is kept.
  object.append(text, 0, text.rfind(','));
  object += '}';
  return nlohmann::json::parse(object)["unresolved_abandons"];
}

TEST_F(RecompStack, PushRecordsEntryStateAndPopNamesTheNewInnermost) {
  // Outer gets a 3-byte return frame and inner the legacy hrv 1; the interpreter frame is pushed
  // without setting S.
  push_frame("outer", 0x01F0, 3);
  push_frame("inner", 0x01EC, 1);
  RecompStackPushInterpreter("interp@$C08000");
  EXPECT_EQ(g_recomp_stack_top, 3);
  EXPECT_EQ(g_cpu_entry_s[0], 0x01F0);
  EXPECT_EQ(g_cpu_entry_return_frame[0], 3);
  EXPECT_EQ(g_cpu_entry_return_frame[1], 0) << "legacy hrv 1 records no frame size";
  EXPECT_EQ(g_cpu_entry_s_valid[1], 1);
  EXPECT_EQ(g_cpu_entry_s_valid[2], 0) << "interpreter frames are never matched";
  EXPECT_STREQ(g_last_recomp_func, "interp@$C08000");
  // Each pop returns the name of the frame that is innermost after it, not the one removed.
  EXPECT_STREQ(RecompStackPop(), "inner");
  EXPECT_STREQ(RecompStackPopYield(), "outer");
  EXPECT_STREQ(RecompStackPop(), "(none)");
  EXPECT_STREQ(RecompStackPop(), "(none)") << "popping an empty stack is harmless";
  EXPECT_EQ(g_recomp_stack_top, 0);
}

// The worked examples: which slot a return's S matches and how many native
// levels must unwind for it.
TEST_F(RecompStack, AncestorSkipCountsTheLevelsToUnwind) {
  struct Case {
    const char *what;
    std::vector<Frame> frames;
    uint16_t s_before_pop;
    // The expected level count, or -1 when no ancestor slot matches.
    int skip;
  } cases[] = {
      {"one live slot", {{"F", 0x01F0, false}}, 0x01F0, -1},
      {"caller's return address: one level", {{"F", 0x01F0, false}, {"G", 0x01EC, false}}, 0x01F0, 1},
      {"three levels up",
       {{"F", 0x01F0, false}, {"G", 0x01EC, false}, {"H", 0x01E8, false}, {"K", 0x01E4, false}},
       0x01F0,
       3},
      {"tail frame passes results through",
       {{"F", 0x01F0, false}, {"G", 0x01EC, false}, {"H", 0x01E8, true}, {"K", 0x01E4, false}},
       0x01F0,
       2},
      {"tail-called G shares F's entry S: scan starts below the top",
       {{"F", 0x01F0, false}, {"G", 0x01F0, true}, {"H", 0x01EC, false}},
       0x01F0,
       1},
      {"the running frame's own S never matches", {{"F", 0x01F0, false}, {"G", 0x01EC, false}}, 0x01EC, -1},
      {"no frame at that S", {{"F", 0x01F0, false}, {"G", 0x01EC, false}}, 0x01EE, -1},
  };
  // The stack is reset for each case because the fixture only resets around the whole test.
  for (const Case &c : cases) {
    RecompStackReset();
    push_frames(c.frames);
    EXPECT_EQ(cpu_resolve_ancestor_skip(c.s_before_pop), c.skip) << c.what;
  }
}

TEST_F(RecompStack, SkipResolutionIgnoresUnmatchableSlots) {
  push_frames({{"F", 0x01F0, false}, {"G", 0x01EC, false}, {"H", 0x01E8, false}});
  // Clearing G's valid flag hides its entry S 0x01EC from the search, while F at slot 0 still
  // matches two levels below H.
  g_cpu_entry_s_valid[1] = 0;
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01EC), -1);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01F0), 2);
}

TEST_F(RecompStack, PostReturnSkipMatchesTheSAfterAnAncestorsReturn) {
  push_frame("F", 0x01F0, 3);
  push_frame("G", 0x01EC, 2);
  push_frame("H", 0x01E8, 2);
  // A post-return S is entry S plus the recorded frame size: F's 0x01F0 + 3 = 0x01F3 is two levels
  // below H, and G's 0x01EC + 2 = 0x01EE is one.
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01F3), 2) << "F's frame (3 bytes) popped";
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01EE), 1) << "G's frame popped";
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01EA), -1) << "the top slot is never scanned";
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01F2), -1);
}

TEST_F(RecompStack, TailContextIsHandedOverOnceAndMarksTheTailFrame) {
  push_frame("caller", 0x01F0, 3);
  // The inherited context is taken by the target's entry after its own push, so the mark lands on
  // slot 1 and not on the caller's slot 0.
  cpu_tailcall_inherit_return_context(0x01F0, 3);
  push_frame("target", 0x01F0, 3);
  uint16_t entry_s = 0x1234;
  uint8_t hrv = 0;
  EXPECT_TRUE(cpu_take_tailcall_return_context(&entry_s, &hrv));
  EXPECT_EQ(entry_s, 0x01F0);
  EXPECT_EQ(hrv, 3);
  EXPECT_EQ(g_cpu_entry_tailcall[1], 1);
  EXPECT_EQ(g_cpu_entry_tailcall[0], 0);
  // Reset to a sentinel so the failed take can be seen to leave it untouched.
  entry_s = 0x1234;
  EXPECT_FALSE(cpu_take_tailcall_return_context(&entry_s, &hrv));
  EXPECT_EQ(entry_s, 0x1234) << "nothing pending leaves the values alone";
}

TEST_F(RecompStack, DroppingTheTailContextInvalidatesTheRunningFrame) {
  push_frame("F", 0x01F0);
  uint8_t hrv = 0;
  // A null entry_s pointer still lets the take invalidate the running frame's slot.
  EXPECT_FALSE(cpu_take_tailcall_return_context(nullptr, &hrv));
  EXPECT_EQ(g_cpu_entry_s_valid[0], 0) << "marked even with nothing pending";
  cpu_tailcall_inherit_return_context(0x01E0, 2);
  EXPECT_TRUE(cpu_take_tailcall_return_context(nullptr, &hrv));
  EXPECT_EQ(hrv, 2);
  EXPECT_FALSE(cpu_take_tailcall_return_context(nullptr, nullptr));
}

TEST_F(RecompStack, DroppingTheTailContextWithAnEmptyStackWritesNoSlot) {
  // With no frame pushed, the take still succeeds and consumes the pending context.
  cpu_tailcall_inherit_return_context(0x01E0, 2);
  EXPECT_TRUE(cpu_take_tailcall_return_context(nullptr, nullptr));
  uint16_t entry_s = 0;
  uint8_t hrv = 0;
  cpu_tailcall_inherit_return_context(0x01E0, 2);
  EXPECT_TRUE(cpu_take_tailcall_return_context(&entry_s, &hrv));
  EXPECT_EQ(entry_s, 0x01E0);
}

TEST_F(RecompStack, TailContextSaveAndRestoreRoundTrip) {
  cpu_tailcall_inherit_return_context(0x01D0, 3);
  // The save copies out the pending context, so the take below empties only the live copy.
  TailcallContext saved{};
  cpu_tailcall_context_save(&saved);
  EXPECT_TRUE(cpu_take_tailcall_return_context(nullptr, nullptr));
  cpu_tailcall_context_restore(&saved);
  uint16_t entry_s = 0;
  uint8_t hrv = 0;
  EXPECT_TRUE(cpu_take_tailcall_return_context(&entry_s, &hrv));
  EXPECT_EQ(entry_s, 0x01D0);
  EXPECT_EQ(hrv, 3);
}

// Frames past the 64th slot get none; their pops consume the overflow first,
// so the outer frames keep their slots until their own pops.
TEST_F(RecompStack, FramesPastTheLastSlotDoNotPopOuterFrames) {
  // Three names beyond the cap, each kept alive in storage since the stack holds the pointers.
  const char *names[kRecompStackSlots + 3];
  char storage[kRecompStackSlots + 3][16];
  for (int i = 0; i < kRecompStackSlots + 3; ++i) {
    std::snprintf(storage[i], sizeof storage[i], "r%d", i);
    names[i] = storage[i];
    // Each frame sits 4 bytes below the previous, starting at 0x1F00, so r0 owns 0x1F00.
    push_frame(names[i], static_cast<uint16_t>(0x1F00 - 4 * i));
  }
  EXPECT_EQ(g_recomp_stack_top, kRecompStackSlots);
  EXPECT_EQ(g_recomp_stack_overflow, 3);
  // While frames are overflowed, the running frame has no slot.
  EXPECT_EQ(recomp_stack_running_slot(), -1);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1F00), -1) << "no count can be trusted from an unslotted frame";
  uint16_t entry_s = 0;
  uint8_t hrv = 0;
  cpu_tailcall_inherit_return_context(0x0100, 2);
  EXPECT_TRUE(cpu_take_tailcall_return_context(&entry_s, &hrv));
  // The take must not mark slot 63, which belongs to r63 and not to the running overflowed frame.
  EXPECT_EQ(g_cpu_entry_tailcall[kRecompStackSlots - 1], 0) << "the outer frame is not the tail frame";
  for (int i = 0; i < 3; ++i) RecompStackPop();
  EXPECT_EQ(g_recomp_stack_top, kRecompStackSlots);
  EXPECT_EQ(recomp_stack_running_slot(), kRecompStackSlots - 1);
  // Removes r63 and names r62; from r62 in slot 62, r0's entry S is 62 levels up.
  EXPECT_STREQ(RecompStackPop(), "r62");
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1F00), 62);
}

TEST_F(RecompStack, ResetEmptiesEverything) {
  for (int i = 0; i < kRecompStackSlots + 2; ++i) push_frame("r", 0x01F0);
  cpu_tailcall_inherit_return_context(0x01F0, 2);
  RecompStackReset();
  EXPECT_EQ(g_recomp_stack_top, 0);
  EXPECT_EQ(g_recomp_stack_overflow, 0);
  EXPECT_EQ(g_tailcall_context_valid, 0);
  EXPECT_STREQ(g_last_recomp_func, "(none)");
}

// Plain TEST, so the fixture does not reset state, and the statement resets the stack itself.
TEST(RecompStackDeathTest, StackCapAbortDumpsTheStack) {
  // The 65th push exceeds the 64 slots; with the variable set, the process must print the cap line
  // and the stack dump, then die.
  EXPECT_DEATH(
      {
        setenv("TARVIX_STACK_CAP_ABORT", "1", 1);
        RecompStackReset();
        for (int i = 0; i <= kRecompStackSlots; ++i) RecompStackPush("deep");
      },
      "\\[recomp-stack-cap\\] next=deep depth=64\nRecomp call stack \\(64 deep\\):\n  \\[0\\] deep");
}

TEST_F(RecompStack, AbandonRestoresTheStackTheCallerExpects) {
  struct Case {
    uint8_t hrv;
    uint16_t entry_s;
    uint16_t s_after;
  } cases[] = {{3, 0x01F0, 0x01F3}, {2, 0x01F0, 0x01F2}, {0, 0x01F0, 0x01F0}, {1, 0x01F0, 0x01F0}, {2, 0xFFFF, 0x0001}};
  testing::internal::CaptureStderr();
  for (const Case &c : cases) {
    // S is set away from every expected value, so the check shows the call rewrote it.
    g_cpu.S = 0x0100;
    EXPECT_EQ(cpu_unresolved_abandon_balanced(&g_cpu, 0xC01234, c.entry_s, c.hrv), 0u);
    EXPECT_EQ(g_cpu.S, c.s_after) << "hrv " << int(c.hrv);
  }
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("[unresolved-abandon] first hit site=$C01234 frame=0 entry_s=$01F0 hrv=3 (handler side "
                        "effects SKIPPED"),
            std::string::npos);
  // Searching from position 1 finds no second report for the same site across the five hits.
  EXPECT_EQ(report.find("[unresolved-abandon]", 1), std::string::npos) << "reported once per site";
  EXPECT_NE(report.find("[abandon_balanced] LEGACY hrv==1 seen at $C01234 (S=$0100 entry_s=$01F0)"), std::string::npos);
  const nlohmann::json table = abandon_json();
  EXPECT_EQ(table["total_hits"], 5);
  EXPECT_EQ(table["distinct_sites"], 1);
  EXPECT_EQ(table["sites"][0]["site"], "0xC01234");
  EXPECT_EQ(table["sites"][0]["hits"], 5);
  // Taken from the last case, which passed hrv 2.
  EXPECT_EQ(table["sites"][0]["last_hrv"], 2);
}

TEST_F(RecompStack, AbandonTableKeeps256SitesAndCountsTheRest) {
  testing::internal::CaptureStderr();
  // 258 distinct sites overfill the 256-entry table, so the last two land in overflowed_hits.
  for (uint32_t site = 0; site < 258; ++site) cpu_unresolved_abandon_balanced(&g_cpu, 0xC00000 + site, 0x01F0, 2);
  // A repeat at the first site is counted in its entry, giving 2 hits and 259 in total.
  cpu_unresolved_abandon_balanced(&g_cpu, 0xC00000, 0x01F0, 3);
  testing::internal::GetCapturedStderr();
  const nlohmann::json table = abandon_json();
  EXPECT_EQ(table["total_hits"], 259);
  EXPECT_EQ(table["distinct_sites"], 256);
  EXPECT_EQ(table["overflowed_hits"], 2);
  EXPECT_EQ(table["sites"].size(), 256u);
  EXPECT_EQ(table["sites"][0]["hits"], 2);
}

TEST_F(RecompStack, FrameArrayDumpMarksTailInnermostAndMatch) {
  push_frames({{"F", 0x01F0, false}, {"G", 0x01EC, true}});
  // Gives G a 3-byte frame, so the dump shows hrv=3 for it.
  g_cpu_entry_return_frame[1] = 3;
  FILE *f = std::tmpfile();
  // 0x01F0 is F's entry S, so F's line carries the match marker; lines run innermost first.
  recomp_dump_frame_array(f, 0x01F0);
  EXPECT_EQ(read_all(f),
            "    [ 1] entry_s=$01EC hrv=3 G (tail)   <- innermost\n"
            "    [ 0] entry_s=$01F0 hrv=2 F   <== MATCH\n");
  std::fclose(f);
}

TEST_F(RecompStack, UnreachableMarksTheLastWorkRamByte) {
  EXPECT_EQ(Unreachable(), 0u);
  // 0x1FFFF is the last byte of the 128 KiB work RAM.
  EXPECT_EQ(g_ram[0x1FFFF], 1);
}

}  // namespace
