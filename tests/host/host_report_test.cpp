// The host report: JSON escaping, the breadcrumb ring and its echo, the
// environment keys, the crash copy, UTC stamps and the crash drill.
#include "host/host_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "host/host_fixture.h"
#include "platform/platform.h"
#include "host/report_writer.h"
#include "support/host_contract_double.h"

namespace {

// The scripted clock that SetUp installs as the tick source; tests move it forward by hand, and
// breadcrumb times count from the first breadcrumb, so starting at 5000 still stamps that one 0.
uint64_t s_now_ms = 0;
uint64_t scripted_ms() { return s_now_ms; }

class HostReportTest : public host_test::HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    host_report_reset();
    host_double_reset();
    s_now_ms = 5000;
    // Installed only after the resets, so every breadcrumb a test adds is stamped by the scripted
    // clock.
    platform_set_tick_ms_source(scripted_ms);
  }
  void TearDown() override {
    // The real clock is put back before the base TearDown resets the modules.
    platform_set_tick_ms_source(nullptr);
    host_report_reset();
    // The drill tests set this with setenv rather than through ScopedEnv, so it is cleared here or
    // it would stay set for later tests.
    unsetenv("TARVIX_CRASH_TEST");
    HostFilesTest::TearDown();
  }

  // The environment keys as one JSON object.
  nlohmann::json dumped() {
    ReportWriter w;
    EXPECT_TRUE(report_writer_create(&w, "env.json"));
    // The dump writes only the report's keys, so the braces and a closing "end" key are added
    // around it to make the file one JSON object.
    report_put(&w, "{\n");
    host_report_dump_json(&w, false);
    report_put(&w, "  \"end\": 0\n}\n");
    EXPECT_TRUE(report_writer_finish(&w));
    const std::string text = host_test::read_file(root_ / "env.json");
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    // Parsing without exceptions gives a discarded value on bad text, leaving the accept check
    // above to report it.
    return nlohmann::json::parse(text, nullptr, false);
  }
};

TEST(JsonEscapeTest, EscapesCutsAndAlwaysGivesValidJson) {
  struct Case {
    const char *text;
    size_t size;
    const char *expected;
  };
  const Case cases[] = {
      {"plain text", 128, "plain text"},
      {"a\"b\\c", 128, "a\\\"b\\\\c"},
      {"\n\r\t", 128, "\\n\\r\\t"},
      {"\x01\x1f\x7f", 128, "\\u0001\\u001f\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae", 128, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae"},  // well-formed UTF-8
      {"\xff", 128, "\\u00ff"},
      {"\xc3(", 128, "\\u00c3("},                         // a lead byte without its continuation
      {"\xc0\xaf", 128, "\\u00c0\\u00af"},                // overlong form
      {"\xed\xa0\x80", 128, "\\u00ed\\u00a0\\u0080"},     // a surrogate
      {"\xf4\x90\x80\x80", 128, "\\u00f4\\u0090\\u0080\\u0080"},  // past U+10FFFF
      {"abcdefghij", 10, "abcd"},                         // stops within 6 bytes of the end
      {"ab\"", 9, "ab\\\""},
      {"ab\"", 8, "ab"},                                  // never half an escape
      {"\xe2\x82\xac\xe2\x82\xac", 9, "\xe2\x82\xac"},    // never half a character
      {"", 128, ""},
      {"x", 1, ""},
  };
  for (const Case &c : cases) {
    // 128 is the largest size in the table, so no case can write past this buffer.
    char out[128];
    JsonEscape(out, c.size, c.text);
    EXPECT_STREQ(out, c.expected) << c.text;
    // Wrapping the output in quotes checks it as a JSON string, including the cut cases.
    std::string quoted(1, '"');
    quoted.append(out).push_back('"');
    EXPECT_TRUE(nlohmann::json::accept(quoted)) << c.text;
  }
}

TEST(ReportUtcTextTest, CivilDatesOfKnownInstants) {
  struct Case {
    int64_t seconds;
    const char *iso, *compact;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z", "19700101_000000"},
      {951782400, "2000-02-29T00:00:00Z", "20000229_000000"},
      {1700000000, "2023-11-14T22:13:20Z", "20231114_221320"},
      {4102444799, "2099-12-31T23:59:59Z", "20991231_235959"},
  };
  for (const Case &c : cases) {
    char out[32];
    // The flag picks the ISO form when true and the compact file-name form when false.
    ReportUtcTextAt(out, c.seconds, true);
    EXPECT_STREQ(out, c.iso);
    ReportUtcTextAt(out, c.seconds, false);
    EXPECT_STREQ(out, c.compact);
  }
}

TEST_F(HostReportTest, EchoShowsSecondsSinceTheFirstBreadcrumb) {
  testing::internal::CaptureStderr();
  host_report_add_breadcrumb("first");
  // 1500 ms after the first breadcrumb, so its echo reads +1.500s and its ring entry 1500.
  s_now_ms += 1500;
  host_report_add_breadcrumb("second");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[host +0.000s] first\n[host +1.500s] second\n");
  EXPECT_EQ(g_bc_ring[0].t_ms, 0u);
  EXPECT_EQ(g_bc_ring[1].t_ms, 1500u);
}

TEST_F(HostReportTest, LongMessageIsCutIn191Characters) {
  const std::string long_text(300, 'x');
  testing::internal::CaptureStderr();
  host_report_add_breadcrumb(long_text.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[host +0.000s] " + std::string(191, 'x') + "\n");
  EXPECT_EQ(std::string(g_bc_ring[0].msg), std::string(191, 'x'));
}

// 200 breadcrumbs and the fatal line make 201 writes into a ring of 160, so the oldest kept is
// write 41: events 0 to 158 are steps 41 to 199, each stamped 10 ms per step after step 0, and
// event 159 is the fatal line.
TEST_F(HostReportTest, RingKeepsTheLast160OldestFirstWithTheFatalMessage) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 200; ++i) {
    s_now_ms += 10;
    host_report_add_breadcrumb(("step " + std::to_string(i) + " \"q\" \\ \n \xfe").c_str());
  }
  host_report_fatal("it broke: \"here\"");
  // Only discards the echo, which is not checked here.
  testing::internal::GetCapturedStderr();
  const nlohmann::json env = dumped();
  const nlohmann::json &crumbs = env["breadcrumbs"];
  EXPECT_EQ(crumbs["write_idx"], 201);
  ASSERT_EQ(crumbs["events"].size(), 160u);
  for (int i = 0; i < 159; ++i) {
    EXPECT_EQ(crumbs["events"][i]["msg"], "step " + std::to_string(41 + i) + " \"q\" \\ \n \u00fe");
    EXPECT_EQ(crumbs["events"][i]["t_ms"], 10 * (41 + i));
  }
  EXPECT_EQ(crumbs["events"][159]["msg"], "FATAL: it broke: \"here\"");
  EXPECT_EQ(env["fatal"], "it broke: \"here\"");
  EXPECT_TRUE(host_report_has_fatal());
  EXPECT_EQ(env["build"]["game"], "unknown");
  EXPECT_EQ(env["build"]["version"], "dev");
  EXPECT_EQ(env["os"]["platform"], "linux");
  EXPECT_TRUE(env["build"]["pe_timestamp"].is_number_unsigned());
  EXPECT_GT(env["build"]["pe_timestamp"], 0);
  const std::string version = env["os"]["version"];
  EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
  EXPECT_NE(version, "0.0.0") << "the kernel release's numbers";
  PlatformSystemInfo system;
  platform_system_info(&system);
  // Machines other than these two skip the architecture check.
  const uint32_t arch = std::string(system.machine) == "x86_64" ? 9 : std::string(system.machine) == "aarch64" ? 12 : 0;
  if (arch) {
    EXPECT_EQ(env["os"]["arch"], arch);
  }
  EXPECT_GT(env["os"]["cpus"], 0);
  EXPECT_GT(env["os"]["ram_total_mb"], 0);
  EXPECT_FALSE(env["modules"].empty());
}

// 2000 breadcrumbs from each of two threads: the write index must count all 4000 and every slot
// must hold one whole message, never a mix of the two.
TEST_F(HostReportTest, BreadcrumbsFromTwoThreadsAreAllCounted) {
  platform_set_tick_ms_source(nullptr);  // the scripted clock is not shared between threads
  testing::internal::CaptureStderr();
  auto add = [](const char *who) {
    for (int i = 0; i < 2000; ++i) host_report_add_breadcrumb(who);
  };
  std::thread audio(add, "audio thread");
  add("main thread");
  audio.join();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_bc_write_idx, 4000u);
  for (const Breadcrumb &crumb : g_bc_ring) {
    const std::string message = crumb.msg;
    EXPECT_TRUE(message == "audio thread" || message == "main thread") << message;
  }
}

TEST_F(HostReportTest, NoFatalKeyWithoutAFatalError) {
  testing::internal::CaptureStderr();
  host_report_init("Orlandine", "1.0");
  testing::internal::GetCapturedStderr();
  const nlohmann::json env = dumped();
  EXPECT_FALSE(env.contains("fatal"));
  EXPECT_EQ(env["build"]["game"], "Orlandine");
  // Init records the game and version as the first breadcrumb.
  EXPECT_EQ(env["breadcrumbs"]["events"][0]["msg"], "host_report: Orlandine 1.0");
}

TEST_F(HostReportTest, CrashCopyDuplicatesTheReportUnderATimeStampedName) {
  {
    std::ofstream out(root_ / "report.json", std::ios::binary);
    out << std::string(10000, 'r');
  }
  host_report_set_output_directory("");  // ignored: keeps "."
  const char *copy = host_report_preserve_crash_copy("report.json");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy).rfind("./crash_report_", 0), 0u) << copy;
  // Only the length is compared, since the stamp in the name comes from the real UTC time.
  EXPECT_EQ(std::string(copy).size(), std::string("./crash_report_20261214_170000.json").size());
  EXPECT_EQ(host_test::read_file(copy), std::string(10000, 'r'));
  // A missing source yields null and no copy file, as the count below confirms.
  EXPECT_EQ(host_report_preserve_crash_copy("missing.json"), nullptr);
  EXPECT_EQ(files_starting("crash_report_").size(), 1u) << "the failed copy's name is given up";
}

TEST_F(HostReportTest, CrashDrillDiesOnThe120thIteration) {
  setenv("TARVIX_CRASH_TEST", "die", 1);
  testing::internal::CaptureStderr();
  // The first 119 ticks neither fire nor add a breadcrumb, which is why the firing message lands
  // in slot 0.
  for (int i = 0; i < 119; ++i) host_report_crash_test_tick();
  EXPECT_THROW(
      {
        try {
          // Under the test double, Die throws HostDieCalled carrying the fatal text instead of
          // ending the process.
          host_report_crash_test_tick();
        } catch (const HostDieCalled &e) {
          EXPECT_STREQ(e.what(), "TARVIX_CRASH_TEST=die drill");
          throw;
        }
      },
      HostDieCalled);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(g_bc_ring[0].msg), "TARVIX_CRASH_TEST firing (mode=die)");
}

TEST_F(HostReportTest, CrashDrillSetEmptyNeverFires) {
  setenv("TARVIX_CRASH_TEST", "", 1);
  // A set but empty value disables the drill: after 500 ticks nothing has been written to the
  // ring.
  for (int i = 0; i < 500; ++i) host_report_crash_test_tick();
  EXPECT_EQ(g_bc_write_idx, 0u);
}

}  // namespace
