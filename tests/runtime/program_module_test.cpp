// Dispatch table lookup by address and register widths, the FastROM mirror
// rule, the dispatch operations and their interpreter fallbacks, the work-RAM
// routine guard and the program-module registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/program_module.h"
#include "base/sha256.h"
#include "support/interp_tier_double.h"
#include "support/test_program_module.h"
#include "tests/console/snes_fixture.h"

namespace {

// Every table in this file puts this routine in the fourth variant slot, the one the M1X1 widths
// select; its result 7 is never checked.
uint32_t counting_routine(CpuState *) { return 7; }

// The interpreter-tier double and the test program's routine log are reset before and after each
// test, so every count and call list below starts empty.
class ProgramModuleTest : public SnesFixture {
 protected:
  void SetUp() override {
    SnesFixture::SetUp();
    interp_tier_double_reset();
    test_program_reset();
  }

  void TearDown() override {
    test_program_reset();
    interp_tier_double_reset();
    SnesFixture::TearDown();
  }

  // The variant index is m * 2 + x, so widths 1, 0 look at variant 2 and widths 1, 1 at variant 3.
  static void set_widths(uint8_t m, uint8_t x) {
    g_cpu.m = m;
    g_cpu.x = x;
  }

  static std::vector<std::string> log_names() {
    std::vector<std::string> names;
    for (const TestRoutineEntry &e : test_routine_log()) names.emplace_back(e.name);
    return names;
  }

  // Splits on newlines without keeping a trailing empty piece: "a\nb\n" gives {"a", "b"}, as end
  // finds 1, then 3, and start reaches the size.
  static std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      out.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  }

  // Only the low 16 bits of the entry address index g_ram, which places the recorded bytes where
  // the guard compares them.
  void put_guarded_routine() {
    std::memcpy(&g_ram[kTestEntryGuardedRam & 0xFFFF], kTestGuardedRamBytes, sizeof kTestGuardedRamBytes);
  }
};

TEST_F(ProgramModuleTest, VariantComesFromLiveWidths) {
  struct Case {
    uint8_t m, x;
    const char *routine;
  };
  // Each width pair must select its own routine out of the four, and the entry flags 3 reach the
  // routine unchanged as its hrv.
  const Case cases[] = {{0, 0, "t_C01000_M0X0"}, {0, 1, "t_C01000_M0X1"}, {1, 0, "t_C01000_M1X0"}, {1, 1, "t_C01000_M1X1"}};
  for (const Case &c : cases) {
    test_program_reset();
    set_widths(c.m, c.x);
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, kTestEntryAllVariants), 1);
    EXPECT_EQ(cpu_dispatch_pc_paired(&g_cpu, kTestEntryAllVariants, 3), 0u);
    ASSERT_EQ(test_routine_log().size(), 1u);
    EXPECT_STREQ(test_routine_log()[0].name, c.routine);
    EXPECT_EQ(test_routine_log()[0].hrv, 3);
  }

  // Only M1X1 exists: M1X0 looks at variant 2 and finds nothing.
  set_widths(1, 0);
  // With x = 0 the live variant is 2, and this entry has only variant 3, so it counts as missing.
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, kTestEntryM1X1Only), 0);
  EXPECT_STREQ(cpu_dispatch_entry_reason(kTestEntryM1X1Only, 2), "missing_exact_variant");
  EXPECT_STREQ(cpu_dispatch_entry_reason(kTestEntryM1X1Only, 3), "compiled_entry_available_check_policy");
  // 4 | 3 is 7, and the reason matches that of 3, so the bit worth 4 is dropped before the variant
  // is picked.
  EXPECT_STREQ(cpu_dispatch_entry_reason(kTestEntryM1X1Only, 4 | 3), "compiled_entry_available_check_policy")
      << "the emulation bit of the entry flags is not part of the variant";
  EXPECT_STREQ(cpu_dispatch_entry_reason(kTestEntryNoVariant, 3), "missing_exact_variant");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0xC05000, 3), "missing_entry");
  test_program_reset();
  // A result of 5 would show if the routine had run; a missing variant instead returns 0 and logs
  // nothing.
  g_test_routine_result = 5;
  EXPECT_EQ(cpu_dispatch_pc_paired(&g_cpu, kTestEntryM1X1Only, 2), 0u);
  EXPECT_TRUE(test_routine_log().empty()) << "nothing runs for a missing variant";
}

TEST_F(ProgramModuleTest, BisectionFindsEveryEntryOfLargeTablesAndNothingBetween) {
  // Odd and even counts, one and two entries and larger tables all go through the same search; the
  // entries sit 4 apart, so address + 1 always falls between two of them.
  for (uint32_t count : {1u, 2u, 398u, 399u}) {
    std::vector<DispatchEntry> table(count);
    for (uint32_t i = 0; i < count; ++i) table[i] = {0xC00000 + i * 4, {nullptr, nullptr, nullptr, counting_routine}, 0};
    cpu_select_program(table.data(), count, nullptr, 0);
    set_widths(1, 1);
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(cpu_dispatch_has_entry(&g_cpu, 0xC00000 + i * 4), 1) << count << " " << i;
      ASSERT_EQ(cpu_dispatch_has_entry(&g_cpu, 0xC00000 + i * 4 + 1), 0) << count << " " << i;
    }
    // $BF:FFFF lies below the first entry, $C0:0000.
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0xBFFFFF), 0);
  }
  // The interpreted program has no dispatch entries, so even the built-in entries report
  // missing_entry.
  cpu_select_interpreted_program();
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, kTestEntryM1X1Only), 0) << "nothing is translated";
  EXPECT_STREQ(cpu_dispatch_entry_reason(kTestEntryAllVariants, 3), "missing_entry");
  cpu_select_program(nullptr, 0, nullptr, 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, kTestEntryM1X1Only), 1) << "null restores the built-in table";
}

// A mirror-bank table: $00:8000 and $00:C000 translated, $80:C000 known but
// untranslated, $00:1000 below the ROM half, $40:8000 in a bank with bit 6.
const DispatchEntry kMirrorTable[] = {
    {0x001000, {nullptr, nullptr, nullptr, counting_routine}, 0},
    {0x008000, {nullptr, nullptr, nullptr, counting_routine}, 3},
    {0x00C000, {nullptr, nullptr, nullptr, counting_routine}, 0},
    {0x408000, {nullptr, nullptr, nullptr, counting_routine}, 0},
    {0x80C000, {nullptr, nullptr, nullptr, nullptr}, 0},
};

TEST_F(ProgramModuleTest, MirrorBankStandsInOnlyWhereBothBanksShowTheSameRomByte) {
  // Each case depends only on which cartridge is loaded, since the table and the widths stay
  // fixed.
  cpu_select_program(kMirrorTable, std::size(kMirrorTable), nullptr, 0);
  set_widths(1, 1);
  struct Case {
    const char *cartridge;
    uint32_t target;
    int expected;
  };
  const Case cases[] = {
      {"none", 0x808000, 1},         {"none", 0x80C000, 1},      {"lorom", 0x808000, 1},
      {"lorom", 0x80C000, 1},        {"lorom", 0x801000, 0},     {"lorom", 0xC08000, 0},
      {"empty", 0x808000, 0},        {"hirom", 0x808000, 1},
  };
  for (const Case &c : cases) {
    const std::string which = c.cartridge;
    // With no console at all there is no ROM to compare, and the bank-$80 addresses still find
    // their bank-$00 entries; with a cartridge, $80:1000 below the ROM half, $C0:8000 and an empty
    // cartridge all miss.
    g_snes = which == "none" ? nullptr : snes;
    if (which == "lorom") load_cart(kCartLorom, patterned_image(0x40000), 0);
    if (which == "hirom") load_cart(kCartHirom, patterned_image(0x40000), 0);
    if (which == "empty") cart_load(snes->cart, kCartUnknown, nullptr, 0, 0);
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, c.target), c.expected) << c.cartridge << " " << std::hex << c.target;
  }

  // Inline-argument bytes follow the same rule, ignoring variants.
  g_snes = snes;
  load_cart(kCartLorom, patterned_image(0x40000), 0);
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x808000), 3);
  cart_load(snes->cart, kCartUnknown, nullptr, 0, 0);
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x808000), 0);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x808000, 3), "missing_entry") << "a failed identity test is a missing entry";
}

TEST_F(ProgramModuleTest, ReturnDispatchEntersTheRoutineHandsItToTheInterpreterOrReturnsPlainly) {
  load_cart(kCartLorom, patterned_image(0x40000), 0);
  // Each path is recognised by its result: the routine returns 0x66, the interpreter double
  // returns 0x55, and a plain return gives 0.
  enum class Path { kRoutine, kInterpreter, kPlainReturn };
  struct Case {
    uint8_t m, x;
    uint32_t target;
    Path path;
    const char *routine;  // for kRoutine
  };
  const Case cases[] = {
      {1, 1, kTestEntryAllVariants, Path::kRoutine, "t_C01000_M1X1"},
      {0, 1, kTestEntryAllVariants, Path::kRoutine, "t_C01000_M0X1"},
      {1, 1, 0x808000, Path::kRoutine, "t_008000_M1X1"},         // mirror of $00:8000, entered in bank $80
      {0, 0, kTestEntryM1X1Only, Path::kInterpreter, nullptr},    // entry without the variant, mirror lacks it too
      {1, 1, kTestEntryBankNoVariant, Path::kInterpreter, nullptr},  // entry without any variant
      // No entry point at all: a return point inside the caller, which goes on
      // as after a plain return.
      {1, 1, 0xC05000, Path::kPlainReturn, nullptr},  // not mirrorable
      {1, 1, 0x809000, Path::kPlainReturn, nullptr},  // no mirror entry either
  };
  for (const Case &c : cases) {
    test_program_reset();
    interp_tier_double_reset();
    interp_tier_double().results.push_back(0x55);
    g_test_routine_result = 0x66;
    set_widths(c.m, c.x);
    g_cpu.S = 0x01E0;
    g_cpu.PB = 0x12;
    // hrv starts at 3 so that both the routine path and the interpreter path can be seen clearing
    // it to 0.
    g_cpu.host_return_valid = 3;
    uint64_t hits0, misses0, hits1, misses1;
    cpu_dispatch_found_totals(&hits0, &misses0);

    // The arguments are the target, the S to use once the return is popped (0x01E3), and the call
    // site passed on to the interpreter.
    const uint32_t result = cpu_dispatch_pc_from(&g_cpu, c.target, 0x01E3, 0xC0ABCD);

    cpu_dispatch_found_totals(&hits1, &misses1);
    SCOPED_TRACE(testing::Message() << std::hex << c.target << " m=" << int(c.m) << " x=" << int(c.x));
    // PB is set to the target's bank on every path, including the plain return.
    EXPECT_EQ(g_cpu.PB, c.target >> 16);
    switch (c.path) {
      case Path::kRoutine:
        EXPECT_EQ(result, 0x66u);
        EXPECT_EQ(g_cpu.host_return_valid, 0);
        EXPECT_EQ(g_cpu.S, 0x01E0) << "S is the routine's to move";
        ASSERT_EQ(test_routine_log().size(), 1u);
        EXPECT_STREQ(test_routine_log()[0].name, c.routine);
        EXPECT_EQ(test_routine_log()[0].pb, c.target >> 16);
        EXPECT_TRUE(interp_tier_double().calls.empty());
        EXPECT_EQ(hits1 - hits0, 1u);
        break;
      case Path::kInterpreter: {
        EXPECT_EQ(result, 0x55u);
        EXPECT_EQ(g_cpu.host_return_valid, 0);
        EXPECT_EQ(g_cpu.S, 0x01E0) << "S is the interpreter's to move";
        EXPECT_TRUE(test_routine_log().empty());
        ASSERT_EQ(interp_tier_double().calls.size(), 1u);
        const InterpTierCall &call = interp_tier_double().calls[0];
        EXPECT_EQ(call.entry, InterpTierEntry::DispatchPoppedReturn);
        EXPECT_EQ(call.target, c.target);
        EXPECT_EQ(call.site, 0xC0ABCDu);
        EXPECT_EQ(call.s, 0x01E3);
        EXPECT_EQ(call.cpu_hrv, 0);
        EXPECT_EQ(misses1 - misses0, 1u);
        break;
      }
      case Path::kPlainReturn:
        EXPECT_EQ(result, 0u);
        // The plain return takes the popped S itself, while the other paths leave S at 0x01E0 for
        // whoever runs next.
        EXPECT_EQ(g_cpu.S, 0x01E3);
        EXPECT_TRUE(test_routine_log().empty());
        EXPECT_TRUE(interp_tier_double().calls.empty()) << "the caller runs its own return point";
        EXPECT_EQ(misses1 - misses0, 1u);
        break;
    }
  }

  interp_tier_double_reset();
  // Without a site argument the interpreter is told 0xFFFFFF as the site.
  cpu_dispatch_pc(&g_cpu, kTestEntryBankNoVariant, 0x01F0);
  ASSERT_EQ(interp_tier_double().calls.size(), 1u);
  EXPECT_EQ(interp_tier_double().calls[0].site, 0xFFFFFFu);
}

TEST_F(ProgramModuleTest, CallDispatchPushesTheReturnAndFallsBackToTheInterpreter) {
  set_widths(1, 1);
  g_cpu.S = 0x01FF;
  g_test_routine_result = 9;
  // The pushed return is the site plus 2: 0xC01234 gives 0x1236, high byte at $01FF and low at
  // $01FE, S drops to 0x01FD, and the routine is entered with hrv 2.
  EXPECT_EQ(cpu_dispatch_call_pc(&g_cpu, kTestEntryAllVariants, 0xC01234), 9u);
  EXPECT_EQ(g_ram[0x01FF], 0x12);
  EXPECT_EQ(g_ram[0x01FE], 0x36);
  EXPECT_EQ(g_cpu.S, 0x01FD);
  ASSERT_EQ(test_routine_log().size(), 1u);
  EXPECT_EQ(test_routine_log()[0].hrv, 2);
  EXPECT_EQ(test_routine_log()[0].s, 0x01FD);

  // The return address wraps within its 16 bits.
  interp_tier_double().results.push_back(4);
  // 0xFFFE plus 2 wraps to 0x0000, so two zero bytes are pushed; no entry exists at $C0:FFFE, so
  // the interpreter double's RunCall takes it and returns the queued 4.
  EXPECT_EQ(cpu_dispatch_call_pc(&g_cpu, 0xC0FFFE, 0xC0FFFE), 4u);
  EXPECT_EQ(g_ram[0x01FD], 0x00);
  EXPECT_EQ(g_ram[0x01FC], 0x00);
  EXPECT_EQ(g_cpu.S, 0x01FB);
  ASSERT_EQ(interp_tier_double().calls.size(), 1u);
  EXPECT_EQ(interp_tier_double().calls[0].entry, InterpTierEntry::RunCall);
  EXPECT_EQ(interp_tier_double().calls[0].target, 0xC0FFFEu);
  EXPECT_EQ(interp_tier_double().calls[0].site, 0xC0FFFEu);

  // Pushed by the caller already: the routine gets the caller's hrv, or the
  // interpreter gets the frame.
  test_program_reset();
  interp_tier_double_reset();
  uint32_t return_pc = 0;
  // The caller has pushed already, so S stays 0x01FB, and the given hrv of 3 and the return-PC
  // pointer are passed on unchanged.
  cpu_dispatch_call_pc_pushed(&g_cpu, kTestEntryAllVariants, 0xC00010, 3, &return_pc);
  ASSERT_EQ(test_routine_log().size(), 1u);
  EXPECT_EQ(test_routine_log()[0].hrv, 3);
  EXPECT_EQ(g_cpu.S, 0x01FB) << "nothing pushed";
  cpu_dispatch_call_pc_pushed(&g_cpu, kTestEntryBankNoVariant, 0xC00010, 3, &return_pc);
  ASSERT_EQ(interp_tier_double().calls.size(), 1u);
  EXPECT_EQ(interp_tier_double().calls[0].entry, InterpTierEntry::RunCallFrame);
  EXPECT_EQ(interp_tier_double().calls[0].hrv, 3);
  EXPECT_EQ(interp_tier_double().calls[0].out_return_pc, &return_pc);
}

TEST_F(ProgramModuleTest, RamGuardRefusesChangedOrUnrecordedRoutinesWithRateLimitedReports) {
  set_widths(1, 1);
  put_guarded_routine();
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, kTestEntryGuardedRam), 1);
  // The last byte of the recorded routine is left on the open bus, which shows the bytes were read
  // through the bus.
  EXPECT_EQ(g_cpu.open_bus, kTestGuardedRamBytes[sizeof kTestGuardedRamBytes - 1]) << "the guard reads through the bus";
  EXPECT_STREQ(cpu_dispatch_entry_reason(kTestEntryGuardedRam, 3), "compiled_entry_available_check_policy");
  EXPECT_STREQ(cpu_dispatch_entry_reason(kTestEntryGuardedRam, 1), "missing_exact_variant");

  // Byte 1, the immediate operand, is changed, and the same change is made to a copy so the
  // expected report can hash it.
  g_ram[(kTestEntryGuardedRam & 0xFFFF) + 1] = 0x02;  // LDA #2: no longer the translated code
  uint8_t changed[sizeof kTestGuardedRamBytes];
  std::memcpy(changed, kTestGuardedRamBytes, sizeof changed);
  changed[1] = 0x02;
  // Open bus is cleared first, so a probe that read through the bus would change it.
  g_cpu.open_bus = 0x00;
  EXPECT_STREQ(cpu_dispatch_entry_reason(kTestEntryGuardedRam, 3), "ram_guard_mismatch");
  EXPECT_EQ(g_cpu.open_bus, 0x00) << "the probe reads work RAM without bus effects";

  testing::internal::CaptureStderr();
  // Nine refusals produce reports only at counts 1, 2, 4 and 8; each report shows the recorded
  // hash, the live hash and the count.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, kTestEntryGuardedRam), 0);
  const std::vector<std::string> reports = lines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(reports.size(), 4u) << "reports at 1, 2, 4 and 8 refusals";
  char expected[200];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(expected, sizeof expected,
                  "[ram-guard] $7E2000 live WRAM bytes no longer match the recompiled snapshot (expected FNV %08X, "
                  "got %08X); running interpreter floor [x%d]",
                  test_fnv1a(kTestGuardedRamBytes, sizeof kTestGuardedRamBytes), test_fnv1a(changed, sizeof changed),
                  1 << i);
    EXPECT_EQ(reports[i], expected);
  }

  // A refused routine at a return address runs in the interpreter.
  cpu_dispatch_pc_from(&g_cpu, kTestEntryGuardedRam, 0x01F0, 0x7E1000);
  ASSERT_EQ(interp_tier_double().calls.size(), 1u);
  EXPECT_EQ(interp_tier_double().calls[0].entry, InterpTierEntry::DispatchPoppedReturn);
  EXPECT_TRUE(test_routine_log().empty());

  // A work-RAM entry with no guard record is refused outright, and its first refusal is reported
  // once with [x1].
  EXPECT_STREQ(cpu_dispatch_entry_reason(kTestEntryUnguardedRam, 3), "ram_guard_missing");
  testing::internal::CaptureStderr();
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, kTestEntryUnguardedRam), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ram-guard] $7E3000 has an AOT body but no guard record; refusing to bounce, running interpreter floor "
            "[x1]\n");

  // Routines outside work RAM never ask the guard.
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, kTestEntryAllVariants), 1);
}

TEST_F(ProgramModuleTest, RegistryRefusesBadDuplicateAndSeventeenthModules) {
  // The whole life of the process-wide registry, which never shrinks.
  ASSERT_EQ(snes_program_module_count(), 1u);
  EXPECT_EQ(snes_program_module_at(0), &g_test_main_module);
  EXPECT_EQ(snes_program_module_find("main"), &g_test_main_module);

  const ProgramModule no_id{};
  ProgramModule empty_id{};
  empty_id.id = "";
  ProgramModule second_main{};
  second_main.id = "main";
  testing::internal::CaptureStderr();
  // A null module, a null id and an empty id are all reported as having no id, and a second "main"
  // is refused as a duplicate; none of them changes the count.
  EXPECT_EQ(snes_program_module_register(nullptr), 0);
  EXPECT_EQ(snes_program_module_register(&no_id), 0);
  EXPECT_EQ(snes_program_module_register(&empty_id), 0);
  EXPECT_EQ(snes_program_module_register(&second_main), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[program-module] refusing a module with no id\n"
            "[program-module] refusing a module with no id\n"
            "[program-module] refusing a module with no id\n"
            "[program-module] duplicate module id 'main' -- two generated trees claim the same identity; the second "
            "is ignored\n");
  EXPECT_EQ(snes_program_module_count(), 1u);

  static const DispatchEntry kVariantTable[] = {{0xC40000, {nullptr, nullptr, nullptr, counting_routine}, 0}};
  static ProgramModule modules[16];
  static char ids[16][8];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(ids[i], sizeof ids[i], "mod%d", i);
    modules[i] = ProgramModule{};
    modules[i].id = ids[i];
    modules[i].dispatch = kVariantTable;
    modules[i].dispatch_count = 1;
  }
  // Fifteen more modules fill the 16 slots, and the sixteenth, mod15, is dropped with a report
  // naming it.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(snes_program_module_register(&modules[i]), 1) << i;
  EXPECT_EQ(snes_program_module_count(), 16u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_program_module_register(&modules[15]), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[program-module] registry full (16); module 'mod15' dropped\n");
  EXPECT_EQ(snes_program_module_count(), 16u);
  // Indexes 0 to 15 are valid and slot 15 holds mod14; 16 and -1 return null, and find needs an
  // exact id match.
  EXPECT_EQ(snes_program_module_at(15), &modules[14]);
  EXPECT_EQ(snes_program_module_at(16), nullptr);
  EXPECT_EQ(snes_program_module_at(-1), nullptr);
  EXPECT_EQ(snes_program_module_find("mod3"), &modules[3]);
  EXPECT_EQ(snes_program_module_find("mod15"), nullptr);
  EXPECT_EQ(snes_program_module_find("mod"), nullptr);
  EXPECT_EQ(snes_program_module_find(nullptr), nullptr);

  // Selecting a module switches the lookup tables; null goes back.
  set_widths(1, 1);
  // No module is active by default, and the built-in table is used; selecting one makes its table
  // the only one searched, and null returns to the built-in table.
  EXPECT_EQ(snes_program_module_active(), nullptr);
  snes_program_module_select(&modules[3]);
  EXPECT_EQ(snes_program_module_active(), &modules[3]);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0xC40000), 1);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, kTestEntryAllVariants), 0);
  snes_program_module_select(nullptr);
  EXPECT_EQ(snes_program_module_active(), nullptr);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0xC40000), 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, kTestEntryAllVariants), 1);
}

TEST_F(ProgramModuleTest, ModuleMatchesAnImageBySizeAndDigest) {
  std::vector<uint8_t> image(0x8000);
  // The byte pattern i * 7 is truncated to 8 bits, so the image is not all zero.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  ProgramModule module{};
  module.id = "variant";
  sha256_compute(image.data(), image.size(), module.rom_sha256);

  // A rom_size of 0 skips the size check, yet the shortened image still fails because its digest
  // differs.
  EXPECT_EQ(snes_program_module_rom_matches(&module, image.data(), image.size()), 1) << "size 0 accepts any size";
  module.rom_size = 0x8000;
  EXPECT_EQ(snes_program_module_rom_matches(&module, image.data(), image.size()), 1);
  module.rom_size = 0x10000;
  EXPECT_EQ(snes_program_module_rom_matches(&module, image.data(), image.size()), 0);
  module.rom_size = 0;
  EXPECT_EQ(snes_program_module_rom_matches(&module, image.data(), image.size() - 1), 0);
  // A null module, null data or zero length is a mismatch, and a single flipped bit changes the
  // digest.
  EXPECT_EQ(snes_program_module_rom_matches(nullptr, image.data(), image.size()), 0);
  EXPECT_EQ(snes_program_module_rom_matches(&module, nullptr, image.size()), 0);
  EXPECT_EQ(snes_program_module_rom_matches(&module, image.data(), 0), 0);
  image[0x1234] ^= 1;
  EXPECT_EQ(snes_program_module_rom_matches(&module, image.data(), image.size()), 0);
}

TEST_F(ProgramModuleTest, RomMappingMatchesOnlyTheMappedImageBytes) {
  load_cart(kCartLorom, patterned_image(0x40000), 0);
  // The arguments are a bus address, an image offset and a length: in LoROM $80:8000 maps to
  // offset 0 and $01:8000 to offset $8000.
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x808000, 0x0000, 4), 1);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x018000, 0x8000, 1), 1);
  // The four bytes from $00:FFFE cross into $01:0000, which is not the byte that follows offset
  // $7FFF in the image.
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x00FFFE, 0x7FFE, 4), 0) << "$01:0000 is not the next image byte";
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x808000, 0x0001, 4), 0);
  // Lengths of 0 and 5 are refused even at a matching address.
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x808000, 0x0000, 0), 0);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x808000, 0x0000, 5), 0);
  // Four bytes from offset $3FFFE would run past the $40000-byte image, while four from $3FFFC end
  // exactly at its end.
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x87FFFE, 0x3FFFE, 4), 0) << "past the end of the image";
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x87FFFC, 0x3FFFC, 4), 1);
  // Without a console there is no cartridge to compare against, so nothing matches.
  g_snes = nullptr;
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x808000, 0x0000, 4), 0) << "no cartridge";
}

TEST_F(ProgramModuleTest, DiagnosticsReportADisabledDispatchLog) {
  EXPECT_EQ(cpu_dispatch_log_count(), 0);
  EXPECT_EQ(cpu_dispatch_log_at(0), nullptr);
  char buffer[256] = {};
  // The zero-filled buffer keeps the written text terminated so STREQ can compare it, and the JSON
  // line reports the log as disabled, with no events.
  FILE *out = fmemopen(buffer, sizeof buffer, "w");
  ASSERT_NE(out, nullptr);
  CpuDispatchLogDumpJson(out);
  std::fclose(out);
  EXPECT_STREQ(buffer, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}

}  // namespace
