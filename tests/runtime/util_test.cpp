/*
 * Checks the runtime's utility helpers: whole-file reading, text scanners that cut a writable
 * buffer in place and advance a caller's cursor, case-folding comparisons, boolean parsing, path
 * rewriting, owned-string replacement and the growable byte array. Strings and buffers the helpers
 * hand back are released with free through Owned. The scanners differ in how they end: some set
 * the cursor to null after the last token, while NextPossiblyQuotedString leaves it on the
 * terminating NUL.
 */
#include "runtime/util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/crc32.h"
#include "support/host_contract_double.h"

namespace {

// Lets unique_ptr release with std::free the memory that ReadWholeFile and
// ReplaceFilenameWithNewPath return.
struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// A writable copy of text for the in-place scanners.
std::vector<char> buffer_of(const char *text) { return std::vector<char>(text, text + std::strlen(text) + 1); }

// Files sit in gtest's temporary directory with a "util_test_" prefix so they do not collide with
// other tests' files.
std::filesystem::path temp_path(const char *name) {
  return std::filesystem::path(testing::TempDir()) / (std::string("util_test_") + name);
}

}  // namespace

// ---- ReadWholeFile --------------------------------------------------------

TEST(ReadWholeFile, ReturnsContentWithTrailingNulAndLength) {
  // The explicit length 8 keeps the embedded NUL and the 0xFF byte; built from the literal alone,
  // the string would stop at "bin".
  const std::string content("bin\0ary\xFF", 8);
  const auto path = temp_path("content.bin");
  std::ofstream(path, std::ios::binary) << content;

  size_t length = 0;
  Owned<uint8_t> data(ReadWholeFile(path.c_str(), &length));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, content.size());
  EXPECT_EQ(0, std::memcmp(data.get(), content.data(), content.size()));
  // The buffer holds length + 1 bytes, with a 0 after the content.
  EXPECT_EQ(data.get()[length], 0);
  EXPECT_NE(Owned<uint8_t>(ReadWholeFile(path.c_str(), nullptr)), nullptr);

  // Truncated to zero bytes. Length is preset to 99 to show that it is overwritten with 0, and the
  // result is still a non-null buffer holding just the 0.
  std::ofstream(path, std::ios::binary | std::ios::trunc);
  length = 99;
  Owned<uint8_t> empty(ReadWholeFile(path.c_str(), &length));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(empty.get()[0], 0);
  std::filesystem::remove(path);
}

// Failure returns null and leaves *length untouched, so the preset 7 survives both the missing
// file and the directory.
TEST(ReadWholeFile, RefusesMissingFilesAndDirectories) {
  size_t length = 7;
  EXPECT_EQ(ReadWholeFile(temp_path("does_not_exist").c_str(), &length), nullptr);
  // A directory opens on POSIX but has no byte size to read.
  const auto dir = temp_path("a_directory");
  std::filesystem::create_directories(dir);
  EXPECT_EQ(ReadWholeFile(dir.c_str(), &length), nullptr);
  EXPECT_EQ(length, 7u);
  std::filesystem::remove(dir);
}

// ---- Text scanners --------------------------------------------------------

TEST(NextLineStripComments, StripsCommentsBlanksAndCarriageReturns) {
  // "key=value   # note\r\n" yields "key=value", with the comment, the blanks before it and the CR
  // all dropped. A whole-line comment gives "" rather than being skipped. The last line has no
  // newline, so after it the cursor becomes null and a further call returns null.
  auto text = buffer_of("key=value   # note\r\n# whole line\n\t last \t\r");
  char *cursor = text.data();
  EXPECT_STREQ(NextLineStripComments(&cursor), "key=value");
  EXPECT_STREQ(cursor, "# whole line\n\t last \t\r");
  EXPECT_STREQ(NextLineStripComments(&cursor), "");
  EXPECT_STREQ(NextLineStripComments(&cursor), "last");
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(NextLineStripComments(&cursor), nullptr);
}

// A trailing newline produces one more empty line before the cursor goes null.
TEST(NextLineStripComments, TextEndingInNewlineHasAnEmptyFinalLine) {
  auto text = buffer_of("a\n");
  char *cursor = text.data();
  EXPECT_STREQ(NextLineStripComments(&cursor), "a");
  EXPECT_STREQ(NextLineStripComments(&cursor), "");
  EXPECT_EQ(cursor, nullptr);
}

// Blanks after a delimiter are skipped but blanks before one are kept: " \tb ," gives "b ".
TEST(NextDelim, CutsTokensAndEndsWithNullCursor) {
  auto text = buffer_of("a, \tb ,c");
  char *cursor = text.data();
  EXPECT_STREQ(NextDelim(&cursor, ','), "a");
  EXPECT_STREQ(NextDelim(&cursor, ','), "b ");
  EXPECT_STREQ(NextDelim(&cursor, ','), "c");
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(NextDelim(&cursor, ','), nullptr);
}

// The quotes are removed and blanks after the token are skipped. At the end the cursor stays on
// the NUL instead of becoming null, and further calls return "".
TEST(NextPossiblyQuotedString, QuotedTokenKeepsItsSpaces) {
  auto text = buffer_of("  \"a b\" second");
  char *cursor = text.data();
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "a b");
  EXPECT_STREQ(cursor, "second");
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "second");
  EXPECT_EQ(*cursor, 0);
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "");
  EXPECT_EQ(*cursor, 0);
}

// With no closing quote, the token runs to the end and the cursor stops on the buffer's final NUL,
// which is size - 1 because the buffer includes it.
TEST(NextPossiblyQuotedString, UnterminatedQuoteRunsToTheEnd) {
  auto text = buffer_of("\"rest of it");
  char *cursor = text.data();
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "rest of it");
  EXPECT_EQ(cursor, text.data() + text.size() - 1);
}

// Splits at the first '=' only: the key loses its tab, the value loses its leading blanks and
// keeps the later "= more". A line without '=' gives null and stays unchanged.
TEST(SplitKeyValue, TrimsKeyAndValueOrLeavesLineWithoutEquals) {
  auto line = buffer_of("Key\t=  value = more");
  EXPECT_STREQ(SplitKeyValue(line.data()), "value = more");
  EXPECT_STREQ(line.data(), "Key");

  auto plain = buffer_of("no equals here");
  EXPECT_EQ(SplitKeyValue(plain.data()), nullptr);
  EXPECT_STREQ(plain.data(), "no equals here");
}

// Both prefix tests return the position just past the prefix. For example, text + 10 points at
// "=on". SkipPrefix matches case exactly, and an empty prefix matches at text itself. Equality
// fails when either side is longer.
TEST(TextCompare, PrefixesAndEqualityWithAndWithoutCase) {
  const char *text = "Widescreen=on";
  EXPECT_EQ(SkipPrefix(text, "Widescreen"), text + 10);
  EXPECT_EQ(SkipPrefix(text, "widescreen"), nullptr);
  EXPECT_EQ(SkipPrefix("Wide", "Widescreen"), nullptr);
  EXPECT_EQ(StringStartsWithNoCase(text, "wIDEscreen="), text + 11);
  EXPECT_EQ(StringStartsWithNoCase(text, ""), text);
  EXPECT_EQ(StringStartsWithNoCase("Wide", "Widescreen"), nullptr);
  EXPECT_TRUE(StringEqualsNoCase("[KeyMap]", "[keymap]"));
  EXPECT_FALSE(StringEqualsNoCase("KeyMap", "KeyMaps"));
  EXPECT_FALSE(StringEqualsNoCase("KeyMaps", "KeyMap"));
  // Folding is ASCII A-Z only: '@' and '`' sit next to the letters.
  EXPECT_FALSE(StringEqualsNoCase("@", "`"));
}

// The value starts as the opposite of the expected one so that a write can be seen. Rejected text
// returns 0 and leaves it alone, with no trimming or prefix matching, hence "yes " and "y" fail.
// With a null out pointer the return is the parsed value itself: "Off" gives 0.
TEST(ParseBool, AcceptsExactlyTheBooleanWordsInAnyCase) {
  struct Case {
    const char *text;
    int accepted;
    bool value;
  };
  const Case cases[] = {
      {"YES", 1, true}, {"Off", 1, false}, {"0", 1, false},  {"1", 1, true},       {"tRuE", 1, true},
      {"no", 1, false}, {"On", 1, true},   {"FALSE", 1, false}, {"00", 0, false},  {"y", 0, false},
      {"enabled", 0, false}, {"", 0, false}, {"yes ", 0, false},
  };
  for (const Case &c : cases) {
    bool value = !c.value;
    const bool untouched = value;
    EXPECT_EQ(ParseBool(c.text, &value), c.accepted) << c.text;
    EXPECT_EQ(value, c.accepted ? c.value : untouched) << c.text;
    EXPECT_EQ(ParseBool(c.text, nullptr), int(c.value)) << c.text;
  }
}

// Cuts after whichever of '/' or '\\' comes last. With no separator, only the new name remains.
TEST(ReplaceFilenameWithNewPath, KeepsEverythingUpToTheLastSeparator) {
  struct Case {
    const char *path;
    const char *expected;
  };
  const Case cases[] = {
      {"dir/sub\\config.ini", "dir/sub\\new.ini"},
      {"dir\\sub/config.ini", "dir\\sub/new.ini"},
      {"config.ini", "new.ini"},
      {"dir/", "dir/new.ini"},
  };
  for (const Case &c : cases) {
    Owned<char> result(ReplaceFilenameWithNewPath(c.path, "new.ini"));
    EXPECT_STREQ(result.get(), c.expected) << c.path;
  }
}

// Passing the owned pointer itself as the source still leaves "second". The caller owns the final
// string and frees it with free.
TEST(StrSet, ReplacesOwnedStringEvenWithItself) {
  char *owned = nullptr;
  StrSet(&owned, "first");
  StrSet(&owned, "second");
  EXPECT_STREQ(owned, "second");
  StrSet(&owned, owned);
  EXPECT_STREQ(owned, "second");
  std::free(owned);
}

// ---- ByteArray ------------------------------------------------------------

TEST(ByteArray, GrowsByHalfPlusEightAndKeepsContent) {
  // Capacity is 8 through the eighth byte. The ninth grows it to 20, which is 8 + 8 / 2 + 8.
  ByteArray array{};
  for (uint8_t i = 0; i < 9; ++i) {
    ByteArray_AppendData(&array, &i, 1);
    EXPECT_EQ(array.capacity, i < 8 ? 8u : 20u) << "after byte " << int(i);
  }
  EXPECT_EQ(array.size, 9u);
  for (uint8_t i = 0; i < 9; ++i) EXPECT_EQ(array.data[i], i);

  // A jump past 1.5x takes exactly the size asked for.
  ByteArray_Resize(&array, 100);
  // 100 is past the next growth step of 20 + 10 + 8 = 38, so the capacity is exactly 100.
  // Shrinking the size to 3 keeps that capacity.
  EXPECT_EQ(array.capacity, 100u);
  ByteArray_Resize(&array, 3);
  EXPECT_EQ(array.size, 3u);
  EXPECT_EQ(array.capacity, 100u);
  ByteArray_Destroy(&array);
}

// Destroy zeroes all three fields, so the same array can be appended to again from empty.
TEST(ByteArray, DestroyedArrayIsEmptyAndReusable) {
  ByteArray array{};
  const uint8_t bytes[] = {1, 2, 3};
  ByteArray_AppendData(&array, bytes, sizeof bytes);
  ByteArray_Destroy(&array);
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.size, 0u);
  EXPECT_EQ(array.capacity, 0u);
  ByteArray_AppendData(&array, bytes, sizeof bytes);
  EXPECT_EQ(array.size, 3u);
  EXPECT_EQ(array.data[2], 3);
  ByteArray_Destroy(&array);
}

TEST(ByteArray, SizeThatCannotBeAllocatedIsFatal) {
  ByteArray array{};
  const uint8_t byte = 0;
  ByteArray_AppendData(&array, &byte, 1);
  // 1 + SIZE_MAX cannot be allocated, and the fatal path surfaces here as HostDieCalled. Size
  // stays 1, so the array is still intact and can be destroyed.
  EXPECT_THROW(ByteArray_AppendData(&array, &byte, SIZE_MAX), HostDieCalled);
  EXPECT_EQ(array.size, 1u);
  ByteArray_Destroy(&array);
}
