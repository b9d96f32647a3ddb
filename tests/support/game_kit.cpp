/*
 * Builds each test's console around a synthetic high-mapped cart (or, for reports, the developer's
 * image), resets the runtime's globals around every test and enters translated variants with the
 * stack a guest call would leave. Equivalence checks follow one pattern: reference_run records the
 * uninterrupted translated run, then yield_at arms a deadline so a fresh run yields at each block
 * start in turn, and the interpreter resumes from there and must end in the reference's registers,
 * work RAM and stored bytes. enter sends a test's first entry through enter_and_walk, which sets
 * s_walking so the walk's own nested entries run plainly; s_loaded, s_walking, s_walks_off_in,
 * g_cpu and g_ram are shared by all of it.
 */
#include "support/game_kit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "console/cart.h"
#include "console/snes.h"
#include "game/game_routines.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_diag.h"
#include "runtime/interp_bridge_run.h"
#include "runtime/interp_bridge_stops.h"
#include "runtime/recomp_hw.h"
#include "runtime/recomp_site_check.h"
#include "runtime/recomp_stack.h"
#include "support/block_walks.h"
#include "support/census_report.h"
#include "support/bridge_reset.h"
#include "support/entry_flags.h"
#include "support/host_contract_double.h"
#include "support/index_census.h"
#include "support/own_image.h"
#include "support/record_census.h"
#include "support/run_budget.h"

GameCart::GameCart(uint32_t size) : size_(size) {}

// Banks with bit $40 set ($40-$7F, $C0-$FF) map linearly by the low 22 bits; banks $00-$3F and
// $80-$BF map bank&$3F and the low 16 bits, so $81:8000 and $C1:8000 both give $018000. The modulo
// folds everything into the image: with the default $80000, $C8:0000 gives $80000 % $80000 = 0.
uint32_t GameCart::offset_of(uint32_t addr24) const {
  const uint32_t bank = addr24 >> 16;
  const uint32_t high_mapped = bank >= 0xC0 || (bank & 0x40) ? (addr24 & 0x3FFFFF) : ((bank & 0x3F) << 16 | (addr24 & 0xFFFF));
  return high_mapped % size_;
}

void GameCart::poke(uint32_t addr24, std::initializer_list<uint8_t> bytes) {
  poke(addr24, std::vector<uint8_t>(bytes));
}

void GameCart::poke(uint32_t addr24, const std::vector<uint8_t> &bytes) {
  // Runs keep the 24-bit addresses that load_over_image replays; poking the same byte twice leaves
  // both runs but only the last value in placed_.
  runs_.push_back({addr24, uint32_t(bytes.size())});
  // Each byte is mapped on its own, so a run past $C0:FFFF continues at $C1:0000, image offset
  // $010000.
  for (size_t i = 0; i < bytes.size(); ++i) placed_[offset_of(addr24 + static_cast<uint32_t>(i))] = bytes[i];
}

// The 65816 opcodes RTS ($60), RTL ($6B), RTI ($40), and BRA with offset -2 ($80 $FE), a branch to
// itself.
void GameCart::stub(uint32_t addr24, GuestStub kind) {
  switch (kind) {
    case GuestStub::kRts: poke(addr24, {0x60}); break;
    case GuestStub::kRtl: poke(addr24, {0x6B}); break;
    case GuestStub::kRti: poke(addr24, {0x40}); break;
    case GuestStub::kMarkerLoop: poke(addr24, {0x80, 0xFE}); break;
  }
}

namespace {

// The console's ROM as the kit last loaded it: the buffer and the offsets a
// cart placed in it, which the next load puts back to 0.
struct LoadedImage {
  // The buffer the console holds after the last plain load; load compares it to tell whether the
  // buffer can be reused.
  const uint8_t *rom = nullptr;
  uint32_t size = 0;
  // Offsets written in the last plain load, zeroed again before the next cart's bytes go in.
  std::vector<uint32_t> placed;
};
// Lives across tests, so a later test with a cart of the same size reuses the buffer instead of
// loading again.
LoadedImage s_loaded;

// An all-zero image, built once per size for the program.
const uint8_t *zero_image(uint32_t size) {
  // Keyed by size, and never erased: a std::map entry does not move, and resize to the same size
  // does not reallocate, so each size's pointer stays valid for the whole program.
  static std::map<uint32_t, std::vector<uint8_t>> images;
  std::vector<uint8_t> &image = images[size];
  image.resize(size);
  return image.data();
}

}  // namespace

void GameFixture::reset_runtime() {
  // The step cap goes into the environment before the bridge is reset.
  setenv("TARVIX_INTERP_STEP_CAP", std::to_string(kStepCap).c_str(), 1);
  reset_interpreter_bridge();
  std::memset(g_ram, 0, sizeof g_ram);
  cpu_state_init(&g_cpu, g_ram);
  g_memsel = 0;
  snes_refresh_state_set(0, 0);
  snes_program_module_select(nullptr);
  recomp_site_check_reset();
  // Each census is told to observe again after every reset, at the start of each test and around
  // each walk run.
  block_walks::observe();
  index_census::observe();
  record_census::observe();
  run_budget::observe();
}

const ::testing::TestInfo *GameFixture::s_walks_off_in = nullptr;
bool GameFixture::s_walking = false;

void GameFixture::walk_every_scenario(bool on) {
  // Off is stored as the current test's info, so enter_and_walk compares it with the running test
  // and walks resume by themselves in the next test; on clears it.
  s_walks_off_in = on ? nullptr : ::testing::UnitTest::GetInstance()->current_test_info();
}

// Order matters: the console is released first, then the runtime reset, a new console made and
// published in g_snes, and an empty default-size cart loaded.
void GameFixture::SetUp() {
  // Tests that run a table of cases call SetUp again for each one.
  release_console();
  host_double_reset();
  reset_runtime();
  snes = snes_init(g_ram);
  ASSERT_NE(snes, nullptr);
  g_snes = snes;
  cpu_state_init(&g_cpu, g_ram);
  set_widths(1, 1);
  load(GameCart());
}

// Globals are cleared before the console is freed so none of them points into it afterwards; a
// second call does nothing.
void GameFixture::release_console() {
  if (!snes) return;
  g_snes = nullptr;
  snes_free(snes);
  snes = nullptr;
  g_rom = nullptr;
}

void GameFixture::TearDown() {
  release_console();
  reset_runtime();
  // g_fail is cleared here, after the runtime reset.
  g_fail = false;
}

// A plain load rewrites only the bytes that changed: the buffer is reloaded from zeros only when
// the console holds another buffer, another size or another cart type.
void GameFixture::load(const GameCart &cart) {
  if (over_image_) return load_over_image(cart, *own_image::image());
  Cart *loaded = snes->cart;
  // s_loaded.rom is nullptr after load_over_image, so the first plain load after it always reloads
  // zeros.
  if (loaded->rom != s_loaded.rom || loaded->romSize != cart.size() || loaded->type != kCartHirom) {
    cart_load(loaded, kCartHirom, zero_image(cart.size()), cart.size(), 0);
    s_loaded = LoadedImage{loaded->rom, cart.size(), {}};
  }
  // Zeroing the last cart's offsets brings the buffer back to all zeros, so a byte one test poked
  // cannot leak into the next.
  for (const uint32_t offset : s_loaded.placed) loaded->rom[offset] = 0;
  s_loaded.placed.clear();
  for (const auto &[offset, value] : cart.placed()) {
    loaded->rom[offset] = value;
    s_loaded.placed.push_back(offset);
  }
  g_rom = loaded->rom;
}

// The image's size may differ from the cart's, so each run is replayed by 24-bit address through a
// cart of the image's size: with a $80000 cart and a $100000 image, $C8:0000 is cart offset 0 but
// image offset $80000.
void GameFixture::load_over_image(const GameCart &cart, const std::vector<uint8_t> &image) {
  Cart *loaded = snes->cart;
  cart_load(loaded, kCartHirom, image.data(), uint32_t(image.size()), 0);
  s_loaded = LoadedImage{};  // the next plain load starts from zeros again
  const GameCart mapping(uint32_t(image.size()));
  for (const GameCart::Run &run : cart.runs()) {
    // Runs that own_image says are guest code of translated routines are skipped, so the image's
    // own code stays in place.
    if (own_image::is_guest_code(run.addr24, run.length)) continue;
    for (uint32_t i = 0; i < run.length; ++i) {
      const uint32_t addr = run.addr24 + i;
      // at() cannot throw here: every address of every run was placed by its poke.
      loaded->rom[mapping.offset_of(addr)] = cart.placed().at(cart.offset_of(addr));
    }
  }
  g_rom = loaded->rom;
}

// The site check's stderr output is captured and thrown away; only the handed-over answers for the
// listed entries are checked, and the check's state is reset for the next one.
void GameFixture::expect_sites_hold(std::initializer_list<uint32_t> entries) {
  ::testing::internal::CaptureStderr();
  recomp_site_check_run();
  ::testing::internal::GetCapturedStderr();
  for (const uint32_t entry : entries) EXPECT_FALSE(recomp_site_check_handed_over(entry)) << std::hex << entry;
  recomp_site_check_reset();
}

// m goes to P bit 5 ($20) and x to bit 4 ($10), the other bits kept: set_widths(1, 0) sets $20 and
// clears $10. e = 0 is native mode.
void GameFixture::set_widths(uint8_t m, uint8_t x) {
  g_cpu.e = 0;
  cpu_op_set_p(&g_cpu, uint8_t((g_cpu.P & ~0x30) | m << 5 | x << 4));
  g_cpu.DB = 0x80;
  g_cpu.PB = 0xC1;
}

void GameFixture::set_object(uint16_t record, uint8_t offset, uint8_t value) { g_ram[record + offset] = value; }

void GameFixture::set_object16(uint16_t record, uint8_t offset, uint16_t value) {
  g_ram[record + offset] = uint8_t(value);
  g_ram[record + offset + 1] = uint8_t(value >> 8);
}

// Little-endian: low byte at offset, high byte at offset + 1.
uint16_t GameFixture::word_at(uint32_t offset) { return uint16_t(g_ram[offset] | g_ram[offset + 1] << 8); }

// As a JSL would, the bank and then the address of the instruction's last byte are pushed: C0, 90,
// 03 for $C09000, moving S from $01F0 to $01ED.
uint32_t GameFixture::call_long(RecompFunc variant, uint8_t bank) {
  const uint8_t caller_bank = uint8_t(kCallerSite >> 16);
  const uint16_t pushed = uint16_t(kCallerSite + 3);
  g_cpu.S = kEntryS;
  cpu_op_push8(&g_cpu, caller_bank);
  cpu_op_push8(&g_cpu, uint8_t(pushed >> 8));
  cpu_op_push8(&g_cpu, uint8_t(pushed));
  // host_return_valid holds the count of return bytes pushed, 3 for a long call.
  g_cpu.host_return_valid = 3;
  g_cpu.PB = bank;
  const uint32_t r = enter(variant);
  // The translated return leaves PB to its caller, so the caller's bank is put back here.
  g_cpu.PB = caller_bank;
  return r;
}

// A JSR pushes two bytes, site + 2 ($9002), taking S to $01EE; PB stays the routine's bank
// afterwards.
uint32_t GameFixture::call_near(RecompFunc variant, uint8_t bank) {
  const uint16_t pushed = uint16_t(kCallerSite + 2);
  g_cpu.S = kEntryS;
  cpu_op_push8(&g_cpu, uint8_t(pushed >> 8));
  cpu_op_push8(&g_cpu, uint8_t(pushed));
  g_cpu.host_return_valid = 2;
  g_cpu.PB = bank;
  return enter(variant);
}

// The interrupt frame is PB, the interrupted address high then low, then P by PHP: 4 bytes,
// matching pushed_by, and hrv 0.
uint32_t GameFixture::call_guest(RecompFunc variant, uint8_t bank, GuestCall kind) {
  if (kind == GuestCall::kLong) return call_long(variant, bank);
  if (kind == GuestCall::kNear) return call_near(variant, bank);
  g_cpu.S = kEntryS;
  cpu_op_push8(&g_cpu, uint8_t(kInterruptedPc >> 16));
  cpu_op_push8(&g_cpu, uint8_t(kInterruptedPc >> 8));
  cpu_op_push8(&g_cpu, uint8_t(kInterruptedPc));
  cpu_op_php(&g_cpu);
  g_cpu.host_return_valid = 0;
  g_cpu.PB = bank;
  return enter(variant);
}

// Only the outermost entry of a test goes through enter_and_walk; it sets s_walking, so its walk
// runs and reruns come straight here.
uint32_t GameFixture::enter(RecompFunc variant) {
  if (!s_walking) return enter_and_walk(variant);
  const uint64_t mark = interp_bridge_resume_total();
  // A run stopped by the budget yields no value and is reported as kRanPastBudget.
  const uint32_t r = run_budget::run([variant] { return variant(&g_cpu); }).value_or(kRanPastBudget);
  expect_no_step_cap_since(mark);
  return r;
}

uint32_t GameFixture::run_interpreted(uint32_t pc24, uint16_t exit_s) {
  const uint64_t mark = interp_bridge_resume_total();
  const uint32_t r = interpret(pc24, exit_s);
  expect_no_step_cap_since(mark);
  return r;
}

uint32_t GameFixture::interpret(uint32_t pc24, uint16_t exit_s) {
  return run_budget::run([pc24, exit_s] {
           return interp_bridge_run_ex2(&g_cpu, pc24, exit_s, nullptr, nullptr, kInterpRunNested, 0, 0, 0);
         })
      .value_or(kRanPastBudget);
}

// Scans only the resume-ring records added since the mark; each one at the step-cap site is a
// separate failure.
void GameFixture::expect_no_step_cap_since(uint64_t mark) {
  ResumeRingRecord record;
  for (uint64_t i = mark; i < interp_bridge_resume_total(); ++i) {
    if (interp_bridge_resume_get(i, &record) && record.site == kResumeSiteStepCap) {
      ADD_FAILURE() << "an interpreted run reached the kit's step cap of " << kStepCap << " steps at $" << std::hex
                    << record.to;
    }
  }
}

// The depths of 1 make the run look like a scheduler's bounce into translated code, the state in
// which the master deadline makes a run yield.
void GameFixture::arm_deadline(uint64_t master_clock) {
  g_interp_bridge_lle.lle_sched_depth = 1;
  g_interp_bridge_lle.interp_bridge_depth = 1;
  g_interp_bridge_lle.interp_bounce_owner_depth = 1;
  g_interp_bridge_lle.interp_bounce_recomp_base = 0;
  interp_bridge_set_master_deadline(master_clock);
}

// Putting back a default InterpBridgeLleState clears the deadline, the depths and the unwind
// fields together.
void GameFixture::disarm_deadline() { g_interp_bridge_lle = InterpBridgeLleState{}; }

GuestRegisters GameFixture::registers() {
  return {g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P, g_cpu.cycles};
}

std::vector<uint8_t> GameFixture::ram_snapshot() { return std::vector<uint8_t>(g_ram, g_ram + sizeof g_ram); }

void GameFixture::expect_ram_changes(const std::vector<uint8_t> &before, std::initializer_list<RamChange> changes) {
  expect_ram_changes(before, std::vector<RamChange>(changes));
}

// The stack page below kEntryS ($00F1-$01F0) is treated as listed, so pushes are never reported;
// offsets in changes must lie inside before, and two entries for one offset with different values
// cannot both pass.
void GameFixture::expect_ram_changes(const std::vector<uint8_t> &before, const std::vector<RamChange> &changes) {
  std::vector<bool> listed(before.size(), false);
  for (uint32_t i = kEntryS - 0xFF; i <= kEntryS; ++i) listed[i] = true;
  for (const RamChange &c : changes) {
    listed[c.offset] = true;
    EXPECT_EQ(g_ram[c.offset], c.value) << "at work-RAM offset $" << std::hex << c.offset;
  }
  for (size_t i = 0; i < before.size(); ++i) {
    if (!listed[i]) {
      EXPECT_EQ(g_ram[i], before[i]) << "unexpected change at work-RAM offset $" << std::hex << i;
    }
  }
}

void GameFixture::expect_p_matches_flags() {
  // A copy, so that rebuilding P from the flag bytes cannot change g_cpu.
  CpuState copy = g_cpu;
  EXPECT_EQ(g_cpu.P, cpu_mirrors_to_p(&copy)) << "P and the flag bytes";
}

// Order matters: the host record and runtime are reset, the widths set, the cart loaded, prepare
// run, and the master clock set last to kRunStart, overriding any clock prepare set.
void GameFixture::start_run(const GameCart &cart, const std::function<void()> &prepare) {
  host_double_reset();  // its write records would otherwise pile up over the runs
  reset_runtime();
  set_widths(1, 1);
  load(cart);
  prepare();
  g_cpu.master_clock = kRunStart;
}

// The reference must return 0; ran_away still records a budget stop, which walk and the reports
// then skip. The hash of the stored offsets closes the census path, as walked when the whole run
// will be resumed, otherwise only as seen.
GameFixture::ReferenceRun GameFixture::reference_run(const std::function<void()> &start,
                                                     const std::function<uint32_t()> &enter, bool whole) {
  start();
  block_walks::open_path();
  const uint32_t result = enter();
  EXPECT_EQ(result, 0u);
  std::vector<uint32_t> written = written_since_start();
  if (whole)
    block_walks::close_path_walked(stores_hash(written));
  else
    block_walks::close_path_is_new(stores_hash(written));
  return {registers(), ram_snapshot(), std::move(written), g_cpu.master_clock, result == kRanPastBudget};
}

// Each recorded store becomes one offset per byte it wrote, then sorted and deduplicated: a 2-byte
// store at $10 and a 1-byte store at $11 give {$10, $11}.
std::vector<uint32_t> GameFixture::written_since_start(size_t first_store) {
  const std::vector<HostContractRecord::WramWrite> &stores = host_double().wram_writes;
  std::vector<uint32_t> written;
  for (size_t i = first_store; i < stores.size(); ++i)
    for (int b = 0; b < stores[i].width; ++b) written.push_back(uint32_t(stores[i].offset + b));
  std::sort(written.begin(), written.end());
  written.erase(std::unique(written.begin(), written.end()), written.end());
  return written;
}

// FNV-1a's 64-bit basis and prime, mixed once per offset, not per byte; the sorted input makes
// equal sets hash alike.
uint64_t GameFixture::stores_hash(const std::vector<uint32_t> &written) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const uint32_t offset : written) hash = (hash ^ offset) * 0x100000001B3ull;
  return hash;
}

std::set<uint32_t> GameFixture::expect_block_equivalence(const GameCart &cart, RecompFunc routine, uint8_t bank,
                                                         const std::function<void()> &prepare, GuestCall kind,
                                                         uint32_t first_resume) {
  // The same start and enter serve the reference and every deadline run, so each begins from
  // identical state.
  auto start = [&] { start_run(cart, prepare); };
  auto enter = [&] { return call_guest(routine, bank, kind); };
  const std::set<uint32_t> yielded_at = walk(start, enter, uint16_t(kEntryS - pushed_by(kind)),
                                             reference_run(start, enter, first_resume == 0), first_resume);
  if (own_image::image()) report_block_equivalence(cart, prepare, enter, kind);
  return yielded_at;
}

std::set<uint32_t> GameFixture::walk(const std::function<void()> &start, const std::function<uint32_t()> &enter,
                                     uint16_t exit_s, const ReferenceRun &reference, uint32_t first_resume) {
  // Each run yields at the first block start whose clock reached the
  // deadline; the next deadline lies just past that block's start.
  std::set<uint32_t> yielded_at;
  // A runaway reference has no end clock to walk toward, so nothing is walked.
  if (reference.ran_away) return yielded_at;
  bool resuming = first_resume == 0;
  for (uint64_t deadline = kRunStart; deadline <= reference.end_clock;) {
    bool by_deadline = false;
    const uint32_t resume = yield_at(start, enter, deadline, by_deadline);
    if (!resume) break;
    // Once a yield at first_resume is seen, resuming stays on for every later yield.
    resuming = resuming || resume == first_resume;
    // A yield point reached again under a later deadline, as in a loop, is resumed only once.
    if (resuming && yielded_at.insert(resume).second) {
      if (by_deadline) block_walks::yielded(resume);
      resume_interpreted_matches(resume, exit_s, reference);
    }
    // A yield the deadline did not cause (a tail jump handed to the
    // interpreter yields at once inside a bounce) ends every later run the
    // same way, so the walk stops there.
    if (!by_deadline) break;
  }
  return yielded_at;
}

// Returns 0 when the run ended without unwinding; otherwise the deadline moves to one past the
// clock at the yield, so the next run yields at the following block start.
uint32_t GameFixture::yield_at(const std::function<void()> &start, const std::function<uint32_t()> &enter,
                               uint64_t &deadline, bool &by_deadline) {
  start();
  arm_deadline(deadline);
  enter();
  if (!g_interp_bridge_lle.lle_unwind_active) return 0;
  by_deadline = g_interp_bridge_lle.lle_unwind_is_deadline;
  deadline = g_cpu.master_clock + 1;
  return g_interp_bridge_lle.lle_unwind_pc24;
}

namespace {

// The guest state a scenario was entered with or ended in, and the
// interpreter's step count, which tests read and the bridge reset clears.
struct GuestSnapshot {
  CpuState cpu;
  std::vector<uint8_t> ram;
  uint8_t memsel;
  uint64_t refresh_phase, refresh_charged_upto;
  uint64_t interpreted_steps;
};

// The refresh state is read into the snapshot after it is built.
GuestSnapshot take_snapshot() {
  GuestSnapshot snap{g_cpu, std::vector<uint8_t>(g_ram, g_ram + sizeof g_ram), g_memsel, 0, 0, g_interp_bridge_steps};
  snes_refresh_state_get(&snap.refresh_phase, &snap.refresh_charged_upto);
  return snap;
}

// The bridge reset comes first because it clears the step count, which is then put back from the
// snapshot.
void restore(const GuestSnapshot &snap) {
  reset_interpreter_bridge();
  std::copy(snap.ram.begin(), snap.ram.end(), g_ram);
  g_cpu = snap.cpu;
  g_memsel = snap.memsel;
  snes_refresh_state_set(snap.refresh_phase, snap.refresh_charged_upto);
  g_interp_bridge_steps = snap.interpreted_steps;
}

// A variant entry of the game's dispatch table (an alias would abort on a yield).
bool is_variant_entry(RecompFunc fn) {
  static const std::set<RecompFunc> variants = [] {
    std::set<RecompFunc> all;
    for (uint32_t i = 0; i < g_dispatch_table_count; ++i)
      for (const RecompFunc v : g_dispatch_table[i].variant)
        if (v) all.insert(v);
    return all;
  }();
  return variants.count(fn) != 0;
}

}  // namespace

uint32_t GameFixture::enter_and_walk(RecompFunc variant) {
  // A plain entry has no translated frames on the recomp stack, no armed deadline and a
  // dispatch-table variant.
  const bool plain_entry =
      g_recomp_stack_top == 0 && g_interp_bridge_lle.lle_master_deadline == 0 && is_variant_entry(variant);
  const GuestSnapshot entry = take_snapshot();
  // Stores recorded before this entry are skipped, so the hash covers only this run.
  const size_t first_store = host_double().wram_writes.size();
  s_walking = true;  // the walk's own entries are plain
  block_walks::open_path();
  const uint32_t r = enter(variant);
  const bool walks_on = s_walks_off_in != ::testing::UnitTest::GetInstance()->current_test_info();
  // close_path_is_new comes first and so is always evaluated: the path is closed even when walks
  // are off or the run failed.
  if (block_walks::close_path_is_new(stores_hash(written_since_start(first_store))) && walks_on && plain_entry &&
      r == 0) {
    SCOPED_TRACE("walking a scenario of the test");
    const GuestSnapshot end = take_snapshot();
    // The walk resets the host record on each run, so the test's record is kept here and put back
    // afterwards.
    const HostContractRecord seen = host_double();  // what the test's own run left for it to read
    auto start = [&] {
      host_double_reset();
      restore(entry);
      g_cpu.master_clock = kRunStart;
    };
    // A long call's caller has its bank back when the interpreter's RTL
    // pulls it; the translated return leaves that to the caller.
    auto run = [&] {
      const uint32_t result = enter(variant);
      // entry.cpu.S is S after the pushes, so S + 3 is the bank byte: $01ED + 3 = $01F0, where
      // call_long pushed $C0.
      if (entry.cpu.host_return_valid == 3) g_cpu.PB = g_ram[uint16_t(entry.cpu.S + 3)];
      return result;
    };
    walk(start, run, entry.cpu.S, reference_run(start, run));
    // The test continues from its own run's end state, not the walk's.
    restore(end);
    host_double() = seen;
  }
  // A runaway is not run again.
  if (plain_entry && r != kRanPastBudget)
    expect_entry_flags_unused(variant, entry.cpu, [&] { restore(entry); }, first_store, r);
  s_walking = false;
  return r;
}

// Skips paths already checked; otherwise reruns from the restored entry state with the flags of
// entry_flags::kFlipped inverted in P and the flag bytes rebuilt from P, and expects the same end.
void GameFixture::expect_entry_flags_unused(RecompFunc variant, const CpuState &entry_cpu,
                                            const std::function<void()> &restore_entry, size_t first_store,
                                            uint32_t result) {
  std::vector<uint32_t> written = written_since_start(first_store);
  if (!entry_flags::path_is_new(variant, entry_cpu.P, g_cpu.cycles - entry_cpu.cycles, stores_hash(written))) return;
  const GuestSnapshot end = take_snapshot();
  const entry_flags::RunEnd test_run{result, end.cpu, end.ram, std::move(written)};
  // Moved aside, not copied: a test's record grows with every call it makes.
  HostContractRecord seen = std::exchange(host_double(), HostContractRecord{});
  // runahead_active is carried into the fresh record so the rerun sees the same mode as the test's
  // run.
  host_double().runahead_active = seen.runahead_active;
  restore_entry();
  g_cpu.P ^= entry_flags::kFlipped;
  cpu_flags_from_p(&g_cpu);
  const uint32_t rerun_result = enter(variant);
  entry_flags::expect_same_end(variant, entry_cpu.P, test_run,
                               {rerun_result, g_cpu, {g_ram, sizeof g_ram}, written_since_start()});
  restore(end);
  // End state and record are restored, so the test sees nothing of the rerun.
  host_double() = std::move(seen);
}

void GameFixture::report_block_equivalence(const GameCart &cart, const std::function<void()> &prepare,
                                           const std::function<uint32_t()> &enter, GuestCall kind) {
  // Censuses are paused for the whole report, and over_image_ sends every load, including
  // start_run's, through load_over_image.
  const census_report::Paused censuses_paused;
  over_image_ = true;
  auto start = [&] { start_run(cart, prepare); };
  const ReferenceRun reference = reference_run(start, enter);
  // A yield at each block start in turn; the interpreter runs the image's
  // code from there. The cycles it ends with, less the translated run's,
  // are the sum of what every later block's constant misses, so each
  // block's own miss is the step between two consecutive yields.
  std::vector<std::pair<uint32_t, int64_t>> misses;
  for (uint64_t deadline = kRunStart; !reference.ran_away && deadline <= reference.end_clock;) {
    bool by_deadline = false;
    const uint32_t resume = yield_at(start, enter, deadline, by_deadline);
    if (!resume) break;
    if (by_deadline) block_walks::yielded(resume);
    disarm_deadline();
    g_cpu.PB = uint8_t(resume >> 16);
    interpret(resume, uint16_t(kEntryS - pushed_by(kind)));
    // Each entry holds the interpreted run's end cycles less the reference's: the total miss of
    // every block from this yield on.
    misses.emplace_back(resume, int64_t(g_cpu.cycles - reference.registers.cycles));
    const GuestRegisters end = registers();
    const GuestRegisters &want = reference.registers;
    if (end.A != want.A || end.X != want.X || end.Y != want.Y || end.S != want.S || end.P != want.P ||
        ram_snapshot() != reference.ram) {
      char line[96];
      std::snprintf(line, sizeof line, "resumed at $%06X: the image's code ends in another state", resume);
      own_image::note(line);
    }
    if (!by_deadline) break;
  }
  for (size_t i = 0; i < misses.size(); ++i) {
    // Consecutive differences give each block's own miss: totals 5, 3, 0 give 2, 3 and 0, and the
    // 0 is not noted.
    const int64_t miss = misses[i].second - (i + 1 < misses.size() ? misses[i + 1].second : 0);
    if (miss == 0) continue;
    char line[96];
    std::snprintf(line, sizeof line, "block $%06X: the image takes %+lld cycles on its constant", misses[i].first,
                  static_cast<long long>(miss));
    own_image::note(line);
  }
  over_image_ = false;
  // The plain cart is loaded again; s_loaded was cleared, so it starts from zeros.
  load(cart);
}

void GameFixture::resume_interpreted_matches(uint32_t resume, uint16_t exit_s, const ReferenceRun &reference) {
  SCOPED_TRACE(testing::Message() << "resumed at $" << std::hex << resume);
  // A resume must start with no translated frames left on the recomp stack.
  EXPECT_EQ(g_recomp_stack_top, 0);
  // The deadline is disarmed before interpreting, and PB set to the resume point's bank.
  disarm_deadline();
  g_cpu.PB = uint8_t(resume >> 16);
  run_interpreted(resume, exit_s);
  const GuestRegisters end = registers();
  EXPECT_EQ(end.A, reference.registers.A);
  EXPECT_EQ(end.X, reference.registers.X);
  EXPECT_EQ(end.Y, reference.registers.Y);
  EXPECT_EQ(end.S, reference.registers.S);
  EXPECT_EQ(end.D, reference.registers.D);
  EXPECT_EQ(end.DB, reference.registers.DB);
  EXPECT_EQ(end.PB, reference.registers.PB);
  EXPECT_EQ(end.P, reference.registers.P);
  EXPECT_EQ(end.cycles, reference.registers.cycles);
  // A plain compare first: the walks make thousands of these.
  if (std::memcmp(g_ram, reference.ram.data(), reference.ram.size()) != 0) {
    const auto [end, want] = std::mismatch(g_ram, g_ram + reference.ram.size(), reference.ram.data());
    ADD_FAILURE() << "work RAM differs first at offset $" << std::hex << (end - g_ram) << ": " << int(*end)
                  << " against " << int(*want);
  }
  const std::vector<uint32_t> written = written_since_start();
  // Both lists are sorted and deduplicated, as set_difference requires; an empty side prints 0
  // with a count of 0.
  if (written != reference.written) {
    std::vector<uint32_t> resumed_only, translated_only;
    std::set_difference(written.begin(), written.end(), reference.written.begin(), reference.written.end(),
                        std::back_inserter(resumed_only));
    std::set_difference(reference.written.begin(), reference.written.end(), written.begin(), written.end(),
                        std::back_inserter(translated_only));
    ADD_FAILURE() << "the runs stored to other work-RAM bytes: first stored only by the resumed run $" << std::hex
                  << (resumed_only.empty() ? 0 : resumed_only.front()) << " (" << std::dec << resumed_only.size()
                  << "), only by the translated run $" << std::hex
                  << (translated_only.empty() ? 0 : translated_only.front()) << " (" << std::dec
                  << translated_only.size() << ")";
  }
}

namespace {

// First start of each traced block, in CPU cycles (master clocks differ
// between the two forms by access speeds and refresh); UINT64_MAX until reached.
std::map<uint32_t, uint64_t> s_first_starts;

// Keeps the smallest cycle count seen at the block; an entry not preset to UINT64_MAX would be
// created as 0 and stay 0.
void note_first_start(CpuState *cpu, uint32_t pc24) {
  uint64_t &first = s_first_starts[pc24];
  first = std::min(first, cpu->cycles);
}

}  // namespace

// First runs the routine's guest code in the interpreter alone to find each block's first-start
// cycles, then for each block finds by binary search the earliest deadline whose yield has reached
// them and resumes from there.
void GameFixture::expect_first_block_starts_equivalent(const GameCart &cart, RecompFunc routine, uint8_t bank,
                                                       const std::function<void()> &prepare, GuestCall kind,
                                                       const std::set<uint32_t> &blocks,
                                                       const std::vector<uint32_t> &entries) {
  auto start = [&] { start_run(cart, prepare); };
  auto enter = [&] { return call_guest(routine, bank, kind); };
  const ReferenceRun reference = reference_run(start, enter);
  if (reference.ran_away) return;

  // The guest code alone: the routine entered by an interpreted call, its
  // translated callees excluded from bounces.
  start_run(cart, prepare);
  s_first_starts.clear();
  for (const uint32_t block : blocks) {
    s_first_starts[block] = UINT64_MAX;
    interp_bridge_add_pre_opcode_hook(block, note_first_start);
  }
  // Entries are excluded from bounces, so translated code never runs in place of the listed
  // routines' guest code.
  interp_bridge_set_lle_bounce_exclusions(entries.data(), int(entries.size()));
  g_cpu.S = kEntryS;
  if (kind == GuestCall::kLong) cpu_op_push8(&g_cpu, uint8_t(kCallerSite >> 16));
  // The same return address call_long or call_near would push: site + 3 below the bank for a long
  // call, site + 2 for a near one.
  cpu_op_push16(&g_cpu, uint16_t(kCallerSite + (kind == GuestCall::kLong ? 3 : 2)));
  g_cpu.PB = bank;
  run_interpreted(entries.front(), uint16_t(kEntryS - pushed_by(kind)));
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
  // The interpreted guest code alone must take the translated run's cycles.
  EXPECT_EQ(g_cpu.cycles, reference.registers.cycles) << "the guest code alone";

  // The earliest deadline whose yield has reached the block's cycles names
  // that block start.
  auto yield_cycles = [&](uint64_t deadline) {
    start();
    arm_deadline(deadline);
    enter();
    // A run that ends without yielding counts as UINT64_MAX, past every block, so the search moves
    // below it.
    return g_interp_bridge_lle.lle_unwind_active ? g_cpu.cycles : UINT64_MAX;
  };
  for (const auto &[block, cycles] : s_first_starts) {
    SCOPED_TRACE(testing::Message() << "block $" << std::hex << block);
    // A block the interpreted run never reached ends this test here.
    ASSERT_NE(cycles, UINT64_MAX) << "never reached";
    uint64_t lo = kRunStart, hi = reference.end_clock + 1;
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo) / 2;
      // The deadline's yield cycles are taken to grow with the deadline; lo ends at the smallest
      // deadline in [kRunStart, end_clock + 1] whose yield is at or past the block's cycles.
      if (yield_cycles(mid) >= cycles)
        hi = mid;
      else
        lo = mid + 1;
    }
    // The run at lo is repeated so g_cpu and the unwind fields hold that yield for the checks and
    // the resume.
    EXPECT_EQ(yield_cycles(lo), cycles);
    ASSERT_TRUE(g_interp_bridge_lle.lle_unwind_active);
    EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, block);
    block_walks::yielded(block);
    resume_interpreted_matches(g_interp_bridge_lle.lle_unwind_pc24, uint16_t(kEntryS - pushed_by(kind)), reference);
  }
}
