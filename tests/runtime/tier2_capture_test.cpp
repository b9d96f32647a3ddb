// The coverage capture: its on/off decision, the journal's one line per first
// event of a record, the checkpoint as one JSON document, the work-RAM routine
// fingerprints and a failed replace that keeps the previous export.
#include "runtime/tier2_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/bridge_fixture.h"
#include "runtime/interp_tier.h"
#include "support/output_capture.h"
#include "support/temp_path.h"

namespace {

// Every environment variable that bears on the capture's decision and paths, LOCALAPPDATA
// included; SetUp, TearDown and each case of the on/off table unset all of them, so a value left
// by another test or by the shell running the tests cannot change an outcome.
const char *const kCoverageVars[] = {"TARVIX_TIER2_CAPTURE", "TARVIX_TIER2",        "TARVIX_TIER2_JOURNAL",
                                     "TARVIX_TIER2_MANIFEST", "TARVIX_COVERAGE_DIR", "LOCALAPPDATA"};

// Each test gets a fresh temporary directory and a reset capture, with TARVIX_COVERAGE_DIR
// pointing at a coverage folder inside that directory.
class Tier2Capture : public ::testing::Test {
 protected:
  // Declared before dir_ on purpose: members are built in declaration order, and dir_'s
  // initializer calls temp_.file, so swapping the two would use temp_ before it exists.
  TestTempDir temp_;
  // Not there yet: the capture creates it.
  std::string dir_ = temp_.file("coverage");

  // The order is clear, reset, then set: the reset runs with none of the variables present, and
  // TARVIX_COVERAGE_DIR is the only one a test starts with.
  void SetUp() override {
    for (const char *name : kCoverageVars) unsetenv(name);
    tier2_capture_reset();
    setenv("TARVIX_COVERAGE_DIR", dir_.c_str(), 1);
  }
  // The reset runs inside a stderr capture so whatever it prints while closing the capture stays
  // out of the test log; the variables are cleared afterwards.
  void TearDown() override {
    testing::internal::CaptureStderr();
    tier2_capture_reset();
    testing::internal::GetCapturedStderr();
    for (const char *name : kCoverageVars) unsetenv(name);
  }

  // On through the configuration, with an identity.
  static void turn_on() {
    testing::internal::CaptureStderr();
    tier2_capture_configure(0, 1, -1);
    tier2_capture_set_identity("ab12", "main", "cd34", "lorom");
    tier2_capture_manifest_path("Test Title");
    testing::internal::GetCapturedStderr();
  }

  // Flushes first so that buffered journal lines reach the file. Each line is parsed as its own
  // JSON document, and a journal that cannot be opened yields an empty vector.
  static std::vector<nlohmann::json> journal_lines() {
    tier2_capture_flush();
    std::ifstream in(tier2_capture_journal_path("Test Title"));
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
};

// Precedence table. For example, "TARVIX_TIER2_CAPTURE before TARVIX_TIER2" ends off, because
// "off" in the first variable beats "yes" in the second. In "command line wins", a launch value of
// 0 beats both the configuration's 1 and the environment's "on". A config or launch value of -1
// means not given.
TEST_F(Tier2Capture, OnOffDecisionAndItsSource) {
  struct Case {
    const char *what;
    int default_enabled;
    int config;
    const char *capture, *tier2, *journal;
    int launch;
    bool on;
    const char *source;
  } cases[] = {
      {"nothing set", 0, -1, nullptr, nullptr, nullptr, -1, false, "default"},
      {"title default", 1, -1, nullptr, nullptr, nullptr, -1, true, "default"},
      {"configuration off beats the default", 1, 0, nullptr, nullptr, nullptr, -1, false, "config"},
      {"TARVIX_TIER2 TRUE", 0, 0, nullptr, "TRUE", nullptr, -1, true, "environment"},
      {"TARVIX_TIER2_CAPTURE before TARVIX_TIER2", 0, -1, "off", "yes", nullptr, -1, false, "environment"},
      {"invalid value ignored", 0, 1, "enabled", nullptr, nullptr, -1, true, "config"},
      {"journal variable turns it on", 0, -1, nullptr, nullptr, "/dev/null", -1, true, "journal environment"},
      {"journal 0 does not", 0, -1, nullptr, nullptr, "0", -1, false, "default"},
      {"command line wins", 0, 1, "on", nullptr, nullptr, 0, false, "launch"},
  };
  // Each case resets the capture and unsets every variable first, so no setting carries over from
  // an earlier case.
  for (const Case &c : cases) {
    tier2_capture_reset();
    for (const char *name : kCoverageVars) unsetenv(name);
    if (c.capture) setenv("TARVIX_TIER2_CAPTURE", c.capture, 1);
    if (c.tier2) setenv("TARVIX_TIER2", c.tier2, 1);
    if (c.journal) setenv("TARVIX_TIER2_JOURNAL", c.journal, 1);
    testing::internal::CaptureStderr();
    tier2_capture_set_default_enabled(c.default_enabled);
    tier2_capture_configure(0, c.config, c.launch);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tier2_capture_enabled(), c.on) << c.what;
    EXPECT_STREQ(tier2_capture_setting_source(), c.source) << c.what;
    // Only this case checks stderr: "enabled" is not a boolean word, so the decision falls through
    // to the configuration's 1 and a warning names the rejected text.
    if (std::string(c.what) == "invalid value ignored") {
      EXPECT_NE(err.find("[coverage] invalid boolean 'enabled'; override ignored\n"), std::string::npos) << err;
    }
  }
}

TEST_F(Tier2Capture, JournalWritesOneLinePerFirstEventOfARecord) {
  turn_on();
  // Flags 0x03 show as entry_mx "M1X1", while 0x01 in the next test shows "M0X1"; bit 0 maps to X
  // and bit 1 to M.
  const uint8_t flags = 0x03;
  // With -1 as the last argument, the row's fallback_reason reads "exact_entry_unavailable".
  tier2_discover(0xC08000, 0xC09000, flags, kTier2KindIndirectDispatch, -1);  // first pending
  tier2_discover(0xC08000, 0xC09000, flags, kTier2KindIndirectDispatch, -1);
  tier2_record(0xC08000, 0xC09000, flags, kTier2KindIndirectDispatch, kTier2OutcomeBail);  // first bail
  tier2_record(0xC08000, 0xC09000, flags, kTier2KindIndirectDispatch, kTier2OutcomeBail);
  tier2_record(0xC08000, 0xC09000, flags, kTier2KindIndirectDispatch, kTier2OutcomeCompleted);  // first completion
  tier2_record(0xC08000, 0xC09000, flags, kTier2KindIndirectDispatch, kTier2OutcomeObserved);   // first observed
  tier2_record(0xC08000, 0xC09000, flags, kTier2KindIndirectDispatch, kTier2OutcomeYielded);    // first yielded
  tier2_record(0xC08000, 0xC09000, flags, kTier2KindIndirectDispatch, kTier2OutcomeYielded);
  tier2_record(0xC08000, 0xC09000, flags, kTier2KindIndirectDispatch, kTier2OutcomeCompleted);

  const std::vector<nlohmann::json> lines = journal_lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0]["schema"], "tarvix tier2 discovery v2");
  EXPECT_EQ(lines[0]["identity"]["rom_sha256"], "ab12");
  EXPECT_EQ(lines[0]["identity"]["mapper"], "lorom");
  EXPECT_EQ(lines[0]["rom_title"], "Test Title");
  const nlohmann::json &first = lines[0]["row"];
  EXPECT_EQ(first["site_pc24"], "0xC08000");
  EXPECT_EQ(first["target_pc24"], "0xC09000");
  EXPECT_EQ(first["entry_mx"], "M1X1");
  EXPECT_EQ(first["emulation"], 0);
  EXPECT_EQ(first["site_kind"], "indirect_dispatch");
  EXPECT_EQ(first["fallback_reason"], "exact_entry_unavailable");
  EXPECT_EQ(first["pending_hits"], 1);
  EXPECT_EQ(lines[1]["row"]["bail_hits"], 1);
  EXPECT_EQ(lines[1]["row"]["pending_hits"], 1) << "a bail takes back one pending hit";
  EXPECT_EQ(lines[2]["row"]["completed_hits"], 1);
  EXPECT_EQ(lines[3]["row"]["observed_hits"], 1);
  EXPECT_EQ(lines[4]["row"]["yielded_hits"], 1);
  // Sequence numbers strictly increase from one journal line to the next.
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_GT(lines[i]["row"]["sequence"], lines[i - 1]["row"]["sequence"]);
}

// Worked costs: two instructions at 0xC09000 with 4 and 6 as the last argument sum to guest_cycles
// 10 over interpreted_instructions 2. The cost's second argument, 3, prints as "M1X1", the same
// mapping as the flags. The discovery keeps its own M0X1 from flags 0x01.
TEST_F(Tier2Capture, CheckpointIsOneJsonDocumentEndingWithTheCompletionMarker) {
  turn_on();
  tier2_discover(0xC08000, 0xC09000, 0x01, kTier2KindIndirectGoto, -1);
  tier2_record(0xC08000, 0xC09000, 0x01, kTier2KindIndirectGoto, kTier2OutcomeCompleted);
  tier2_capture_instruction(0xC09000, 3, 0, 4);
  tier2_capture_instruction(0xC09000, 3, 0, 6);
  tier2_note_tier_hit();
  const std::string path = tier2_capture_manifest_path("Test Title");
  ASSERT_FALSE(path.empty());
  // rfind with position 0 is a starts-with test: the space in "Test Title" becomes an underscore
  // in both the folder name and the file name prefix under dir_.
  EXPECT_EQ(path.rfind(dir_ + "/Test_Title/Test_Title_", 0), 0u) << path;
  ASSERT_TRUE(Tier2CoverageWriteManifest(path.c_str(), "Test Title"));

  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(text.size(), 2u);
  // The final 28 characters are "checkpoint_complete":true}, then a newline, counting 21 for the
  // quoted key, 6 for :true}, and 1 for the newline. The marker must be the document's last key,
  // with no whitespace before the newline.
  EXPECT_EQ(text.substr(text.size() - 28), "\"checkpoint_complete\":true}\n");
  const nlohmann::json doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["schema"], "tarvix tier2 coverage v2");
  EXPECT_EQ(doc["total_tier_hits"], 1);
  EXPECT_EQ(doc["distinct_sites"], 1);
  ASSERT_EQ(doc["discoveries"].size(), 1u);
  EXPECT_EQ(doc["discoveries"][0]["site_kind"], "indirect_goto");
  EXPECT_EQ(doc["discoveries"][0]["entry_mx"], "M0X1");
  ASSERT_EQ(doc["costs"].size(), 1u);
  EXPECT_EQ(doc["costs"][0]["processor"], "snes_cpu");
  EXPECT_EQ(doc["costs"][0]["entry_mx"], "M1X1");
  EXPECT_EQ(doc["costs"][0]["interpreted_instructions"], 2);
  EXPECT_EQ(doc["costs"][0]["guest_cycles"], 10);
  EXPECT_EQ(doc["checkpoint_complete"], true);
  // A successful write leaves no file with ".tmp" in its name beside the checkpoint.
  for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << "no temporary file is left: " << entry.path();
  }
}

// The other writers and the counters' reader: a dump of the checkpoint to an
// open file, a checkpoint of the costs alone, one journal line appended to a
// file of the caller's; nothing is written while the capture is off.
TEST_F(Tier2Capture, DumpCostCheckpointAppendedDiscoveryAndStats) {
  // Rewinds and then closes the file, so each tmpfile passed in can be read back only once.
  auto read_back = [](std::FILE *file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
    std::fclose(file);
    return text;
  };
  turn_on();
  tier2_discover(0xC08000, 0xC09000, 0x01, kTier2KindIndirectGoto, -1);
  tier2_record(0xC08000, 0xC09000, 0x01, kTier2KindIndirectGoto, kTier2OutcomeCompleted);
  tier2_discover(0xC08010, 0xC0A000, 0x03, kTier2KindCallGap, 0);
  tier2_capture_instruction(0xC09000, 3, 0, 4);
  tier2_note_tier_hit();

  // Two distinct sites (the goto and the call gap) but one tier hit. No RAM routine is counted,
  // because both targets lie in bank C0 rather than work RAM.
  const Tier2Stats stats = interp_tier2_stats();
  EXPECT_EQ(stats.tier_hits, 1u);
  EXPECT_EQ(stats.distinct_sites, 2u);
  EXPECT_EQ(stats.overflowed_tuples + stats.journal_write_failures + stats.ram_routines_overflow +
                stats.dropped_cost_samples,
            0u);
  EXPECT_EQ(stats.ram_routines, 0);

  std::FILE *dump = std::tmpfile();
  ASSERT_TRUE(Tier2CoverageDumpJson(dump, "Test Title"));
  const nlohmann::json doc = nlohmann::json::parse(read_back(dump));
  EXPECT_EQ(doc["schema"], "tarvix tier2 coverage v2");
  EXPECT_EQ(doc["discoveries"].size(), 2u);
  EXPECT_EQ(doc["costs"].size(), 1u);
  EXPECT_EQ(doc["checkpoint_complete"], true);

  const std::string path = dir_ + "/costs.json";
  // The costs-only checkpoint gets a higher sequence than the dump before it and carries no
  // discoveries array.
  ASSERT_TRUE(tier2_capture_write_cost_checkpoint(path.c_str(), "Test Title"));
  std::ifstream in(path);
  const nlohmann::json costs = nlohmann::json::parse(in);
  EXPECT_EQ(costs["schema"], "tarvix tier2 coverage v2");
  EXPECT_GT(costs["sequence"], doc["sequence"]);
  EXPECT_FALSE(costs.contains("discoveries"));
  EXPECT_EQ(costs["dropped_cost_samples"], 0);
  ASSERT_EQ(costs["costs"].size(), 1u);
  EXPECT_EQ(costs["costs"][0]["target_pc24"], "0xC09000");
  EXPECT_EQ(costs["checkpoint_complete"], true);

  std::FILE *lines = std::tmpfile();
  // g_tier2_cov[1] is the call gap, discovered second, and it is appended first, so rows follow
  // the order of the calls rather than the order of the records. A null file is refused with
  // false.
  ASSERT_TRUE(tier2_capture_append_discovery(lines, g_tier2_cov[1]));
  ASSERT_TRUE(tier2_capture_append_discovery(lines, g_tier2_cov[0]));
  std::istringstream text(read_back(lines));
  std::vector<nlohmann::json> rows;
  for (std::string line; std::getline(text, line);) rows.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["schema"], "tarvix tier2 discovery v2");
  EXPECT_EQ(rows[0]["row"]["site_kind"], "call_gap");
  EXPECT_EQ(rows[1]["row"]["completed_hits"], 1);
  EXPECT_FALSE(tier2_capture_append_discovery(nullptr, g_tier2_cov[0]));

  testing::internal::CaptureStderr();
  // Turned off through the configuration: the dump returns false and writes nothing, and the cost
  // checkpoint returns false without creating its file.
  tier2_capture_configure(0, 0, -1);
  testing::internal::GetCapturedStderr();
  std::FILE *off = std::tmpfile();
  EXPECT_FALSE(Tier2CoverageDumpJson(off, "Test Title"));
  EXPECT_EQ(read_back(off), "");
  EXPECT_FALSE(tier2_capture_write_cost_checkpoint((dir_ + "/off.json").c_str(), "Test Title"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/off.json"));
}

// The export name is taken by a directory, so the temporary file cannot be moved over it. The
// write returns false, prints exactly one line naming the path, leaves the directory's file
// intact, and removes any "taken.json.tmp" file.
TEST_F(Tier2Capture, FailedReplaceKeepsThePreviousExportAndSaysSo) {
  turn_on();
  // The export's name is taken by a directory holding a file: the move fails.
  const std::string path = dir_ + "/taken.json";
  ASSERT_TRUE(platform_make_directory(path.c_str()));
  std::ofstream(path + "/previous") << "kept";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Tier2CoverageWriteManifest(path.c_str(), "Test Title"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[coverage] checkpoint failed; previous export retained: " + path + "\n");
  std::ifstream kept(path + "/previous");
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "kept");
  for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().rfind("taken.json.tmp", 0), std::string::npos)
        << "the temporary file is removed";
  }
}

// A manifest variable without ".json" is used as the manifest path unchanged, and the journal path
// is that name plus ".jsonl"; the title "T" appears in neither.
TEST_F(Tier2Capture, ManifestNameWithoutJsonGetsJsonlAppendedForItsJournal) {
  setenv("TARVIX_TIER2_MANIFEST", (dir_ + "/ckpt").c_str(), 1);
  turn_on();
  EXPECT_EQ(std::string(tier2_capture_manifest_path("T")), dir_ + "/ckpt");
  EXPECT_EQ(std::string(tier2_capture_journal_path("T")), dir_ + "/ckpt.jsonl");
}

// g_ram[0x2000] is what address 0x7E2000 reads. The first note takes the routine's bytes, and by
// the 64th hit they are unchanged. After the rewrite, notes up to hits == 256 compare nothing; the
// next note compares again and sets nondeterministic.
TEST_F(Tier2Capture, RamRoutineRewrittenAfterItsSixtyFourthHitIsRecheckedAtHit256) {
  turn_on();
  g_ram[0x2000] = 0xEA;
  ram_routine_note(0x7E2000, 0xC08000, 3);
  for (int i = 1; i < 64; ++i) ram_routine_note(0x7E2000, 0xC08000, 3);
  ASSERT_EQ(g_ram_routine_count, 1);
  EXPECT_EQ(g_ram_routines[0].hits, 64u);
  g_ram[0x2000] = 0x60;  // rewritten
  while (g_ram_routines[0].hits < 256) ram_routine_note(0x7E2000, 0xC08000, 3);
  EXPECT_EQ(g_ram_routines[0].nondeterministic, 0) << "hits 64 to 255 are not rechecked";
  ram_routine_note(0x7E2000, 0xC08000, 3);
  EXPECT_EQ(g_ram_routines[0].nondeterministic, 1);
  // 0xC02000 lies outside work RAM, so no second routine is added.
  ram_routine_note(0xC02000, 0xC08000, 3);
  EXPECT_EQ(g_ram_routine_count, 1) << "only work-RAM routines are noted";
}

class Tier2CaptureOfRuns : public BridgeFixture {};

// Uses BridgeFixture rather than Tier2Capture, so the directory, the configuration and the final
// cleanup are handled here. Recording a work-RAM target fingerprints the byte at 7E:4000 while
// leaving the open bus value and the cartridge's bus address as they were.
TEST_F(Tier2CaptureOfRuns, TierRunIsRecordedAndReadsWorkRamWithoutTheBus) {
  const TestTempDir temp;
  const std::string dir = temp.file("tier2_runs");
  setenv("TARVIX_COVERAGE_DIR", dir.c_str(), 1);
  StderrCapture err;
  tier2_capture_configure(0, 1, -1);
  g_ram[0x4000] = 0x60;  // RTS at $7E:4000
  g_cpu.S = 0x01FD;
  g_cpu.open_bus = 0x77;
  // The bus address is saved so that the fingerprint can be shown not to move it.
  cart_note_cpu_bus(snes->cart, 0x12, 0x3456);
  const uint32_t bus_address = snes->cart->cpuBusAddress;
  // Recorded straight after the run, as a tier entry does; the fingerprint
  // must not disturb what the guest can see.
  tier2_record(0xC08000, 0x7E4000, 3, kTier2KindIndirectDispatch, kTier2OutcomeObserved);
  EXPECT_EQ(g_cpu.open_bus, 0x77);
  EXPECT_EQ(snes->cart->cpuBusAddress, bus_address);
  ASSERT_EQ(g_ram_routine_count, 1);
  EXPECT_EQ(g_ram_routines[0].bytes[0], 0x60);

  // Running the RTS at 7E:4000 from site 0xC08100 returns 0 and adds a second record that counts
  // as one completion with nothing left pending.
  EXPECT_EQ(interp_tier_run_call(&g_cpu, 0x7E4000, 0xC08100), 0u);
  err.take();
  ASSERT_EQ(g_tier2_cov_count, 2u);
  const Tier2CovRecord &r = g_tier2_cov[1];
  EXPECT_EQ(r.site, 0xC08100u);
  EXPECT_EQ(r.target, 0x7E4000u);
  EXPECT_EQ(r.completed_hits, 1u);
  EXPECT_EQ(r.pending_hits, 0u);
  // Teardown by hand, since this fixture does not do it: the variable is removed and the reset's
  // output swallowed.
  unsetenv("TARVIX_COVERAGE_DIR");
  testing::internal::CaptureStderr();
  tier2_capture_reset();
  testing::internal::GetCapturedStderr();
}

}  // namespace
