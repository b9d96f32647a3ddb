// Test kit of the translated game's routines: a synthetic high-mapped
// cartridge where a test places only the bytes it needs, a guest-state
// builder over the named object pools, and assertions on the memory diff,
// registers, stack and time. Routines run on the real runtime: the bus, the
// bridge, the tier entries and the interpreter.
//
// Checks the kit makes of the entry values a test gives:
// - entry flags (entry_flags.h): each new path of a plain entry is run again
//   from its entry state with the carry and overflow flipped, since the
//   game's callers leave them undetermined, and must end with the same
//   registers, work RAM, stack, stores and cycles (see walk_every_scenario);
// - the index census (index_census.h): when the test program ends it lists
//   every indexed instruction of the guest code that ran only with X = Y,
//   where a fixture's index equals the other register by chance, and every
//   indexed read that only read what the other index or the entry before or
//   after holds, where a fixture's table repeats its entries;
// - the record census (record_census.h): when the test program ends it
//   lists every call of a routine that loads a record by a number (the
//   animation start and the like) whose number only led to the record the
//   number before or after leads to, where a fixture's records repeat.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "runtime/cpu_state.h"
#include "runtime/program_module.h"

struct Snes;

// Guest stubs the interpreter returns from at once.
enum class GuestStub : uint8_t { kRts, kRtl, kRti, kMarkerLoop };

// A power-of-two high-mapped image: banks $C0 and up map it from offset 0,
// and the upper half of banks $00-$3F and $80-$BF mirror it. Only the bytes
// a test places are kept; every other byte of the image is 0.
class GameCart {
 public:
  explicit GameCart(uint32_t size = 0x80000);
  void poke(uint32_t addr24, std::initializer_list<uint8_t> bytes);
  void poke(uint32_t addr24, const std::vector<uint8_t> &bytes);
  void poke16(uint32_t addr24, uint16_t value) { poke(addr24, {uint8_t(value), uint8_t(value >> 8)}); }
  void stub(uint32_t addr24, GuestStub kind);
  uint32_t offset_of(uint32_t addr24) const;
  uint32_t size() const { return size_; }
  // The placed bytes by image offset.
  const std::map<uint32_t, uint8_t> &placed() const { return placed_; }
  // Each poke's 24-bit address and length, in order.
  struct Run {
    uint32_t addr24, length;
  };
  const std::vector<Run> &runs() const { return runs_; }

 private:
  uint32_t size_;
  std::map<uint32_t, uint8_t> placed_;
  std::vector<Run> runs_;
};

// Pools and record fields, by their names in the game.
namespace pool {
constexpr uint16_t kPlayer = 0x0C00;
constexpr uint16_t kAux = 0x0C80;       // 8 x $40
constexpr uint16_t kAttack = 0x0E80;    // 8 x $40
constexpr uint16_t kSmall = 0x1080;     // 48 x $20
constexpr uint16_t kMini = 0x1680;      // 16 x $10
constexpr uint16_t kMain = 0x1780;      // 23 x $50
}  // namespace pool

namespace field {
constexpr uint8_t kInUse = 0x00, kState = 0x01, kSubstate = 0x02, kStep = 0x03;
constexpr uint8_t kXFrac = 0x04, kX = 0x05, kYFrac = 0x07, kY = 0x08;
constexpr uint8_t kType = 0x0A, kSubtype = 0x0B, kLink = 0x0C, kVisible = 0x0E, kDrawMode = 0x0F;
}  // namespace field

// How a routine is entered: as an interpreted JSL at kCallerSite would, as a
// JSR in the routine's own bank, or as an interrupt taken at kInterruptedPc.
enum class GuestCall : uint8_t { kLong, kNear, kInterrupt };

// A byte change the test expects: work-RAM offset ($7E:0000 = 0) and value.
struct RamChange {
  uint32_t offset;
  uint8_t value;
};

struct GuestRegisters {
  uint16_t A, X, Y, S, D;
  uint8_t DB, PB, P;
  uint64_t cycles;
};

// Resets every module-level state the runtime and console keep, around each test.
class GameFixture : public ::testing::Test {
 protected:
  static constexpr uint16_t kEntryS = 0x01F0;       // S before the caller's JSL
  static constexpr uint32_t kCallerSite = 0xC09000;  // an interpreted JSL
  static constexpr uint32_t kInterruptedPc = 0xC09000;
  // Interpreted runs stop after this many steps, a few times what the
  // longest fixture needs, so a wrong instruction that never lets a run end
  // fails the test at once with the step-cap message.
  static constexpr uint64_t kStepCap = 100000;
  // What an entry or interpreted run returns when it met the guest-work
  // budget of run_budget.h, a translated loop that never ends.
  static constexpr uint32_t kRanPastBudget = UINT32_MAX;

  Snes *snes = nullptr;

  void SetUp() override;
  void TearDown() override;
  static void reset_runtime();
  void release_console();

  void load(const GameCart &cart);

  // Native mode, the widths given, D, DB = $80 and PB = $C1 as object code has them.
  static void set_widths(uint8_t m, uint8_t x);
  static void set_object(uint16_t record, uint8_t offset, uint8_t value);
  static void set_object16(uint16_t record, uint8_t offset, uint16_t value);
  static uint16_t word_at(uint32_t offset);

  // Enters a variant as an interpreted JSL at kCallerSite would: the three
  // return bytes pushed, hrv 3, PB the routine's bank. PB is the caller's again after.
  static uint32_t call_long(RecompFunc variant, uint8_t bank = 0xC1);
  // Enters a variant as an interpreted JSR at kCallerSite's address in the
  // routine's bank would: two return bytes pushed, hrv 2.
  static uint32_t call_near(RecompFunc variant, uint8_t bank = 0xC0);
  // Enters a variant as kind says; an interrupt pushes PB, the interrupted
  // address and P (hrv 0), and PB is the routine's bank.
  static uint32_t call_guest(RecompFunc variant, uint8_t bank, GuestCall kind);
  // The bytes the entry pushed below kEntryS.
  static uint16_t pushed_by(GuestCall kind) { return kind == GuestCall::kLong ? 3 : kind == GuestCall::kNear ? 2 : 4; }
  // Runs guest code in the interpreter from pc24 until a return lifts S above exit_s.
  static uint32_t run_interpreted(uint32_t pc24, uint16_t exit_s);
  // Fails the test when an interpreted run since the mark (a resume-ring
  // total) stopped at the step cap.
  static void expect_no_step_cap_since(uint64_t mark);
  // A scheduler run's bounce into translated code whose deadline is the given master clock.
  static void arm_deadline(uint64_t master_clock);
  static void disarm_deadline();

  static GuestRegisters registers();
  static std::vector<uint8_t> ram_snapshot();
  // Only the listed bytes differ from before, each with its value; the stack
  // page below kEntryS, where the call's own pushes go, is not compared.
  static void expect_ram_changes(const std::vector<uint8_t> &before, std::initializer_list<RamChange> changes);
  static void expect_ram_changes(const std::vector<uint8_t> &before, const std::vector<RamChange> &changes);
  static void expect_p_matches_flags();
  // Loads the developer's image (own_image.h) with the cart's bytes over it,
  // except our guest code of translated routines: the image's own stays.
  void load_over_image(const GameCart &cart, const std::vector<uint8_t> &image);
  // The start-up site check over the loaded cart keeps each of these
  // routines translated: our guest code holds every site they rely on.
  static void expect_sites_hold(std::initializer_list<uint32_t> entries);

  // The frame's purpose: with a deadline placed at each block start in turn
  // the routine yields there, and the interpreter, resuming over the same
  // guest code in cart, ends with the registers, memory, stack and cycles of
  // the uninterrupted translated run. prepare sets the guest state up (after
  // set_widths(1, 1)); returns the addresses yielded at. The routine is
  // entered as kind says. A non-zero first_resume is for a routine whose
  // guest code is known only from that yield point to its end: the yields
  // before the first one there are not resumed.
  std::set<uint32_t> expect_block_equivalence(const GameCart &cart, RecompFunc routine, uint8_t bank,
                                              const std::function<void()> &prepare,
                                              GuestCall kind = GuestCall::kLong, uint32_t first_resume = 0);
  // Every entry of a translated variant through call_guest (and so
  // call_long, call_near and the fixtures' run helpers) whose run takes a
  // step from one yield point to the next that no walk has taken yet is also
  // walked: expect_block_equivalence over the guest state it was entered
  // with and the loaded cartridge's guest code. A run that returns anything
  // but 0, or runs under an armed deadline, is not. Off (a fixture's SetUp or
  // a test calls it with false) for the rest of the running test: for
  // cartridges that stand in for guest code a resume would run into. The
  // check of entry flags stays on.
  static void walk_every_scenario(bool on);

  // The same for routines whose loops run long: one deadline per listed
  // block, at its first start, found by running the guest code once in the
  // interpreter alone (entries are the translated routines it must not
  // bounce into, the entered routine first).
  void expect_first_block_starts_equivalent(const GameCart &cart, RecompFunc routine, uint8_t bank,
                                            const std::function<void()> &prepare, GuestCall kind,
                                            const std::set<uint32_t> &blocks, const std::vector<uint32_t> &entries);

 private:
  static constexpr uint64_t kRunStart = 1000;  // master clock at a run's entry
  // Runs a variant entry; a stop at the step cap or the budget fails the test.
  static uint32_t enter(RecompFunc variant);
  // The interpreter from pc24 until a return lifts S above exit_s, within the budget.
  static uint32_t interpret(uint32_t pc24, uint16_t exit_s);
  // enter, then the walk of walk_every_scenario when the run took a new step.
  static uint32_t enter_and_walk(RecompFunc variant);
  // The kit's check of entry flags (entry_flags.h) over an entry that
  // returned result: run again from the state restore_entry puts back.
  static void expect_entry_flags_unused(RecompFunc variant, const CpuState &entry_cpu,
                                        const std::function<void()> &restore_entry, size_t first_store,
                                        uint32_t result);
  static const ::testing::TestInfo *s_walks_off_in;  // the test that turned them off
  static bool s_walking;
  // A fresh run: everything reset, the cart loaded, then prepare's guest state.
  void start_run(const GameCart &cart, const std::function<void()> &prepare);
  // The uninterrupted translated run every interrupted one must end like:
  // besides the end state, the work-RAM bytes it stored to, so that a store
  // of the value a byte already held, which leaves no trace in the end
  // state, is seen too.
  struct ReferenceRun {
    GuestRegisters registers;
    std::vector<uint8_t> ram;
    std::vector<uint32_t> written;
    uint64_t end_clock;
    bool ran_away;  // it met the budget: there is no end to walk toward
  };
  // The work-RAM offsets stored to since the run's start, or since the
  // first recorded store given (sorted, each once), and their hash.
  static std::vector<uint32_t> written_since_start(size_t first_store = 0);
  static uint64_t stores_hash(const std::vector<uint32_t> &written);
  // A walk that resumes only part of the run (whole false) leaves its steps unwalked in the census.
  static ReferenceRun reference_run(const std::function<void()> &start, const std::function<uint32_t()> &enter,
                                    bool whole = true);
  // The walk itself: start sets a fresh run up, enter runs the routine, and
  // the interpreter resumes until a return lifts S above exit_s; from the
  // first yield at first_resume on when that is not 0.
  static std::set<uint32_t> walk(const std::function<void()> &start, const std::function<uint32_t()> &enter,
                                 uint16_t exit_s, const ReferenceRun &reference, uint32_t first_resume = 0);
  static void resume_interpreted_matches(uint32_t resume, uint16_t exit_s, const ReferenceRun &reference);
  // A fresh run with the deadline armed: the block start it yielded at (0
  // when it ran to its end), whether the deadline caused that yield, and the
  // deadline moved just past that start.
  static uint32_t yield_at(const std::function<void()> &start, const std::function<uint32_t()> &enter,
                           uint64_t &deadline, bool &by_deadline);
  // expect_block_equivalence once more over the developer's image, noting
  // what differs instead of failing.
  void report_block_equivalence(const GameCart &cart, const std::function<void()> &prepare,
                                const std::function<uint32_t()> &enter, GuestCall kind);
  bool over_image_ = false;
};

