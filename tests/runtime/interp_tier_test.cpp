// The interpreter tier entries: each runs scripted guest code (poked into
// work RAM at $7E:4000) through the real run core and maps the run's end to
// the translated result protocol.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/bridge_fixture.h"
#include "runtime/interp_tier.h"

namespace {

// The scripted code lives at $7E:4000, which poke stores at work-RAM offset $4000; kSite is only
// passed through as the reported call site, and kTop is the top of page one, so a case that starts
// two bytes below it ends back at kTop once an RTS pulls its two-byte return address.
constexpr uint32_t kCode = 0x7E4000;
constexpr uint32_t kSite = 0xC08123;
constexpr uint16_t kTop = 0x01FF;

// Each test runs with an interpreter step cap of 1000, so a case that spins forever (BRA self)
// ends in a bail instead of hanging the test.
class TierEntries : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    with_env("TARVIX_INTERP_STEP_CAP", "1000");
  }
  // The cap is cleared here because the case loop below calls TearDown and SetUp between cases,
  // and the variable must not outlive the fixture.
  void TearDown() override {
    with_env("TARVIX_INTERP_STEP_CAP", nullptr);
    BridgeFixture::TearDown();
  }

  static void poke(uint32_t address, const std::vector<uint8_t> &bytes) {
    // Subtracting $7E0000 turns a bank-$7E address into a work-RAM offset, and the mask keeps it
    // inside the 128 KiB of g_ram, so $7E:4000 plus i lands at offset $4000 plus i.
    for (size_t i = 0; i < bytes.size(); ++i) g_ram[(address - 0x7E0000 + i) & 0x1FFFF] = bytes[i];
  }

  // A translated frame as its variant entry pushes it.
  static void push_frame(const char *name, uint16_t entry_s, uint8_t hrv) {
    // S and host_return_valid are set before the push so the frame goes on the recomp stack with
    // the entry's S and hrv already in place.
    g_cpu.S = entry_s;
    g_cpu.host_return_valid = hrv;
    RecompStackPush(name);
  }
};

// INC $12 is the body's only visible effect: the counted field reads $12 afterwards, so 1 means
// the callee's body ran and 0 means it did not.
constexpr uint8_t kIncReturn[] = {0xE6, 0x12, 0x60};      // INC $12 / RTS
constexpr uint8_t kSpinForever[] = {0x80, 0xFE};          // BRA self
// Two extra pulls make the RTS take its return address two bytes higher than the one pushed for
// it, so S ends at kTop + 2 and no frame's return matches.
constexpr uint8_t kPullTwoReturn[] = {0x68, 0x68, 0x60};  // PLA / PLA / RTS
// From S = $01EA, six pulls plus the RTS's two move S by 8 to $01F2, which is F0's entry S, so the
// run ends at F0's return, and the case expects result 2 and S $01F2.
constexpr uint8_t kPullSixReturn[] = {0x68, 0x68, 0x68, 0x68, 0x68, 0x68, 0x60};
constexpr uint8_t kReturn[] = {0x60};
// In native mode RTI pulls P, then the two PC bytes, then PB, so a run that starts at kTop - 4
// ends at kTop.
constexpr uint8_t kIncRti[] = {0xE6, 0x12, 0x40};  // INC $12 / RTI
// JMP ($4010,X) with $7E:4010 = $4020, where INC $12 / RTS waits.
constexpr uint8_t kIndirectJump[] = {0x7C, 0x10, 0x40};

// One row per scenario: the entry's name and a description label the failure output, setup may
// move S or write RAM, call makes the entry, and the last three fields are the expected result, S
// and $12.
struct TierCase {
  const char *entry;
  const char *what;
  std::vector<uint8_t> code;
  uint16_t s;  // guest S when the entry is made
  std::function<void()> setup;
  std::function<uint32_t()> call;
  uint32_t result;
  uint16_t s_after;
  uint8_t counted;  // $12 afterwards
};

// BYTES relies on sizeof, so it works only on the arrays above and not on a pointer.
std::vector<uint8_t> bytes(const uint8_t *p, size_t n) { return std::vector<uint8_t>(p, p + n); }
#define BYTES(a) bytes(a, sizeof a)

TEST_F(TierEntries, EachEntryMapsItsRunToTheTranslatedResult) {
  CpuState *cpu = &g_cpu;
  uint32_t return_pc = 0;
  // own_bounce marks nesting depth 1 as owning a bounce with the given recomp base; the
  // dispatch_tail case uses base 0 and the rewritten-return case uses -1, and both expect
  // kLleYieldUnwind with S untouched.
  const auto own_bounce = [](int32_t base) {
    return [base] {
      g_interp_bridge_lle.interp_bounce_owner_depth = 1;
      g_interp_bridge_lle.interp_bounce_recomp_base = base;
    };
  };
  // Frames F0..F3 entered at $01F2, $01F0, $01EE, $01EC with JSR; the callee
  // below F3 returns through F1's return address.
  const auto four_frames = [] {
    // The frames are pushed from the outside in, each two bytes below the last, as nested JSRs
    // would leave them.
    push_frame("F0", 0x01F2, 2);
    push_frame("F1", 0x01F0, 2);
    push_frame("F2", 0x01EE, 2);
    push_frame("F3", 0x01EC, 2);
    // S is left just below F3's frame, where the callee starts.
    g_cpu.S = 0x01EA;
  };
  const std::vector<TierCase> cases = {
      {"run_call_frame", "callee returns", BYTES(kIncReturn), kTop - 2, nullptr,
       [&] { return interp_tier_run_call_frame(cpu, kCode, kSite, 2, &return_pc); }, 0, kTop, 1},
      {"run_call_frame", "callee popped two more bytes; no ancestor matches", BYTES(kPullTwoReturn), kTop - 2, nullptr,
       [&] { return interp_tier_run_call_frame(cpu, kCode, kSite, 2, nullptr); }, 1, kTop + 2, 0},
      {"run_call_frame", "post-return skip to an ancestor's return", BYTES(kPullSixReturn), 0x01EA, four_frames,
       [&] { return interp_tier_run_call_frame(cpu, kCode, kSite, 2, nullptr); }, 2, 0x01F2, 0},
      {"run_call_frame", "bail repairs S as if the callee returned", BYTES(kSpinForever), kTop - 3, nullptr,
       [&] { return interp_tier_run_call_frame(cpu, kCode, kSite, 3, nullptr); }, 0, kTop, 0},
      {"run_call", "JSR (absolute,X) callee returns", BYTES(kIncReturn), kTop - 2, nullptr,
       [&] { return interp_tier_run_call(cpu, kCode, kSite); }, 0, kTop, 1},
      {"dispatch_balanced", "from the jump itself, back at the frame's return", BYTES(kIndirectJump), kTop - 2,
       [] {
         // The pointer at $7E:4010 holds $4020, and INC $12 / RTS is placed there for the indirect
         // jump to reach.
         g_ram[0x4010] = 0x20;
         g_ram[0x4011] = 0x40;
         g_ram[0x4020] = 0xE6;
         g_ram[0x4021] = 0x12;
         g_ram[0x4022] = 0x60;
       },
       [&] { return interp_tier_dispatch_balanced(cpu, kCode, kCode, kTop - 2, 2, 1); }, 0, kTop, 1},
      {"dispatch_balanced", "bail abandons the site", BYTES(kSpinForever), 0x01F0, nullptr,
       [&] { return interp_tier_dispatch_balanced(cpu, kCode, kSite, 0x01F0, 2, 0); }, 0, 0x01F2, 0},
      {"dispatch_tail", "a bounce owns the run: yield to the target instead of nesting", BYTES(kIncReturn), 0x01F0,
       own_bounce(0), [&] { return interp_tier_dispatch_tail(cpu, kCode, kSite, 0x01F0, 2); }, kLleYieldUnwind,
       0x01F0, 0},
      {"dispatch_tail", "no owner: runs until the frame is left", BYTES(kIncReturn), kTop - 2, nullptr,
       [&] { return interp_tier_dispatch_tail(cpu, kCode, kSite, kTop - 2, 2); }, 0, kTop, 1},
      {"dispatch_tail", "inside an interrupt: runs as a handler to its RTI", BYTES(kIncRti), kTop - 4,
       [] {
         // Depth 1 marks the run as inside an interrupt, which makes dispatch_tail run the code as
         // a handler; $30 at kTop - 3 is the first byte RTI pulls, the P it restores.
         g_interrupt_context_depth = 1;
         g_ram[kTop - 3] = 0x30;  // the pushed P
       },
       [&] { return interp_tier_dispatch_tail(cpu, kCode, kSite, kTop - 4, 2); }, 0, kTop, 1},
      {"dispatch_popped_return", "bail restores the given S", BYTES(kSpinForever), 0x01F0, nullptr,
       [&] { return interp_tier_dispatch_popped_return(cpu, kCode, kSite, 0x01E0); }, 0, 0x01E0, 0},
      {"dispatch_popped_return", "return", BYTES(kIncReturn), 0x01F0, nullptr,
       [&] { return interp_tier_dispatch_popped_return(cpu, kCode, kSite, 0x01E0); }, 0, 0x01F2, 1},
      {"dispatch_rewritten_return", "returns with no ancestor to skip to", BYTES(kReturn), 0x01F0, nullptr,
       [&] { return interp_tier_dispatch_rewritten_return(cpu, kCode, kSite); }, 1, 0x01F2, 0},
      {"dispatch_rewritten_return", "bail restores S", BYTES(kSpinForever), 0x01F0, nullptr,
       [&] { return interp_tier_dispatch_rewritten_return(cpu, kCode, kSite); }, 0, 0x01F0, 0},
      {"dispatch_rewritten_return", "a bounce without recomp base yields", BYTES(kIncReturn), 0x01F0, own_bounce(-1),
       [&] { return interp_tier_dispatch_rewritten_return(cpu, kCode, kSite); }, kLleYieldUnwind, 0x01F0, 0},
      {"dispatch", "alias fallback returns", BYTES(kIncReturn), 0x01F0, nullptr,
       [&] { return interp_tier_dispatch(cpu, kCode); }, 0, 0x01F2, 1},
      {"dispatch_tail_ex", "no owner: balanced from the target", BYTES(kIncReturn), kTop - 2, nullptr,
       [&] { return interp_tier_dispatch_tail_ex(cpu, kCode, kSite, kTop - 2, 2, 0); }, 0, kTop, 1},
      {"dispatch_bank_miss", "bail abandons the site", BYTES(kSpinForever), 0x01F0, nullptr,
       [&] { return interp_tier_dispatch_bank_miss(cpu, kCode, 0x01F0, 3); }, 0, 0x01F3, 0},
  };
  // Each case gets a fresh fixture, so bounce ownership, interrupt depth, RAM and the recomp stack
  // start clean.
  for (const TierCase &c : cases) {
    TearDown();
    SetUp();
    // Stderr is captured so the bail reports of the spinning cases do not flood the test output.
    testing::internal::CaptureStderr();
    poke(kCode, c.code);
    // S is set both before and after setup: before, so push_frame starts from the case's stack,
    // and again after, because four_frames and other setups can leave S elsewhere.
    g_cpu.S = c.s;
    if (c.setup) c.setup();
    g_cpu.S = c.s;
    // The hit count is read before the call so the check below needs only that each entry adds at
    // least one hit, whatever earlier cases left.
    const uint32_t hits = interp_tier_hit_count();
    const uint32_t result = c.call();
    testing::internal::GetCapturedStderr();
    const std::string name = std::string(c.entry) + ": " + c.what;
    EXPECT_EQ(result, c.result) << name;
    EXPECT_EQ(g_cpu.S, c.s_after) << name;
    EXPECT_EQ(g_ram[0x12], c.counted) << name;
    EXPECT_GE(interp_tier_hit_count(), hits + 1) << name;
    // A nonzero depth here would mean a run, including a bail or a yield, left its nesting level
    // raised.
    EXPECT_EQ(g_interp_bridge_lle.interp_bridge_depth, 0) << name << ": every run put its nesting back";
  }
}

// With depth 1 owning a bounce whose recomp base is 0, dispatch_tail yields without running
// anything, and the unwind it arms records the target address and the owning depth.
TEST_F(TierEntries, YieldFromABouncedRoutineArmsTheUnwindToTheTarget) {
  g_interp_bridge_lle.interp_bounce_owner_depth = 1;
  g_interp_bridge_lle.interp_bounce_recomp_base = 0;
  EXPECT_EQ(interp_tier_dispatch_tail(&g_cpu, kCode, kSite, 0x01F0, 2), kLleYieldUnwind);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_active, 1);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, kCode);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_owner_depth, 1);
  EXPECT_EQ(g_interp_bridge_steps, 0u) << "no nested interpreter ran";
}

TEST_F(TierEntries, RunsShareScopeNamesUntilTheTableIsFull) {
  // Names are formatted as interp@ with a six-digit hexadecimal address, and the same pointer is
  // handed back for a repeated address, so callers can hold on to it.
  const char *first = interp_bridge_scope_name(0xC08000);
  EXPECT_STREQ(first, "interp@$C08000");
  EXPECT_EQ(interp_bridge_scope_name(0xC08000), first) << "one name per address";
  // Together with the first name this fills 4096 slots; the next new address gets the table-full
  // name, while addresses already in the table still get their own.
  for (uint32_t a = 1; a < 4096; ++a) interp_bridge_scope_name(0x100000 + a);
  EXPECT_STREQ(interp_bridge_scope_name(0x7F0000), "interp@(table full)");
  EXPECT_STREQ(interp_bridge_scope_name(0xC08000), "interp@$C08000");
}

TEST_F(TierEntries, ScopeNameIsOnTheRecompStackWhileTheRunLasts) {
  // A hook at the code's first instruction sees the run's frame.
  static std::string seen;
  // The string is static because the hook is a lambda with no captures, which is what lets it
  // convert to a plain function pointer.
  seen.clear();
  interp_bridge_set_pre_opcode_hook(kCode, [](CpuState *, uint32_t) {
    seen = g_recomp_stack_top > 0 ? g_recomp_stack[g_recomp_stack_top - 1] : "";
  });
  poke(kCode, BYTES(kIncReturn));
  g_cpu.S = kTop - 2;
  EXPECT_EQ(interp_tier_run_call(&g_cpu, kCode, kSite), 0u);
  // Address 0 with a null hook removes it so that no later test sees it.
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  EXPECT_EQ(seen, "interp@$7E4000");
  // The run's scope name is popped again once the run returns.
  EXPECT_EQ(g_recomp_stack_top, 0);
}

}  // namespace
