// The host's environment lookup and the relaunch's command-line quoting.
#include "host/host_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/host_relaunch.h"

namespace {

struct EnvCase {
  const char *tarvix;  // TARVIX_OSD_FPS, null = unset
  const char *vask;    // VASK_OSD_FPS
  const char *prefix;
  const char *expected;  // null = no value
};

TEST(HostGetenvTest, PrefixRules) {
  const EnvCase cases[] = {
      {"1", nullptr, "VASK", "1"},
      {"", "1", "VASK", "1"},  // an empty value beside a set game-id value
      {nullptr, "2", "VASK", "2"},
      {"3", "4", "VASK", "3"},  // the framework prefix first
      {nullptr, "5", "", nullptr},  // no game id: only TARVIX_
      {nullptr, "5", nullptr, nullptr},
      {nullptr, "", "VASK", nullptr},
      {"", "", "VASK", nullptr},
      {nullptr, nullptr, "VASK", nullptr},
  };
  for (const EnvCase &c : cases) {
    c.tarvix ? setenv("TARVIX_OSD_FPS", c.tarvix, 1) : unsetenv("TARVIX_OSD_FPS");
    c.vask ? setenv("VASK_OSD_FPS", c.vask, 1) : unsetenv("VASK_OSD_FPS");
    host_env_set_prefix(c.prefix);
    const char *value = HostGetenv("OSD_FPS");
    if (c.expected) {
      ASSERT_NE(value, nullptr) << (c.tarvix ? c.tarvix : "-") << " " << (c.vask ? c.vask : "-");
      EXPECT_STREQ(value, c.expected);
    } else {
      EXPECT_EQ(value, nullptr) << (c.tarvix ? c.tarvix : "-") << " " << (c.vask ? c.vask : "-");
    }
  }
  unsetenv("TARVIX_OSD_FPS");
  unsetenv("VASK_OSD_FPS");
  host_env_set_prefix(nullptr);
}

TEST(HostGetenvTest, VariableNamesAreCutTo95Characters) {
  const std::string name(100, 'N');
  const std::string cut = ("TARVIX_" + name).substr(0, 95);
  setenv(cut.c_str(), "cut", 1);
  const char *value = HostGetenv(name.c_str());
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "cut");
  unsetenv(cut.c_str());
  EXPECT_EQ(HostGetenv(nullptr), nullptr);
}

TEST(AppendQuotedTest, QuotesEachArgumentSoItReadsBackTheSame) {
  struct Case {
    const char *line, *argument, *expected;
  };
  const Case cases[] = {
      {"", "abc", "\"abc\""},
      {"x", "abc", "x \"abc\""},               // a blank between arguments
      {"", "a\"b", "\"a\\\"b\""},              // a quote gets a backslash
      {"", "a\\", "\"a\\\\\""},                // a trailing backslash is doubled
      {"", "a\\\\", "\"a\\\\\\\\\""},          // so is a trailing run
      {"", "a\\\"b", "\"a\\\\\\\"b\""},        // n backslashes before a quote: 2n + 1
      {"", "a\\b", "\"a\\b\""},                // backslashes elsewhere are copied
      {"", "C:\\Program Files\\x", "\"C:\\Program Files\\x\""},
      {"", "", "\"\""},
  };
  for (const Case &c : cases) {
    char line[kRelaunchCommandLineSize];
    std::snprintf(line, sizeof line, "%s", c.line);
    EXPECT_TRUE(AppendQuoted(line, sizeof line, c.argument)) << c.argument;
    EXPECT_STREQ(line, c.expected) << c.argument;
  }
}

TEST(AppendQuotedTest, LineHoldsAtMost8191CharactersAndFailsUnchanged) {
  char line[kRelaunchCommandLineSize];
  // 8186 + blank + "ab" quoted = 8191: fits.
  std::string text(8186, 'x');
  std::snprintf(line, sizeof line, "%s", text.c_str());
  EXPECT_TRUE(AppendQuoted(line, sizeof line, "ab"));
  EXPECT_EQ(std::string(line).size(), 8191u);
  // One more character does not, and leaves the line as it was.
  text.push_back('x');
  std::snprintf(line, sizeof line, "%s", text.c_str());
  EXPECT_FALSE(AppendQuoted(line, sizeof line, "ab"));
  EXPECT_EQ(std::string(line), text);
  EXPECT_FALSE(AppendQuoted(line, sizeof line, nullptr));
}

}  // namespace
