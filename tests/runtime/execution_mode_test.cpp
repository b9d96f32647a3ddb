// The execution-mode policy: how the two switches and the build default
// resolve, its exact lines, the cached decision, registrations and fallbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/execution_mode.h"

namespace {

class ExecutionModeTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // Unsets both switches and resets the cached decision before and after each test, so no test
  // sees a mode or switch left by another.
  static void clear() {
    unsetenv("TARVIX_EXECUTION_MODE");
    unsetenv("TARVIX_FORCE_FLOOR");
    tarvix_execution_mode_reset();
  }
  // A null value unsets the variable, so a case can mean the switch is absent.
  static void set(const char *name, const char *value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
};

// Printed after the policy line whenever nothing is registered, so every resolution case ends with
// it.
const std::string kNoReplacements =
    "[execution_mode] no optimized replacements are registered in this build — every policy runs the faithful floor.\n";

TEST_F(ExecutionModeTest, ResolutionFromTheSwitchesAndItsLines) {
  // The cases show several rules. HLE resolves to on and lle to off, and letter case is ignored.
  // An unknown value such as 'verif' is reported, then the build default is used, and an empty
  // value counts as unset. A floor switch of 1 forces off over the mode switch, while 0 has no
  // effect.
  const struct {
    const char *mode_switch;
    const char *floor_switch;
    uint32_t build_default;
    uint32_t mode;
    std::string lines;
  } cases[] = {
      {nullptr, nullptr, kExecutionAuto, kExecutionAuto,
       "[execution_mode] policy=auto (default auto, from build default) — optimized=allowed publishes=optimized "
       "registered=0\n"},
      {"HLE", nullptr, kExecutionOff, kExecutionOn,
       "[execution_mode] policy=on (default off, from TARVIX_EXECUTION_MODE) — optimized=allowed "
       "publishes=optimized registered=0\n"},
      {"Verify", nullptr, kExecutionOff, kExecutionVerify,
       "[execution_mode] policy=verify (default off, from TARVIX_EXECUTION_MODE) — optimized=allowed "
       "publishes=floor registered=0\n"},
      {"lle", nullptr, kExecutionOn, kExecutionOff,
       "[execution_mode] policy=off (default on, from TARVIX_EXECUTION_MODE) — optimized=blocked publishes=floor "
       "registered=0\n"},
      {"verif", nullptr, kExecutionForce, kExecutionForce,
       "[execution_mode] ignoring TARVIX_EXECUTION_MODE='verif' (expected off|on|force|verify|auto)\n"
       "[execution_mode] policy=force (default force, from build default) — optimized=allowed publishes=optimized "
       "registered=0\n"},
      {"", "0", kExecutionOn, kExecutionOn,
       "[execution_mode] policy=on (default on, from build default) — optimized=allowed publishes=optimized "
       "registered=0\n"},
      {"force", "1", kExecutionOn, kExecutionOff,
       "[execution_mode] policy=off (default on, from TARVIX_FORCE_FLOOR) — optimized=blocked publishes=floor "
       "registered=0\n"},
      {nullptr, nullptr, 9, 9,
       "[execution_mode] policy=off (default off, from build default) — optimized=allowed publishes=optimized "
       "registered=0\n"},
  };
  // Resetting the cached decision per case is what lets each case resolve afresh instead of
  // getting the first case's mode.
  for (const auto &c : cases) {
    clear();
    set("TARVIX_EXECUTION_MODE", c.mode_switch);
    set("TARVIX_FORCE_FLOOR", c.floor_switch);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(tarvix_execution_mode(c.build_default), c.mode);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.lines + kNoReplacements)
        << (c.mode_switch ? c.mode_switch : "(unset)");
  }
}

TEST_F(ExecutionModeTest, ModeQueries) {
  const struct {
    uint32_t mode;
    const char *name;
    bool allowed, floor, failure;
  } cases[] = {{0, "off", false, true, false},  {1, "on", true, false, false},    {2, "force", true, false, true},
               {3, "verify", true, true, false}, {4, "auto", true, false, false}, {5, "off", true, false, false}};
  // Only force treats a fallback as a failure, and only off and verify publish the floor; code 5
  // is named off, yet allowed, unlike code 0.
  for (const auto &c : cases) {
    EXPECT_STREQ(tarvix_execution_mode_name(c.mode), c.name);
    EXPECT_EQ(tarvix_execution_optimized_allowed(c.mode), c.allowed) << c.mode;
    EXPECT_EQ(tarvix_execution_publishes_floor(c.mode), c.floor) << c.mode;
    EXPECT_EQ(tarvix_execution_fallback_is_failure(c.mode), c.failure) << c.mode;
  }
}

TEST_F(ExecutionModeTest, DecisionIsCachedAndListsAtMostThirtyTwoReplacements) {
  // Static, so the c_str pointers passed in stay valid for the rest of the run, not just this
  // test.
  static std::string names[33];
  ::testing::internal::CaptureStderr();
  // Null and empty names are neither counted nor announced, so the 33 real names give a count of
  // 33.
  tarvix_execution_register_optimization(nullptr);
  tarvix_execution_register_optimization("");
  for (int i = 0; i < 33; ++i) {
    names[i] = "opt" + std::to_string(i);
    tarvix_execution_register_optimization(names[i].c_str());
  }
  std::string out = ::testing::internal::GetCapturedStderr();
  const std::string last = "[execution_mode] registered optimization: opt32\n";
  EXPECT_EQ(out.rfind(last), out.size() - last.size());  // every registration is announced, null and empty none
  EXPECT_EQ(tarvix_execution_optimization_count(), 33u);
  EXPECT_EQ(out.find("optimization: \n"), std::string::npos);

  ::testing::internal::CaptureStderr();
  // The policy line lists only the first 32 names, optimization[0] to [31], though 33 are counted.
  EXPECT_EQ(tarvix_execution_mode(kExecutionOn), kExecutionOn);
  out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("registered=33\n[execution_mode]   optimization[0]=opt0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[execution_mode]   optimization[31]=opt31\n"), std::string::npos);
  EXPECT_EQ(out.find("opt32"), std::string::npos);

  set("TARVIX_EXECUTION_MODE", "off");
  ::testing::internal::CaptureStderr();
  // The decision is cached by the call above, so the changed switch and build default have no
  // effect and nothing is printed.
  EXPECT_EQ(tarvix_execution_mode(kExecutionAuto), kExecutionOn);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ExecutionModeTest, FallbacksPrintTheFirstEightAndEvery256th) {
  ::testing::internal::CaptureStderr();
  // The 256th call passes null and is printed as (unnamed); only totals 1 to 8 and multiples of
  // 256 print, so 512 calls give ten lines.
  for (int i = 0; i < 512; ++i) tarvix_execution_note_fallback(i == 255 ? nullptr : "blit");
  const std::string out = ::testing::internal::GetCapturedStderr();
  std::string expected;
  for (int total : {1, 2, 3, 4, 5, 6, 7, 8})
    expected += "[execution_mode] FALLBACK to floor: blit (total " + std::to_string(total) + ")\n";
  expected += "[execution_mode] FALLBACK to floor: (unnamed) (total 256)\n";
  expected += "[execution_mode] FALLBACK to floor: blit (total 512)\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(tarvix_execution_fallback_count(), 512u);
}

}  // namespace
