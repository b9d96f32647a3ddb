// Files the program writes by a name it is given (logs, traces, dumps,
// reports): only a regular file or nothing is written; anything else is
// refused at once and left as it is.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/util.h"
#include "platform/platform.h"
#include "support/special_files.h"
#include "support/temp_path.h"

namespace {

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// fclose runs even when fputs failed, so the file is always closed; the result is true only if
// both worked.
bool write_and_close(std::FILE *file, const char *text) {
  const bool put = std::fputs(text, file) >= 0;
  return std::fclose(file) == 0 && put;
}

TEST(PlatformOutputFile, WhatIsNoRegularFileIsRefusedInTimeAndLeftAsItIs) {
  const TestTempDir temp;
  for (const special_files::NodeCase &node : special_files::kOutputCases) {
    for (const char *mode : {"w", "ab"}) {
      SCOPED_TRACE(std::string(node.name) + " " + mode);
      // Names built from the node kind and mode give each case a fresh path.
      const std::string path = temp.file(std::string("out") + std::to_string(int(node.node)) + mode);
      ASSERT_TRUE(special_files::make(node.node, path, temp.file("nodes")));
      special_files::FifoRelease guard(node.node, path);
      EXPECT_FALSE(platform_output_path_allowed(path.c_str()));
      // errno is cleared so the error checked below comes from this open.
      errno = 0;
      EXPECT_EQ(platform_open_output_file(path.c_str(), mode), nullptr);
      EXPECT_NE(platform_last_error(), 0);
      // The text derived from the platform error must equal the reason listed for that node kind.
      EXPECT_STREQ(FileFailureText(path.c_str(), platform_last_error()), node.reason);
      EXPECT_FALSE(guard.released()) << "the FIFO was opened";
      EXPECT_TRUE(special_files::unchanged(node.node, path));
    }
  }
}

// "w" creates a missing file, "a" through a symlink appends to its target and keeps the link, and
// "wb" empties an existing file before writing.
TEST(PlatformOutputFile, RegularPathsAreWrittenAsTheModeSays) {
  const TestTempDir temp;
  const std::string missing = temp.file("new.csv"), kept = temp.file("kept.log"), link = temp.file("link.log");
  std::ofstream(kept) << "old\n";
  std::filesystem::create_symlink(kept, link);

  ASSERT_TRUE(platform_output_path_allowed(missing.c_str()));
  std::FILE *created = platform_open_output_file(missing.c_str(), "w");
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(write_and_close(created, "made"));
  EXPECT_EQ(read_text(missing), "made");

  std::FILE *appended = platform_open_output_file(link.c_str(), "a");
  ASSERT_NE(appended, nullptr);
  EXPECT_TRUE(write_and_close(appended, "more\n"));
  EXPECT_EQ(read_text(kept), "old\nmore\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));

  std::FILE *emptied = platform_open_output_file(kept.c_str(), "wb");
  ASSERT_NE(emptied, nullptr);
  EXPECT_TRUE(write_and_close(emptied, "new"));
  EXPECT_EQ(read_text(kept), "new");
}

TEST(PlatformOutputFile, AMissingFolderOrAReadModeIsRefusedWithTheSystemsReason) {
  const TestTempDir temp;
  const std::string in_missing = temp.file("missing/out.log");
  EXPECT_EQ(platform_open_output_file(in_missing.c_str(), "w"), nullptr);
  // A missing folder fails with the system's own message for that error.
  EXPECT_STREQ(FileFailureText(in_missing.c_str(), platform_last_error()), "No such file or directory");
  // A read mode is refused and creates nothing.
  EXPECT_EQ(platform_open_output_file(temp.file("out.log").c_str(), "r"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(temp.file("out.log")));
}

}  // namespace
