#include <gtest/gtest.h>

#include <vector>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

constexpr uint16_t kLoopActive = 0x0B99;
constexpr uint8_t kPrevX = 0x23, kPrevY = 0x25;
// What the recording handler leaves: calls, object_loop_active, the slot's
// prev_x low byte, P at the call (less V, the loop's caller's) and X at the call.
constexpr uint16_t kCalls = 0x0300, kSeenActive = 0x0301, kSeenPrevX = 0x0302, kSeenP = 0x0303, kSeenX = 0x0304;

// Our guest code of the loop, its type table (type 0 records, type 1 moves
// D to $1E10) and the two handlers.
GameCart loop_cart() {
  GameCart cart;
  guest_code::object_loop(cart);
  cart.poke16(0xC2030D, 0x9000);
  cart.poke16(0xC2030F, 0x9100);
  cart.poke(0xC29000, {0x8E, 0x04, 0x03, 0x08, 0x68, 0x29, 0xBF, 0x8D, 0x03, 0x03, 0xEE, 0x00, 0x03, 0xAD, 0x99,
                       0x0B, 0x8D, 0x01, 0x03, 0xA5, 0x23, 0x8D, 0x02, 0x03, 0xE6, 0x05, 0x60});
  cart.poke(0xC29100, {0xC2, 0x20, 0xA9, 0x10, 0x1E, 0x5B, 0xE2, 0x20, 0x60});
  return cart;
}

uint16_t slot(int n) { return uint16_t(pool::kMain + 0x50 * n); }

struct Slot {
  int n;
  uint8_t in_use, state, type;
  uint16_t x, y;
};

class ObjectLoop : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(loop_cart());
  }
  static void place(const std::vector<Slot> &slots) {
    set_widths(0, 1);
    g_cpu.D = 0x0C00;
    g_cpu.A = 0x1234;
    for (const Slot &s : slots) {
      set_object(slot(s.n), field::kInUse, s.in_use);
      set_object(slot(s.n), field::kState, s.state);
      set_object(slot(s.n), field::kType, s.type);
      set_object16(slot(s.n), field::kX, s.x);
      set_object16(slot(s.n), field::kY, s.y);
      set_object16(slot(s.n), kPrevX, 0xAAAA);
      set_object16(slot(s.n), kPrevY, 0xBBBB);
    }
  }
  // The loop over free slots only: 12, then per slot 7 + the direct-page
  // cycle + the taken BEQ, 8 + the taken BCC but for the last, then 12.
  static uint64_t free_pool_cycles() {
    uint64_t cycles = 12 + 12;
    for (int n = 0; n < 23; ++n) cycles += 7 + ((slot(n) & 0xFF) != 0) + 1 + 8 + (n < 22);
    return cycles;
  }
};

struct LoopCase {
  const char *what;
  std::vector<Slot> slots;
  uint8_t calls;
  uint8_t seen_prev_x;  // of the last slot whose handler ran
  uint8_t seen_x;
  bool carry_at_call;
  std::vector<int> visited;  // slots whose prev_x/prev_y were written
};

TEST_F(ObjectLoop, WalksTheLiveSlotsAndCallsTheirTypeHandlers) {
  const std::vector<LoopCase> cases = {
      {"all free", {}, 0, 0, 0, false, {}},
      {"in_use $80 is live; in_use 0 with a state is skipped",
       {{0, 0x80, 0, 0, 0x0111, 0x0222}, {3, 0, 5, 0, 0x0333, 0x0444}}, 1, 0x11, 0, false, {0}},
      {"type $80 takes the entry of type 0, carry set", {{4, 1, 0, 0x80, 0x0155, 0x0066}}, 1, 0x55, 0, true, {4}},
      {"a handler moving D: the walk goes on at D + $50",
       {{2, 1, 0, 1, 0x0010, 0x0020}, {10, 1, 0, 0, 0x0030, 0x0040}, {22, 1, 0, 0, 0x0077, 0x0088}}, 1, 0x77, 0,
       false, {2, 22}},
  };
  for (const LoopCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    place(c.slots);
    const auto before = ram_snapshot();
    EXPECT_EQ(call_long(bank_C2_02DA_M0X1, 0xC2), 0u);
    EXPECT_EQ(g_ram[kCalls], c.calls);
    if (c.calls) {
      EXPECT_EQ(g_ram[kSeenActive], 1) << "object_loop_active during the handler";
      EXPECT_EQ(g_ram[kSeenPrevX], c.seen_prev_x) << "prev_x is written before the handler";
      EXPECT_EQ(g_ram[kSeenP] & 1, c.carry_at_call);
    }
    std::vector<RamChange> changes = {{kLoopActive, 0}};
    if (c.calls) {
      changes.insert(changes.end(), {{kCalls, c.calls}, {kSeenActive, 1}, {kSeenPrevX, c.seen_prev_x},
                                     {kSeenP, g_ram[kSeenP]}, {kSeenX, g_ram[kSeenX]}});
    }
    for (const int n : c.visited) {
      for (const Slot &s : c.slots) {
        if (s.n != n) continue;
        changes.insert(changes.end(), {{uint32_t(slot(n) + kPrevX), uint8_t(s.x)},
                                       {uint32_t(slot(n) + kPrevX + 1), uint8_t(s.x >> 8)},
                                       {uint32_t(slot(n) + kPrevY), uint8_t(s.y)},
                                       {uint32_t(slot(n) + kPrevY + 1), uint8_t(s.y >> 8)}});
        if (s.type == 0 || s.type == 0x80) changes.push_back({uint32_t(slot(n) + field::kX), uint8_t(s.x + 1)});
      }
    }
    expect_ram_changes(before, changes);
    // The exit state.
    EXPECT_EQ(g_cpu.A, 0x1EB0);
    EXPECT_EQ(g_cpu.m, 0);
    EXPECT_EQ(g_cpu.X, 0);
    EXPECT_EQ(g_cpu.x, 1);
    EXPECT_EQ(g_cpu.D, 0x1E60);
    EXPECT_EQ(g_cpu.n, 0);
    EXPECT_EQ(g_cpu.z, 1);
    EXPECT_EQ(g_cpu.c, 1);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
    expect_p_matches_flags();
    if (c.slots.empty()) {
      EXPECT_EQ(g_cpu.cycles, free_pool_cycles());
    }
  }
}

TEST_F(ObjectLoop, DirectPageCyclesFollowTheSlotAddress) {
  // One live slot over the free pool: at $1780 its five direct-page
  // instructions of block $02E9 cost one more each; at $1A00 none.
  uint64_t extra[2];
  const int slots[2] = {0, 8};
  for (int i = 0; i < 2; ++i) {
    SetUp();
    place({{slots[i], 1, 0, 1, 0, 0}});
    load([] {
      GameCart cart = loop_cart();
      cart.stub(0xC29100, GuestStub::kRts);
      return cart;
    }());
    EXPECT_EQ(call_long(bank_C2_02DA_M1X1, 0xC2), 0u);
    extra[i] = g_cpu.cycles - free_pool_cycles();
  }
  EXPECT_EQ(slot(8), 0x1A00);
  EXPECT_EQ(extra[0] - extra[1], 5u);
}

TEST_F(ObjectLoop, UnwindOfAHandlerEndsTheWalkOneLevelLess) {
  // The type handler is a translated routine that meets the deadline at its entry.
  GameCart cart = loop_cart();
  cart.poke16(0xC2030D, 0x02DA);
  load(cart);
  place({{0, 1, 0, 0, 0, 0}});
  set_widths(1, 1);
  g_cpu.master_clock = 0;
  arm_deadline(300);  // past block $02E9's start (160), before the handler's entry (472)
  EXPECT_EQ(call_long(bank_C2_02DA_M1X1, 0xC2), kLleYieldUnwind - 1);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, 0xC202DAu);
  EXPECT_EQ(g_recomp_stack_top, 0);
  EXPECT_EQ(g_ram[kLoopActive], 1) << "the interpreter finishes the walk";
}

TEST_F(ObjectLoop, ASpriteObjectRunsNativelyThroughItsForwarder) {
  // Its cartridge stands in for guest code that the walks' resumes would run.
  walk_every_scenario(false);
  // Type 2 names the forwarder $C2:03DC (JSL $C14132 / RTS); the guest
  // code at $C1:4132 would count at $1F40, were it interpreted.
  GameCart cart = loop_cart();
  cart.poke16(0xC20311, 0x03DC);
  cart.poke(0xC203DC, {0x22, 0x32, 0x41, 0xC1, 0x60});
  cart.poke(0xC14132, {0xEE, 0x40, 0x1F, 0x6B});
  load(cart);
  place({{1, 1, 0, 2, 0x0100, 0x0200}, {5, 1, 0, 0, 0x0055, 0x0066}});
  EXPECT_EQ(call_long(bank_C2_02DA_M0X1, 0xC2), 0u);
  EXPECT_EQ(g_ram[0x1F40], 0) << "not interpreted";
  EXPECT_EQ(g_ram[slot(1) + field::kState], 1) << "the uploading sprite set itself up";
  EXPECT_EQ(g_ram[slot(1) + 0x12] & 0x7F, 0x65);
  EXPECT_EQ(g_ram[kCalls], 1) << "the RTL and the forwarder's RTS led the walk to the next live slot";
  EXPECT_EQ(g_ram[kSeenPrevX], 0x55);
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(g_cpu.D, 0x1E60);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(ObjectLoop, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const std::set<uint32_t> yielded = expect_block_equivalence(loop_cart(), bank_C2_02DA_M1X1, 0xC2, [] {
    place({{1, 1, 0, 0, 0x0100, 0x0200}, {4, 1, 0, 1, 0x0300, 0x0400}, {21, 0, 3, 0, 0, 0}, {22, 1, 0, 0, 5, 6}});
    set_widths(1, 1);
  });
  EXPECT_EQ(yielded, (std::set<uint32_t>{0xC202DA, 0xC202E4, 0xC202E9, 0xC202FA, 0xC202FF, 0xC20307}));
}

TEST_F(ObjectLoop, OurGuestCodeHoldsTheirCallSites) { expect_sites_hold({0xC202DA}); }

}  // namespace
