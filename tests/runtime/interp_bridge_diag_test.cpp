// The interpreter bridge's history rings and their dumps, the pre-opcode
// hooks, the interpreter-target file, the bounce exclusions and the policy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "console/snes.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_diag.h"
#include "support/special_files.h"
#include "support/temp_path.h"

namespace {

// Runs a dump into a temporary file and returns what it wrote.
template <typename Dump>
std::string dump_text(Dump dump) {
  // tmpfile's file is removed when closed. On failure, the marker text makes the comparison fail
  // instead of dumping into a null stream.
  FILE *file = std::tmpfile();
  if (!file) return "(no temporary file)";
  dump(file);
  std::string text;
  // The dump leaves the position at the end, so the file is rewound before it is read back
  // character by character.
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

// reset() clears the ring counters, the frame counter, the hooks, the exclusions, the policy (-1)
// and the file targets, before and after every test, since all of them are globals shared between
// tests.
class InterpBridgeDiagTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  static void reset() {
    g_interp_edges_n = 0;
    g_itrace_recent_n = 0;
    g_resume_ring_n = 0;
    snes_frame_counter = 0;
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
    interp_bridge_set_scheduler_aot_policy(-1);
    interp_file_targets_reset();
  }

  // interp_bridge_edge_get returns 1 while the index is still held. A miss fails the test, names
  // the index and yields a zeroed record.
  static InterpEdge edge(uint64_t index) {
    InterpEdge out{};
    EXPECT_EQ(interp_bridge_edge_get(index, &out), 1) << index;
    return out;
  }
};

// A note merges into an existing record only when from, to and kind match one of the last eight
// records; a merge raises count and last_frame. The 1000 loop notes span frames 10 + 0/100 = 10 to
// 10 + 999/100 = 19.
TEST_F(InterpBridgeDiagTest, RepeatsWithinTheLastEightEdgesOnlyCount) {
  snes_frame_counter = 10;
  interp_edge_note(0x00800A, 0x808000, kInterpEdgeEntry, 0x00, 0x01FF);
  for (int i = 0; i < 1000; ++i) {
    snes_frame_counter = 10 + i / 100;
    interp_edge_note(0x008010, 0x008000, kInterpEdgeBranch, 0xD0, 0x01F0);
  }
  ASSERT_EQ(interp_bridge_edge_total(), 2u);
  const InterpEdge loop = edge(1);
  EXPECT_EQ(loop.count, 1000u);
  EXPECT_EQ(loop.first_frame, 10u);
  EXPECT_EQ(loop.last_frame, 19u);
  EXPECT_EQ(loop.opcode, 0xD0);
  EXPECT_EQ(loop.s, 0x01F0);
  EXPECT_EQ(edge(0).to, 0x808000u);

  // The same transfer of another kind, or reversed, is another record.
  interp_edge_note(0x008010, 0x008000, kInterpEdgeJump, 0x4C, 0x01F0);
  interp_edge_note(0x008000, 0x008010, kInterpEdgeBranch, 0xD0, 0x01F0);
  EXPECT_EQ(interp_bridge_edge_total(), 4u);

  // Eight other transfers later the loop's record is out of reach; seven later it is not.
  for (uint32_t i = 0; i < 5; ++i) interp_edge_note(0xC00000 + i, 0xC10000, kInterpEdgeCall, 0x22, 0x01F0);
  interp_edge_note(0x008010, 0x008000, kInterpEdgeBranch, 0xD0, 0x01F0);
  EXPECT_EQ(interp_bridge_edge_total(), 9u);
  EXPECT_EQ(edge(1).count, 1001u);
  for (uint32_t i = 0; i < 8; ++i) interp_edge_note(0xC20000 + i, 0xC10000, kInterpEdgeCall, 0x22, 0x01F0);
  interp_edge_note(0x008010, 0x008000, kInterpEdgeBranch, 0xD0, 0x01F0);
  EXPECT_EQ(interp_bridge_edge_total(), 18u);
  EXPECT_EQ(edge(17).count, 1u);

  // Destinations are kept on 24 bits.
  interp_edge_note(0xC30000, 0xFF123456, kInterpEdgeJump, 0x5C, 0x01F0);
  EXPECT_EQ(edge(18).to, 0x123456u);
}

// Clearing g_interp_edges_n restarts the ring. The loop note that follows finds no match among the
// records written since, becomes index 1 with count 1, and only later notes merge into it.
TEST_F(InterpBridgeDiagTest, ARestartedEdgeRingMergesNothingFromBefore) {
  interp_edge_note(0x008010, 0x008000, kInterpEdgeBranch, 0xD0, 0x01F0);
  interp_edge_note(0x008010, 0x008000, kInterpEdgeBranch, 0xD0, 0x01F0);
  ASSERT_EQ(interp_bridge_edge_total(), 1u);
  g_interp_edges_n = 0;
  interp_edge_note(0x008020, 0x008000, kInterpEdgeJump, 0x4C, 0x01F0);
  interp_edge_note(0x008010, 0x008000, kInterpEdgeBranch, 0xD0, 0x01F0);
  ASSERT_EQ(interp_bridge_edge_total(), 2u);
  EXPECT_EQ(edge(0).from, 0x008020u);
  EXPECT_EQ(edge(1).from, 0x008010u);
  EXPECT_EQ(edge(1).count, 1u);
  interp_edge_note(0x008010, 0x008000, kInterpEdgeBranch, 0xD0, 0x01F0);
  EXPECT_EQ(interp_bridge_edge_total(), 2u);
  EXPECT_EQ(edge(1).count, 2u);
}

// With kInterpEdgeRingSize + 5 notes, the first five are overwritten: index 4 misses, index 5
// holds from = 5, and an index past the total also misses. Kind numbers outside the named set, 0
// and 9 here, print as "?".
TEST_F(InterpBridgeDiagTest, RingsHoldOnlyTheirLatestRecords) {
  for (uint32_t i = 0; i < kInterpEdgeRingSize + 5; ++i) interp_edge_note(i, i + 1, kInterpEdgeJump, 0x4C, 0);
  InterpEdge out{};
  EXPECT_EQ(interp_bridge_edge_get(4, &out), 0);
  EXPECT_EQ(interp_bridge_edge_get(5, &out), 1);
  EXPECT_EQ(out.from, 5u);
  EXPECT_EQ(interp_bridge_edge_get(kInterpEdgeRingSize + 5, &out), 0);
  EXPECT_EQ(interp_bridge_edge_capacity(), 16384);
  EXPECT_STREQ(interp_bridge_edge_kind_name(kInterpEdgeAotCall), "aot_call");
  EXPECT_STREQ(interp_bridge_edge_kind_name(0), "?");
  EXPECT_STREQ(interp_bridge_edge_kind_name(9), "?");

  // Writing 8195 steps into a ring of 8192 keeps steps 3 to 8194, so the oldest held address is
  // $008003 and $008002 is gone. A count of 0 dumps every held step.
  for (uint32_t i = 0; i < kInterpRecentRingSize + 3; ++i) interp_recent_step_note(0x8000 + i, 0xEA, 0x01FF);
  const std::string all = dump_text([](FILE *f) { interp_bridge_dump_recent_steps(0, f); });
  EXPECT_EQ(all.substr(0, all.find('\n')), "[interp_recent] last 8192 interp steps (of 8195 total):");
  EXPECT_NE(all.find("\n  f0      $008003 op=EA sp=01FF\n"), std::string::npos) << "oldest held step first";
  EXPECT_EQ(all.find("$008002 "), std::string::npos);
}

// Each step line shows the frame counter at the time of the note, left-aligned so that f1234567
// fills the field. It also shows the address on 24 bits ($1C08003 prints as $C08003), the opcode
// and the stack.
TEST_F(InterpBridgeDiagTest, DumpsPrintWhatWasRecordedOldestFirst) {
  snes_frame_counter = 3;
  interp_recent_step_note(0xC08000, 0xA9, 0x01FF);
  interp_recent_step_note(0xC08002, 0x8D, 0x01FF);
  snes_frame_counter = 1234567;
  interp_recent_step_note(0xC08005, 0x20, 0x01FF);
  interp_recent_step_note(0xC09000, 0x60, 0x01FD);
  interp_recent_step_note(0x1C08003, 0x6B, 0x01FF);
  EXPECT_EQ(dump_text([](FILE *f) { interp_bridge_dump_recent_steps(20, f); }),
            "[interp_recent] last 5 interp steps (of 5 total):\n"
            "  f3      $C08000 op=A9 sp=01FF\n"
            "  f3      $C08002 op=8D sp=01FF\n"
            "  f1234567 $C08005 op=20 sp=01FF\n"
            "  f1234567 $C09000 op=60 sp=01FD\n"
            "  f1234567 $C08003 op=6B sp=01FF\n");
  // A smaller count keeps only the newest steps but still prints them oldest first.
  EXPECT_EQ(dump_text([](FILE *f) { interp_bridge_dump_recent_steps(2, f); }),
            "[interp_recent] last 2 interp steps (of 5 total):\n"
            "  f1234567 $C09000 op=60 sp=01FD\n"
            "  f1234567 $C08003 op=6B sp=01FF\n");

  snes_frame_counter = 7;
  interp_edge_note(0, 0xC08000, kInterpEdgeEntry, 0x00, 0x01FF);
  interp_edge_note(0xC08005, 0xC09000, kInterpEdgeCall, 0x20, 0x01FD);
  snes_frame_counter = 9;
  interp_edge_note(0xC08005, 0xC09000, kInterpEdgeCall, 0x20, 0x01FD);
  // A count of -1 prints every held edge. The call noted in frames 7 and 9 is one record showing
  // both frames and x2.
  EXPECT_EQ(dump_text([](FILE *f) { interp_bridge_dump_recent_edges(-1, f); }),
            "[interp_edges] last 2 control transfers (of 2 recorded):\n"
            "  f7     ..7      entry    $000000 -> $C08000 op=00 sp=01FF x1\n"
            "  f7     ..9      call     $C08005 -> $C09000 op=20 sp=01FD x2\n");

  // The resume record prints the frame current when it was noted, its site and kind, the old and
  // new resume PC, the stack, depth and sched.
  resume_ring_note(kResumeSiteDeadline, kResumeKindSet, 0xC08000, 0xC08005, 0x01FF);
  EXPECT_EQ(dump_text([](FILE *f) { interp_bridge_dump_resume_ring(64, f); }),
            "[interp_resume] last 1 resume-PC writes (of 1 total):\n"
            "  f9      deadline        set            $C08000 -> $C08005 sp=01FF depth=0 sched=0\n");

  // The combined dump: n steps, n / 4 edges (n itself below 4), 64 resume records.
  const std::string combined = dump_text([](FILE *f) { interp_bridge_dump_recent(8, f); });
  EXPECT_NE(combined.find("[interp_recent] last 5 interp steps"), std::string::npos);
  EXPECT_NE(combined.find("[interp_edges] last 2 control transfers"), std::string::npos);
  EXPECT_NE(combined.find("[interp_resume] last 1 resume-PC writes"), std::string::npos);
  // With n = 8 the combined dump asks for 8 / 4 = 2 edges; with n = 1 it asks for 1, since n is
  // below 4.
  const std::string small = dump_text([](FILE *f) { interp_bridge_dump_recent(1, f); });
  EXPECT_NE(small.find("[interp_edges] last 1 control transfers"), std::string::npos);

  // The hook already points at the combined dump when the test body runs, so it is installed
  // during static initialization.
  EXPECT_EQ(g_interp_recent_dump_hook, &interp_bridge_dump_recent) << "installed before main()";
}

// itrace_dump prints the entry, the first path_n entries of the path, then the last steps of the
// run from a ring indexed by step number modulo kItraceRingSize. With 300 steps the last 48 shown
// are steps 252 to 299, wrapping from the ring's end to its start.
TEST_F(InterpBridgeDiagTest, RunTraceShowsEntryPathAndTheSpin) {
  ItraceStep path[8];
  ItraceStep ring[kItraceRingSize];
  for (int i = 0; i < 8; ++i) path[i] = {0xC08000u + static_cast<uint32_t>(i), static_cast<uint8_t>(0x10 + i)};
  for (int i = 0; i < kItraceRingSize; ++i) ring[i] = {0xC09000u + static_cast<uint32_t>(i), 0xEA};
  testing::internal::CaptureStderr();
  itrace_dump(0xC08000, path, 2, ring, 300);  // steps 252..299 sit at ring[252..255] and ring[0..43]
  const std::string text = testing::internal::GetCapturedStderr();
  std::string expected =
      "[interp_trace] BAIL entry=$C08000 total_steps=300\n"
      "[interp_trace] entry path:\n"
      "    [0] $C08000 op=$10\n"
      "    [1] $C08001 op=$11\n"
      "[interp_trace] last 48 steps (the spin):\n";
  // The expected tail is built with the same modulo the ring uses, so each step's line names ring
  // entry step % kItraceRingSize.
  char line[64];
  for (int step = 252; step < 300; ++step) {
    std::snprintf(line, sizeof line, "    $%06X op=$EA\n", 0xC09000 + step % kItraceRingSize);
    expected += line;
  }
  EXPECT_EQ(text, expected);

  testing::internal::CaptureStderr();
  // A path length of 20 still ends the entry path at [7], and a 3-step run prints just its three
  // steps, starting at ring[0].
  itrace_dump(0xC08000, path, 20, ring, 3);
  const std::string short_run = testing::internal::GetCapturedStderr();
  EXPECT_NE(short_run.find("    [7] $C08007 op=$17\n[interp_trace] last 3 steps (the spin):\n    $C09000 op=$EA\n"),
            std::string::npos)
      << short_run;
}

// Each line is read as a hex address, with or without 0x, after any leading spaces and up to the
// first non-hex character. Lines like qrstuvwxyz or the empty one add nothing, so three targets
// load. Lookups are exact, so mirror bank $80 and the next address are not denied.
TEST_F(InterpBridgeDiagTest, InterpreterTargetsAreReadSortedAndSearchedExactly) {
  // The environment names the file; it is read on first need.
  const TestTempDir temp;
  const std::string path = temp.file("interp_targets.txt");
  std::ofstream(path) << "C0FFEE\n0x00C123\nqrstuvwxyz\n\n  7E2000 trailing words\n";
  setenv("TARVIX_LLE_INTERP_TARGET_FILE", path.c_str(), 1);
  ensure_interp_file_targets_loaded();
  unsetenv("TARVIX_LLE_INTERP_TARGET_FILE");
  EXPECT_EQ(interp_file_target_count(), 3);
  EXPECT_EQ(rtl_aot_node_denied(0x00C123), 1);
  EXPECT_EQ(rtl_aot_node_denied(0xC0FFEE), 1);
  EXPECT_EQ(rtl_aot_node_denied(0x7E2000), 1);
  EXPECT_EQ(rtl_aot_node_denied(0x80C123), 0) << "the file names exact addresses, mirror banks apart";
  EXPECT_EQ(rtl_aot_node_denied(0xC0FFEF), 0);

  // Values keep their low 24 bits; a line longer than 63 characters is
  // reported with its file and line and left out whole.
  std::ofstream(path) << "1FFC00000\n" << std::string(62, ' ') << "1C12345\n0x\n";
  testing::internal::CaptureStderr();
  // Loading again replaces the table rather than adding to it, so the count becomes 2. 1FFC00000
  // keeps C00000. The second line is 62 spaces plus 1C12345, 69 characters, and neither its first
  // 63 characters (ending in 1) nor the rest (C12345) becomes a target.
  interp_file_targets_load(path.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[interp_bridge] " + path + ":2: line longer than 63 characters; ignored\n");
  EXPECT_EQ(interp_file_target_count(), 2);
  EXPECT_EQ(rtl_aot_node_denied(0xC00000), 1);
  EXPECT_EQ(rtl_aot_node_denied(0x000001), 0) << "no piece of the long line is an address";
  EXPECT_EQ(rtl_aot_node_denied(0xC12345), 0);
  EXPECT_EQ(rtl_aot_node_denied(0x000000), 1) << "a bare 0x reads as 0";

  // Many addresses grow the table past its first room.
  {
    std::ofstream many(path);
    // Addresses are written in descending order, from $C00000 + 3 × 1000 down to $C00003, so
    // finding both ends shows the table is sorted before it is searched; 1000 entries exceed its
    // first allocation.
    for (uint32_t i = 1000; i > 0; --i) many << std::hex << (0xC00000 + i * 3) << "\n";
  }
  interp_file_targets_load(path.c_str());
  EXPECT_EQ(interp_file_target_count(), 1000);
  EXPECT_EQ(rtl_aot_node_denied(0xC00003), 1);
  EXPECT_EQ(rtl_aot_node_denied(0xC00000 + 3000), 1);
  EXPECT_EQ(rtl_aot_node_denied(0xC00004), 0);

  // A missing file empties the table, dropping the entries loaded before it.
  interp_file_targets_load((path + ".missing").c_str());
  EXPECT_EQ(interp_file_target_count(), 0);
  EXPECT_EQ(rtl_aot_node_denied(0xC00003), 0);
}

// A targets file that is no regular file is never opened (a FIFO would hang
// the first lookup): it is named, left as it is, and no address is a target.
TEST_F(InterpBridgeDiagTest, TargetsFileThatIsNoRegularFileIsNamedAndLeftOut) {
  namespace sf = special_files;
  // For each node kind, the table is reset and the environment points at the node. The first
  // lookup then triggers the load, which must reject the node by kind, print its path and kind,
  // and find no targets.
  const TestTempDir temp;
  for (const sf::NodeCase &node : {sf::kFifoCase, sf::kNullDeviceCase, sf::kZeroDeviceCase, sf::kDirectoryCase}) {
    SCOPED_TRACE(node.name);
    const std::string path = temp.file(std::string(node.name) + ".txt");
    ASSERT_TRUE(sf::make(node.node, path, temp.path() / "nodes"));
    interp_file_targets_reset();
    setenv("TARVIX_LLE_INTERP_TARGET_FILE", path.c_str(), 1);
    bool released = false;
    {
      sf::FifoRelease guard(node.node, path);
      testing::internal::CaptureStderr();
      EXPECT_EQ(rtl_aot_node_denied(0), 0);
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "[interp_bridge] " + path + " is " + node.kind + ", not a regular file; no interpreter targets read\n");
      // released() is read while the guard is still in scope and reports whether the FIFO was
      // opened.
      released = guard.released();
    }
    unsetenv("TARVIX_LLE_INTERP_TARGET_FILE");
    EXPECT_FALSE(released) << "the FIFO was opened";
    EXPECT_EQ(interp_file_target_count(), 0);
    EXPECT_TRUE(sf::unchanged(node.node, path));
  }
}

// One counter per hook below: [0] for the counting hook, [1] for the redirecting one, [2] for the
// hook added after the redirecting one.
int s_hook_calls[3];
void hook_counts(CpuState *, uint32_t) { ++s_hook_calls[0]; }
void hook_redirects(CpuState *, uint32_t pc24) {
  ++s_hook_calls[1];
  // Asks the step to continue 0x10 bytes past the hooked address.
  interp_bridge_pre_opcode_redirect(pc24 + 0x10);
}
void hook_after_redirect(CpuState *, uint32_t) { ++s_hook_calls[2]; }

// Adding returns 1 when the hook is, or already was, present. Addresses in mirror bank $80 meet
// the same entry, so the second add changes nothing, and a null function is refused with 0.
TEST_F(InterpBridgeDiagTest, PreOpcodeHooksRunInOrderUntilOneRedirects) {
  s_hook_calls[0] = s_hook_calls[1] = s_hook_calls[2] = 0;
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0x008000, hook_counts), 1);
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0x808000, hook_counts), 1) << "already present";
  EXPECT_EQ(interp_bridge_pre_opcode_hook_count(), 1);
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0x008000, nullptr), 0);

  uint32_t redirect = 0;
  EXPECT_FALSE(interp_bridge_run_pre_opcode_hooks(&g_cpu, 0x808000, &redirect));
  EXPECT_EQ(s_hook_calls[0], 1) << "the mirror bank meets the hook";
  EXPECT_FALSE(interp_bridge_run_pre_opcode_hooks(&g_cpu, 0x008001, &redirect));
  EXPECT_EQ(s_hook_calls[0], 1);

  // Hooks at one address run in the order they were added. The redirecting one ends the run, which
  // returns true and gives $008010, so the hook added after it never runs.
  interp_bridge_add_pre_opcode_hook(0x008000, hook_redirects);
  interp_bridge_add_pre_opcode_hook(0x008000, hook_after_redirect);
  EXPECT_TRUE(interp_bridge_run_pre_opcode_hooks(&g_cpu, 0x008000, &redirect));
  EXPECT_EQ(redirect, 0x008010u);
  EXPECT_EQ(s_hook_calls[0], 2);
  EXPECT_EQ(s_hook_calls[1], 1);
  EXPECT_EQ(s_hook_calls[2], 0) << "the step ended at the redirect";

  // A null hook removes them all; setting keeps one hook per address.
  EXPECT_EQ(interp_bridge_pre_opcode_hook_count(), 3);
  // set_pre_opcode_hook with a null function clears every hook. With a function, it replaces all
  // hooks at that address, mirror bank included, with one, so the two sets leave one hook.
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  EXPECT_EQ(interp_bridge_pre_opcode_hook_count(), 0);
  interp_bridge_set_pre_opcode_hook(0x008000, hook_redirects);
  interp_bridge_set_pre_opcode_hook(0x808000, hook_after_redirect);
  EXPECT_EQ(interp_bridge_pre_opcode_hook_count(), 1);
  EXPECT_FALSE(interp_bridge_run_pre_opcode_hooks(&g_cpu, 0x008000, &redirect));
  EXPECT_EQ(s_hook_calls[1], 1);
  EXPECT_EQ(s_hook_calls[2], 1);
  interp_bridge_set_pre_opcode_hook(0, nullptr);

  // The limit: 192 addresses; the 193rd is refused, and reported once by the setter.
  for (uint32_t i = 0; i < kPreOpcodeHookCapacity; ++i) {
    ASSERT_EQ(interp_bridge_add_pre_opcode_hook(0xC00000 + i, hook_counts), 1);
  }
  // With 192 addresses taken, a new address is refused, while a hook already present at a held
  // address still reports 1. The setter prints the full-table line only for its first refusal,
  // $C10000, drops $C10001 silently, and can still replace the hooks at $C00007.
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0xC10000, hook_counts), 0);
  EXPECT_EQ(interp_bridge_add_pre_opcode_hook(0xC00005, hook_counts), 1) << "present entries still answer";
  testing::internal::CaptureStderr();
  interp_bridge_set_pre_opcode_hook(0xC10000, hook_counts);
  interp_bridge_set_pre_opcode_hook(0xC10001, hook_counts);
  interp_bridge_set_pre_opcode_hook(0xC00007, hook_redirects);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[interp_bridge] pre-opcode hook table full (192); pc=$C10000 ignored\n");
  EXPECT_EQ(interp_bridge_pre_opcode_hook_count(), 192);
  EXPECT_TRUE(interp_bridge_run_pre_opcode_hooks(&g_cpu, 0xC00007, &redirect)) << "an existing address was replaced";
  EXPECT_EQ(interp816_opcode_hook(), 0);
}

// Exclusions compare on 24 bits with mirror bank $80 folded onto bank $00, so $FF009000 matches
// $00:9000 and $80:900F, but not bank $C0. Of the 20 addresses given only the first 16 are kept,
// and a negative count clears the list.
TEST_F(InterpBridgeDiagTest, BounceExclusionsAndSchedulerPolicy) {
  uint32_t addrs[20];
  for (uint32_t i = 0; i < 20; ++i) addrs[i] = 0xFF009000 + i;
  interp_bridge_set_lle_bounce_exclusions(addrs, 20);
  EXPECT_EQ(interp_bridge_lle_bounce_excluded(0x009000), 1);
  EXPECT_EQ(interp_bridge_lle_bounce_excluded(0x80900F), 1) << "the mirror bank compares equal";
  EXPECT_EQ(interp_bridge_lle_bounce_excluded(0x009010), 0) << "only the first 16 are kept";
  EXPECT_EQ(interp_bridge_lle_bounce_excluded(0xC09000), 0);
  interp_bridge_set_lle_bounce_exclusions(addrs, -3);
  EXPECT_EQ(interp_bridge_lle_bounce_excluded(0x009000), 0);

  // The policy reads -1 after reset. The setter stores -7 as -1 and 5 as 1, and returns the stored
  // value, which the getter then reports.
  EXPECT_EQ(interp_bridge_scheduler_aot_policy(), -1);
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(-7), -1);
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(0), 0);
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(5), 1);
  EXPECT_EQ(interp_bridge_scheduler_aot_policy(), 1);
}

}  // namespace
