#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>

#include "console/ppu.h"
#include "console/snes.h"
#include "game/game_routines.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_diag.h"
#include "runtime/recomp_frame.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

constexpr uint16_t kSlots = 0x0030, kParamWord = 0x002C, kCurrentTask = 0x00A0;
constexpr uint16_t kFrameCounter = 0x00D1, kFrameReady = 0x00D4, kRandomSeed = 0x00F5;
constexpr uint16_t kResetEntryS = 0x01F0;
constexpr uint32_t kFrameReadyPoll = 0xC000A8;

// Our guest code of the reset and of the two queueing routines;
// register_init_table (one two-byte register at $2101, then $212C and $212D)
// and task_stack_table.
GameCart boot_cart() {
  GameCart cart;
  guest_code::reset_and_scheduler(cart);
  guest_code::task_queueing(cart);
  cart.poke(0xC08000, {0x03, 0x01, 0x21, 0x11, 0x22, 0x04, 0x2C, 0x21, 0x13, 0x04, 0x00});
  for (int slot = 0; slot < 7; ++slot) cart.poke16(0xC08067 + 2 * slot, uint16_t(0x0FFF - 0x100 * slot));
  return cart;
}

// The watchdog's clock is read once per 10,000 block starts; this one
// stands in for the NMI of the waiting scheduler: the frame is ready, and
// the test may set the tasks up as interpreted code would have.
std::function<void()> s_at_frame_ready;
uint64_t s_cycles_at_frame_ready = 0;
int64_t frame_ready_clock() {
  g_ram[kFrameReady] = 1;
  s_cycles_at_frame_ready = g_cpu.cycles;
  if (s_at_frame_ready) s_at_frame_ready();
  s_at_frame_ready = nullptr;
  return 0;
}

// The walks need the frame ready at the same point of the guest code in the
// translated run and in the interpreter's resume: at the first frame-ready
// poll, of whose block start translated code tells the block observer and
// before whose instruction the interpreter stops. The test's tasks are set
// up then, as interpreted code would have.
std::function<void()> s_tasks_at_poll;
RecompBlockObserver s_census_observer = nullptr;
int32_t s_hidden_sched_depth = 0;

void frame_ready_at_poll() {
  g_ram[kFrameReady] = 1;
  if (s_tasks_at_poll) s_tasks_at_poll();
}

void walk_observer(const CpuState *cpu, uint16_t block_addr) {
  if (s_census_observer) s_census_observer(cpu, block_addr);
  const uint32_t pc24 = recomp_address24(cpu->PB, block_addr);
  // Deadlines fire only under the scheduler, where the reset routine refuses
  // to run: its entry (told first) does not see the walk's scheduler, and its
  // first block start (told next) has it back, so each of its blocks meets
  // the deadline as any routine's would.
  if (pc24 == 0xC00000) std::swap(g_interp_bridge_lle.lle_sched_depth, s_hidden_sched_depth);
  if (pc24 == kFrameReadyPoll) frame_ready_at_poll();
}

void poll_hook(CpuState *, uint32_t) { frame_ready_at_poll(); }

class Boot : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(boot_cart());
  }
  void TearDown() override {
    watchdog_set_clock(nullptr);
    g_watchdog_enabled = 0;
    g_watchdog_counter = 0;
    snes_frame_counter = 0;
    s_at_frame_ready = nullptr;
    s_tasks_at_poll = nullptr;
    s_hidden_sched_depth = 0;
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    GameFixture::TearDown();
  }
  // The reset stub entered at a computed address in emulation mode, as after
  // a reset; it returns once the scheduler's first pass switches to a task.
  static uint32_t reset(std::function<void()> at_frame_ready = nullptr) {
    s_at_frame_ready = std::move(at_frame_ready);
    watchdog_set_clock(frame_ready_clock);
    g_watchdog_enabled = 1;
    g_watchdog_counter = 0;
    g_frame_start_clock = 0;
    snes_frame_counter = 1;
    cpu_op_set_p(&g_cpu, 0x34);
    g_cpu.e = 1;
    g_cpu.S = kResetEntryS;
    g_cpu.host_return_valid = 0;
    g_cpu.PB = 0x00;
    g_cpu.DB = 0x00;
    return I_RESET_M1X1(&g_cpu);
  }
  // Every listed block's first start walked: the reset stub entered at a
  // computed address (an interrupt's entry, which leaves hrv 0), in emulation
  // mode with 8-bit registers; tasks sets the slots up at the first poll.
  void walk_reset(const std::set<uint32_t> &blocks, const std::function<void()> &tasks) {
    auto prepare = [&] {
      cpu_op_set_p(&g_cpu, 0x34);
      g_cpu.e = 1;
      g_cpu.DB = 0x00;
      s_tasks_at_poll = tasks;
      if (g_recomp_block_observer != walk_observer) s_census_observer = g_recomp_block_observer;
      g_recomp_block_observer = walk_observer;
      interp_bridge_add_pre_opcode_hook(kFrameReadyPoll, poll_hook);
    };
    expect_first_block_starts_equivalent(boot_cart(), I_RESET_M1X1, 0x00, prepare, GuestCall::kInterrupt, blocks,
                                         {0x00FF98});
  }
  // Slot 0 waits for frames more passes with its stack as the wait primitive
  // leaves it above saved_s: D, P (16-bit registers), Y, X and the return
  // address minus one; slot 1 is pending with entry $2000.
  static void slot0_waits_and_slot1_pending(uint8_t frames, uint16_t saved_s) {
    g_ram[kSlots + 0] = 2;
    g_ram[kSlots + 1] = frames;
    set_object16(kSlots, 4, saved_s);
    set_object16(saved_s, 1, 0x1234);
    g_ram[saved_s + 3] = 0x02;
    set_object16(saved_s, 4, 0x5678);
    set_object16(saved_s, 6, 0x9ABC);
    set_object16(saved_s, 8, 0x3FFF);
    g_ram[kSlots + 0x10] = 1;
    set_object16(kSlots + 0x10, 2, 0x2000);
  }
  static uint16_t slot_word(int slot, int field) { return word_at(kSlots + 0x10u * slot + field); }
  static uint8_t slot_byte(int slot, int field) { return g_ram[kSlots + 0x10u * slot + field]; }
};

// Cycles from the reset stub to the first frame-ready poll: stub 22, $0000
// 34, the table 75 + 92 + 8, clearing 6 + 4096 x 11 + 4095, stack tops
// 6 + 7 x 29 + 6, then 21, $0159 48, 17, $1C2B 49, 6, $1C4F 85, 36, and 11.
constexpr uint64_t kBootCycles = 22 + 34 + 175 + 6 + 4096 * 11 + 4095 + 6 + 7 * 29 + 6 + 21 + 48 + 17 + 49 + 6 + 85 +
                                 36 + 11;

TEST_F(Boot, BootSetsTheConsoleAndTheSlotsUpAndTheFirstPassStartsTheRootTask) {
  for (uint32_t a = 0; a < 0x2000; ++a) g_ram[a] = uint8_t(a * 7 + 1);
  g_ram[0xFFFF] = 0x99;
  EXPECT_EQ(reset(), 0u);

  // The console's registers.
  EXPECT_EQ(g_cpu.e, 0);
  EXPECT_EQ(g_cpu.i, 0);
  EXPECT_EQ(g_memsel, 1);
  EXPECT_TRUE(snes->nmiEnabled);
  EXPECT_EQ(snes->hTimer, 0x90);
  EXPECT_EQ(snes->vTimer, 0xDF);
  const PpuRegs &regs = snes->ppu->regs;
  EXPECT_EQ(regs.inidisp, 0x80);
  EXPECT_EQ(regs.obsel, 0x22) << "a two-byte register takes both bytes, the second last";
  EXPECT_EQ(regs.tm, 0x13);
  EXPECT_EQ(regs.ts, 0x04);
  EXPECT_EQ(regs.bgmode, 0x09);

  // Work RAM: cleared, then what the boot and the first pass write.
  std::vector<RamChange> written = {{0xFFFF, 0},
                                    {kRandomSeed, 0x37},
                                    {kRandomSeed + 1, 0x0D},
                                    {kParamWord, 0x39},
                                    {kParamWord + 1, 0x05},
                                    {0x00AD, 0x80},
                                    {0x00BA, 0x17},
                                    {0x00C6, 0x09},
                                    {kFrameCounter, 1},
                                    {kFrameReady, 1},
                                    {kSlots + 0, 3},
                                    {kSlots + 2, 0x39},
                                    {kSlots + 3, 0x05}};
  for (int slot = 0; slot < 7; ++slot) {
    const uint16_t top = uint16_t(0x0FFF - 0x100 * slot);
    written.push_back({kSlots + 0x10u * slot + 6, uint8_t(top)});
    written.push_back({kSlots + 0x10u * slot + 7, uint8_t(top >> 8)});
  }
  // The stacks the boot used: the scheduler's below $02FF and slot 0's below $0FFF.
  std::vector<bool> listed(0x2000, false);
  for (uint32_t a = 0x0200; a <= 0x02FF; ++a) listed[a] = true;
  for (uint32_t a = 0x0F00; a <= 0x0FFF; ++a) listed[a] = true;
  for (const RamChange &c : written) {
    EXPECT_EQ(g_ram[c.offset], c.value) << std::hex << c.offset;
    if (c.offset < 0x2000) listed[c.offset] = true;
  }
  for (uint32_t a = 0; a < 0x2000; ++a) {
    if (!listed[a]) {
      EXPECT_EQ(g_ram[a], 0) << "not cleared at $" << std::hex << a;
    }
  }
  EXPECT_EQ(word_at(0x0FFE), 0x0538) << "the root task's entry minus one, for the RTS";
  EXPECT_EQ(g_ram[kCurrentTask], 0);
  EXPECT_EQ(g_ram[0x00D7], 0) << "irq_mode";

  // The switch to $C0:0539 goes on through dispatch, which has no routine there.
  EXPECT_EQ(g_cpu.PB, 0xC0);
  EXPECT_EQ(g_cpu.DB, 0x80);
  EXPECT_EQ(g_cpu.S, kResetEntryS + 2);
  EXPECT_EQ(g_recomp_stack_top, 0);

  // The polls until the frame was ready cost 7 each; the pass from the last
  // poll: 6, the pump's call 6 and its empty ring 20, 8, slot 0 pending 9,
  // the start 39.
  EXPECT_GE(s_cycles_at_frame_ready, kBootCycles);
  EXPECT_EQ((s_cycles_at_frame_ready - kBootCycles) % 7, 0u);
  EXPECT_EQ(g_cpu.cycles - s_cycles_at_frame_ready, 6u + 6 + 20 + 8 + 9 + 39);
}

struct PassCase {
  const char *what;
  uint8_t slot0_frames;
  bool slot0_resumes;
};

TEST_F(Boot, APassResumesTheFirstDueTaskAndGoesNoFurther) {
  const PassCase cases[] = {{"slot 0 due: resumed, slot 1 not reached", 1, true},
                            {"slot 0 not yet due: slot 1 starts", 3, false}};
  for (const PassCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    const uint8_t frames = c.slot0_frames;
    EXPECT_EQ(reset([frames] {
                g_ram[kFrameCounter] = 0xFF;
                slot0_waits_and_slot1_pending(frames, 0x0F00);
              }),
              0u);
    EXPECT_EQ(g_ram[kFrameCounter], 0) << "the frame counter wraps";
    EXPECT_EQ(g_cpu.PB, 0xC0);
    if (c.slot0_resumes) {
      EXPECT_EQ(slot_byte(0, 0), 3);
      EXPECT_EQ(slot_byte(0, 1), 0);
      EXPECT_EQ(slot_byte(1, 0), 1) << "slot 1 waits for the scheduler to come back";
      EXPECT_EQ(g_ram[kCurrentTask], 0x00);
      EXPECT_EQ(g_cpu.D, 0x1234);
      EXPECT_EQ(g_cpu.P, 0x80) << "P as pulled, then N and Z from the pulled X";
      EXPECT_EQ(g_cpu.Y, 0x5678);
      EXPECT_EQ(g_cpu.X, 0x9ABC);
      // Last poll 6, pump 6 + 20, 8, slot 0: 8 + 4 + 8 + 1, the resume 44.
      EXPECT_EQ(g_cpu.cycles - s_cycles_at_frame_ready, 6u + 26 + 8 + 21 + 44);
    } else {
      EXPECT_EQ(slot_byte(0, 0), 2);
      EXPECT_EQ(slot_byte(0, 1), 2);
      EXPECT_EQ(slot_byte(1, 0), 3);
      EXPECT_EQ(g_ram[kCurrentTask], 0x10);
      EXPECT_EQ(word_at(0x0EFE), 0x1FFF) << "slot 1's entry minus one on its own stack";
    }
  }
}

TEST_F(Boot, ResetRoutineInsideTheSchedulerYieldsAtOnceAndChangesNothing) {
  set_widths(1, 1);
  g_cpu.master_clock = 100;
  arm_deadline(1000);
  const auto before = ram_snapshot();
  const GuestRegisters entry = registers();
  EXPECT_EQ(call_long(bank_C0_0000_M1X1, 0xC0), kLleYieldUnwind);
  EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, 0xC00000u);
  expect_ram_changes(before, {});
  EXPECT_EQ(g_cpu.cycles, entry.cycles);
  EXPECT_EQ(g_cpu.master_clock, 100u);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

struct QueueCase {
  const char *what;
  RecompFunc routine;
  uint8_t x_flag;
  uint16_t x;
};

TEST_F(Boot, QueueingATaskWritesItsEntryThenThePendingState) {
  const QueueCase cases[] = {{"16-bit index, slot 1", bank_C0_0159_M0X0, 0, 0x0010},
                             {"8-bit index, slot 6", bank_C0_0159_M0X1, 1, 0x60}};
  for (const QueueCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    set_widths(0, c.x_flag);
    g_cpu.D = 0x1780;
    g_cpu.X = c.x;
    g_cpu.Y = 0x44;
    set_object16(0, kParamWord, 0x0539);
    const uint8_t p_entry = g_cpu.P;
    const auto before = ram_snapshot();
    EXPECT_EQ(call_guest(c.routine, 0xC0, GuestCall::kNear), 0u);
    const uint32_t slot = kSlots + c.x;
    expect_ram_changes(before, {{slot + 2, 0x39}, {slot + 3, 0x05}, {slot, 1}});
    EXPECT_EQ(g_cpu.A, 0x0501);
    EXPECT_EQ(g_cpu.P, p_entry);
    EXPECT_EQ(g_cpu.D, 0x1780);
    EXPECT_EQ(g_cpu.X, c.x);
    EXPECT_EQ(g_cpu.Y, 0x44);
    EXPECT_EQ(g_cpu.cycles, 48u) << "D is 0 inside: no direct-page cycles";
  }
}

TEST_F(Boot, RestartQueuesTheTaskInSlotTwoAndKeepsTheCallersP) {
  set_widths(1, 1);
  g_cpu.D = 0x0C80;
  g_cpu.Y = 0x07;
  cpu_op_set_carry(&g_cpu, 1);
  const uint8_t p_entry = g_cpu.P;
  const auto before = ram_snapshot();
  EXPECT_EQ(call_long(bank_C0_127E_M1X1, 0xC0), 0u);
  expect_ram_changes(before, {{kParamWord, 0x93}, {kParamWord + 1, 0x12}, {0x0052, 0x93}, {0x0053, 0x12},
                              {0x0050, 1}});
  EXPECT_EQ(g_cpu.P, p_entry);
  EXPECT_EQ(g_cpu.D, 0x0C80);
  EXPECT_EQ(g_cpu.X, 0x20);
  EXPECT_EQ(g_cpu.Y, 0x07);
  EXPECT_EQ(g_cpu.A, 0x1201);
  EXPECT_EQ(g_cpu.S, kEntryS);
  EXPECT_EQ(g_cpu.cycles, 30u + 48 + 15);
}

TEST_F(Boot, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = boot_cart();
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_127E_M1X1, 0xC0, [] { g_cpu.D = 0x0C80; }),
            (std::set<uint32_t>{0xC0127E, 0xC00159, 0xC01290}));
  EXPECT_EQ(expect_block_equivalence(
                cart, bank_C0_0159_M0X0, 0xC0,
                [] {
                  set_widths(0, 0);
                  g_cpu.X = 0x0040;
                  set_object16(0, kParamWord, 0x0777);
                },
                GuestCall::kNear),
            (std::set<uint32_t>{0xC00159}));
}

// A task switch continues at a return address that no routine has: the
// translated return leaves S two above the entry's, the interpreter's RTS
// wherever the task's stack ends, so the walks' tasks end theirs there.
TEST_F(Boot, YieldAtTheFirstStartOfEveryBlockResumesInTheInterpreterToTheSameEnd) {
  walk_every_scenario(false);  // the clear's 4,096 rounds: a deadline at each block's first start instead
  const uint16_t entry_s = uint16_t(kEntryS - pushed_by(GuestCall::kInterrupt));
  {
    SCOPED_TRACE("slot 0 not yet due: slot 1 starts");
    walk_reset({0x00FF98, 0xC00000, 0xC00019, 0xC0001E, 0xC0002D, 0xC00034, 0xC0003A, 0xC00041, 0xC00043, 0xC00048,
                0xC0004E, 0xC00054, 0xC00066, 0xC00075, 0xC00080, 0xC00083, 0xC000A0, 0xC000A8, 0xC000AD, 0xC000B0,
                0xC000B5, 0xC000BB, 0xC000BF, 0xC000C3, 0xC000E5},
               [entry_s] {
                 slot0_waits_and_slot1_pending(3, 0x0F00);
                 set_object16(kSlots + 0x10, 6, uint16_t(entry_s + 2));
               });
  }
  {
    SCOPED_TRACE("slot 0 due: resumed");
    walk_reset({0xC000BF, 0xC000F7}, [entry_s] { slot0_waits_and_slot1_pending(1, uint16_t(entry_s - 7)); });
  }
}

TEST_F(Boot, OurGuestCodeHoldsItsCallSites) { expect_sites_hold({0x00FF98, 0xC00000, 0xC0127E}); }

}  // namespace
