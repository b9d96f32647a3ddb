/*
 * Checks the helpers in base/util against real files, text buffers, hand-built data blocks and BPS
 * patches. File tests write into a per-test temporary directory, and every buffer the helpers
 * return is released with std::free through Owned. Inputs to the scanners, block parsers and
 * patcher are copied into heap blocks of exactly their size, so a sanitizer build reports any read
 * past the end. Patches are assembled with BpsWriter, sealed against a source and target, and
 * applied through apply_patch. apply_patch presets the length out-parameter to a sentinel, so each
 * test can tell whether ApplyBps wrote it.
 */
#include "base/util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "platform/platform.h"
#include "support/files_owner.h"
#include "support/host_contract_double.h"
#include "support/patch_writer.h"
#include "support/special_files.h"
#include "support/temp_path.h"

namespace {

// Lets unique_ptr release buffers from the C-style helpers with std::free, which is how these
// tests free what those helpers return.
struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// The bytes in a heap block of exactly their size, so the sanitizer build
// catches any read past the end (a vector's spare capacity would hide it).
struct ExactCopy {
  // Sized to the input exactly, with no spare capacity after the last byte.
  std::unique_ptr<uint8_t[]> bytes;
  size_t size;
  explicit ExactCopy(const std::vector<uint8_t> &from)
      : bytes(std::make_unique<uint8_t[]>(from.size())), size(from.size()) {
    std::copy(from.begin(), from.end(), bytes.get());
  }
  // The view borrows bytes, so it is only valid while this ExactCopy lives; a temporary lasts to
  // the end of the full expression that uses it.
  MemBlk view() const { return MemBlk{bytes.get(), size}; }
};

// A writable copy of text for the in-place scanners.
std::vector<char> buffer_of(const char *text) { return std::vector<char>(text, text + std::strlen(text) + 1); }

}  // namespace

// ---- ReadWholeFile --------------------------------------------------------

TEST(ReadWholeFile, ReturnsContentWithTrailingNulAndLength) {
  // The length constructor keeps the embedded NUL and the 0xFF byte; from a plain literal, strlen
  // would stop after "bin".
  const std::string content("bin\0ary\xFF", 8);
  const TestTempDir temp;
  const std::string path = temp.file("content.bin");
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // before it is read.
  std::ofstream(path, std::ios::binary) << content;

  // Out-parameter for the byte count, which excludes the trailing NUL added by the reader.
  size_t length = 0;
  Owned<uint8_t> data(ReadWholeFile(path.c_str(), &length));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, content.size());
  EXPECT_EQ(0, std::memcmp(data.get(), content.data(), content.size()));
  // Index length is one past the content, where the reader must have stored a terminating zero.
  EXPECT_EQ(data.get()[length], 0);
  // A null length pointer is accepted and the content is still returned.
  EXPECT_NE(Owned<uint8_t>(ReadWholeFile(path.c_str(), nullptr)), nullptr);

  // Opening with trunc empties the file without writing anything.
  std::ofstream(path, std::ios::binary | std::ios::trunc);
  // Preset to a nonzero value so the test can tell that the reader stored 0.
  length = 99;
  Owned<uint8_t> empty(ReadWholeFile(path.c_str(), &length));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(length, 0u);
  // Even an empty file gives a one-byte buffer holding only the NUL.
  EXPECT_EQ(empty.get()[0], 0);
}

TEST(ReadWholeFile, RefusesMissingFilesAndDirectories) {
  const TestTempDir temp;
  // Sentinel: every failure below must leave the out-parameter unwritten.
  size_t length = 7;
  EXPECT_EQ(ReadWholeFile(temp.file("does_not_exist").c_str(), &length), nullptr);
  // A directory opens on POSIX but has no byte size to read.
  EXPECT_EQ(ReadWholeFile(temp.str().c_str(), &length), nullptr);
  EXPECT_EQ(length, 7u);
}

// A small file reads whole; one past the bound, however large, or a
// directory gives nothing, and nothing of it is read.
TEST(ReadSmallFile, ReadsUpToItsBoundAndRefusesAnythingLarger) {
  const TestTempDir temp;
  const std::string path = temp.file("small.txt");
  std::ofstream(path, std::ios::binary) << std::string(16, 'x');
  size_t length = 0;
  // A bound equal to the file size is allowed: 16 bytes against a limit of 16.
  Owned<uint8_t> data(ReadSmallFile(path.c_str(), 16, &length));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(data.get())), std::string(16, 'x'));
  // Reset to a sentinel so the test can see that no refused read touches it.
  length = 7;
  // One byte over the bound is already refused.
  EXPECT_EQ(ReadSmallFile(path.c_str(), 15, &length), nullptr);
  // 64 << 30 is 64 GiB, made as a sparse file so it uses almost no disk; the refusal must come
  // from the size alone, because reading it would take far too long.
  std::filesystem::resize_file(path, uint64_t{64} << 30);  // sparse
  EXPECT_EQ(ReadSmallFile(path.c_str(), 4096, &length), nullptr);
  EXPECT_EQ(ReadSmallFile(temp.str().c_str(), 4096, &length), nullptr);
  EXPECT_EQ(ReadSmallFile(temp.file("does_not_exist").c_str(), 4096, &length), nullptr);
  EXPECT_EQ(length, 7u);
}

TEST(RegularFileSize, GivesTheSizeOfRegularFilesOnly) {
  const TestTempDir temp;
  const std::string path = temp.file("sized.bin");
  std::ofstream(path, std::ios::binary) << std::string(1234, 'x');
  uint64_t size = 0;
  // Only a regular file gives a size; the missing path and the directory below both return false.
  ASSERT_TRUE(RegularFileSize(path.c_str(), &size));
  EXPECT_EQ(size, 1234u);
  EXPECT_FALSE(RegularFileSize(temp.file("does_not_exist").c_str(), &size));
  EXPECT_FALSE(RegularFileSize(temp.str().c_str(), &size));
}

// A FIFO is never waited on: the readers refuse it at once, and a message
// names what it is rather than the system's reason for something else.
TEST(RegularFileSize, ReadersRefuseWhatIsNoRegularFileAndMessagesNameIt) {
  const TestTempDir temp;
  const std::string plain = temp.file("plain.bin"), fifo = temp.file("fifo");
  std::ofstream(plain, std::ios::binary) << "x";
  // The third argument gives the helper a scratch directory under the temp dir for making the
  // node.
  ASSERT_TRUE(special_files::make(special_files::Node::kFifo, fifo, temp.file("nodes")));
  // FifoRelease reports through released() whether the FIFO was opened; the check at the end needs
  // it to stay unopened.
  special_files::FifoRelease guard(special_files::Node::kFifo, fifo);
  // Sentinels again: refusing a FIFO must not write either out-parameter.
  size_t length = 7;
  uint64_t size = 7;
  EXPECT_EQ(ReadWholeFile(fifo.c_str(), &length), nullptr);
  EXPECT_EQ(ReadSmallFile(fifo.c_str(), 4096, &length), nullptr);
  EXPECT_FALSE(RegularFileSize(fifo.c_str(), &size));
  EXPECT_EQ(length, 7u);
  EXPECT_FALSE(guard.released()) << "the FIFO was opened";

  // The kind is a ready phrase for messages; a regular file and a missing path both give null.
  EXPECT_STREQ(NonRegularFileKind(fifo.c_str()), "a FIFO");
  EXPECT_STREQ(NonRegularFileKind(temp.str().c_str()), "a directory");
  EXPECT_EQ(NonRegularFileKind(plain.c_str()), nullptr);
  EXPECT_EQ(NonRegularFileKind(temp.file("missing").c_str()), nullptr);
  // For a FIFO, the path's type wins over the errno passed in, so ENOSPC is not reported.
  EXPECT_STREQ(FileFailureText(fifo.c_str(), ENOSPC), "it is a FIFO, not a regular file");
  // For a regular file, the errno's system text is returned unchanged.
  EXPECT_STREQ(FileFailureText(plain.c_str(), ENOSPC), "No space left on device");
  EXPECT_STREQ(FileFailureText(temp.file("missing").c_str(), ENOENT), "No such file or directory");
}

// A link that leads to no file was there only when its target was missing:
// one that goes round or through a file was taken for nothing at all. Each
// is there and named for what it is; one the system will not follow for
// another reason (a folder that may not be searched) by that reason.
TEST(UnreadableFileText, ALinkThatLeadsToNoFileIsThereAndNamed) {
  const TestTempDir temp;
  // Four kinds of link that lead to no file: dangling, pointing at itself, in a loop, and passing
  // through a regular file as if it were a directory.
  for (const special_files::NodeCase &node : {special_files::kDanglingLinkCase, special_files::kSelfLinkCase,
                                              special_files::kLinkLoopCase, special_files::kLinkThroughFileCase}) {
    SCOPED_TRACE(node.name);
    // The node's enum value makes each link name distinct within the shared temp directory.
    const std::string path = temp.file("link" + std::to_string(int(node.node)));
    ASSERT_TRUE(special_files::make(node.node, path, temp.file("nodes")));
    // The link itself exists as a name, even though following it reaches nothing.
    EXPECT_TRUE(platform_name_exists(path.c_str()));
    EXPECT_TRUE(platform_link_leads_nowhere(path.c_str()));
    const char *text = UnreadableFileText(path.c_str());
    // A null result is printed as "(null)" so a failure shows in the message instead of crashing
    // on a null string.
    EXPECT_EQ(std::string(text ? text : "(null)"), std::string("is ") + node.kind);
    EXPECT_STREQ(FileFailureText(path.c_str(), ENOSPC), node.reason);
    EXPECT_STREQ(WriteFailureWords(path.c_str(), ENOSPC), "broken link");
  }
  // shut will lose its permissions; behind and leading both point at a file inside it.
  const std::string shut = temp.file("shut"), behind = temp.file("behind"), leading = temp.file("leading");
  std::filesystem::create_directory(shut);
  std::ofstream(shut + "/file") << "kept";
  std::filesystem::create_symlink(shut + "/file", behind);
  std::filesystem::create_symlink(shut + "/file", leading);
  // While shut is still searchable, the link reaches its file and no unreadable text is given.
  EXPECT_FALSE(platform_link_leads_nowhere(leading.c_str())) << "a link to a file leads to it";
  EXPECT_EQ(UnreadableFileText(leading.c_str()), nullptr);
  EXPECT_EQ(UnreadableFileText(temp.file("missing").c_str()), nullptr);
  EXPECT_FALSE(platform_name_exists(temp.file("missing").c_str()));
  // With no permissions on shut, the file inside it can no longer be reached through behind.
  std::filesystem::permissions(shut, std::filesystem::perms::none);
  {
    const AsFilesOwner modes;
    // These checks run only when modes_hold() reports true.
    if (modes.modes_hold()) {
      EXPECT_TRUE(platform_link_leads_nowhere(behind.c_str()));
      const char *text = UnreadableFileText(behind.c_str());
      EXPECT_STREQ(text ? text : "(null)", "cannot be read (Permission denied)");
      EXPECT_STREQ(WriteFailureWords(behind.c_str(), EACCES), "no access");
    }
  }
  // Gives the owner full access to shut again once the checks are done.
  std::filesystem::permissions(shut, std::filesystem::perms::owner_all);
}

// ---- Text scanners --------------------------------------------------------

// The text with its NUL byte after it, as ReadWholeFile leaves it.
TextLines lines_of(std::string &text) { return TextLinesOver(text.data(), text.size(), "t.ini"); }

TEST(NextLineStripComments, StripsCommentsBlanksAndCarriageReturns) {
  // Four lines: a comment after trailing blanks, a whole-line comment, a line padded with a tab
  // and spaces, and a final lone carriage return.
  std::string text = "key=value   # note\r\n# whole line\n\t last \t\r";
  TextLines lines = lines_of(text);
  EXPECT_STREQ(NextLineStripComments(&lines), "key=value");
  EXPECT_STREQ(lines.next, "# whole line\n\t last \t\r");
  // A whole-line comment leaves an empty string, not a skipped line.
  EXPECT_STREQ(NextLineStripComments(&lines), "");
  EXPECT_STREQ(NextLineStripComments(&lines), "last");
  EXPECT_STREQ(NextLineStripComments(&lines), "");  // the carriage return ended a line
  EXPECT_EQ(lines.next, nullptr);
  EXPECT_EQ(NextLineStripComments(&lines), nullptr);
  // number counts every line returned, empty ones included.
  EXPECT_EQ(lines.number, 4);
}

// Editors save with a byte-order mark and with CR, LF or CR LF line ends; a
// mark used to spoil the first line and CR-only ends made the file one line.
TEST(NextTextLine, AByteOrderMarkIsNothingAndCrLfAndCrLfEndLines) {
  // Each case gives the input text and the exact lines expected, in order.
  const struct {
    const char *name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"LF", "[a]\nk=1\n", {"[a]", "k=1", ""}},
      {"CR", "[a]\rk=1\r", {"[a]", "k=1", ""}},
      {"CR LF", "[a]\r\nk=1", {"[a]", "k=1"}},
      {"mixed, an empty line between", "[a]\r\rk=1\n\r\nz", {"[a]", "", "k=1", "", "z"}},
      {"mark", "\xEF\xBB\xBF[a]\rk=1", {"[a]", "k=1"}},
      {"mark alone", "\xEF\xBB\xBF", {""}},
      {"mark only at the start", "a\n\xEF\xBB\xBF", {"a", "\xEF\xBB\xBF"}},
      {"part of a mark is text", "\xEF\xBB", {"\xEF\xBB"}},
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    TextLines lines = lines_of(text);
    std::vector<std::string> got;
    while (const char *line = NextTextLine(&lines)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.name;
    // The line counter ends equal to the number of lines returned, so a skipped mark does not
    // count as a line.
    EXPECT_EQ(lines.number, int(c.lines.size())) << c.name;
  }
}

// Text in any script is well-formed UTF-8 without a NUL byte, perhaps cut
// inside its last letter; a cartridge image is not. Each case is read from a
// block of exactly its size, so a read past the end shows in the sanitizer
// build.
TEST(IsUtf8Text, WellFormedUtf8WithoutNulIsTextAndNothingElse) {
  const struct {
    const char *name;
    std::string bytes;
    bool text;
  } cases[] = {
      {"ASCII", "jump the gap\r\n", true},
      {"Greek, Cyrillic, CJK, an emoji", "\xCE\xB1\xCF\x89 \xD0\xB6 \xE6\xBC\xA2 \xF0\x9F\x8E\xAE", true},
      {"byte-order mark", "\xEF\xBB\xBF" "a", true},
      {"the last code point", "\xF4\x8F\xBF\xBF", true},
      {"cut inside a two-byte letter", "a\xCE", true},
      {"cut inside a four-byte letter", "a\xF0\x9F\x8E", true},
      {"NUL", std::string("a\0b", 3), false},
      {"stray continuation", "a\xB1", false},
      {"lead without its continuation", "\xCE b", false},
      {"overlong $C0 $80", "\xC0\x80", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"$F5", "\xF5\x80\x80\x80", false},
      {"$FF", "\xFF", false},
      {"cut after a wrong second byte", "a\xE0\x80", false},
  };
  for (const auto &c : cases) {
    // Each input lives in a block of exactly its length, so checking a cut final letter cannot
    // read a byte past it.
    const ExactCopy copy(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(IsUtf8Text(copy.bytes.get(), copy.size), c.text) << c.name;
  }
}

TEST(NextTextLine, ANulIsReportedWithItsNumberAmongCarriageReturnLines) {
  // Seven bytes with an embedded NUL: lines "a", "b\0c" and "d", split by carriage returns.
  std::string text("a\rb\0c\rd", 7);
  TextLines lines = lines_of(text);
  testing::internal::CaptureStderr();
  EXPECT_STREQ(NextTextLine(&lines), "a");
  EXPECT_STREQ(NextTextLine(&lines), "d");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "t.ini:2: the line holds a NUL byte; it is skipped\n");
  // first_bad records the number of the first rejected line.
  EXPECT_EQ(lines.first_bad, 2);
}

TEST(NextLineStripComments, TextEndingInNewlineHasAnEmptyFinalLine) {
  // Both "a\n" and the empty text end with one empty line before null.
  for (std::string text : {std::string("a\n"), std::string()}) {
    TextLines lines = lines_of(text);
    if (!text.empty()) {
      EXPECT_STREQ(NextLineStripComments(&lines), "a");
    }
    EXPECT_STREQ(NextLineStripComments(&lines), "");
    EXPECT_EQ(NextLineStripComments(&lines), nullptr);
  }
}

// A NUL byte used to end the whole text: every line after it was lost.
TEST(NextTextLine, ALineHoldingANulIsReportedAndTheLinesAfterItAreRead) {
  std::string text("a\nb\0c\n\0\nd\ne\0", 12);
  TextLines lines = lines_of(text);
  testing::internal::CaptureStderr();
  EXPECT_STREQ(NextTextLine(&lines), "a");
  EXPECT_STREQ(NextTextLine(&lines), "d");
  // The counter stands at 4 after "d", counting the two skipped lines before it.
  EXPECT_EQ(lines.number, 4);
  // The last line, "e\0", is reported and skipped, so the scan ends with null.
  EXPECT_EQ(NextTextLine(&lines), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "t.ini:2: the line holds a NUL byte; it is skipped\n"
            "t.ini:3: the line holds a NUL byte; it is skipped\n"
            "t.ini:5: the line holds a NUL byte; it is skipped\n");
  // The later bad lines, 3 and 5, leave first_bad at the first one.
  EXPECT_EQ(lines.first_bad, 2);
}

TEST(NextDelim, CutsTokensAndEndsWithNullCursor) {
  // Leading blanks before a token are skipped, while trailing ones stay: the second token comes
  // back as "b ".
  auto text = buffer_of("a, \tb ,c");
  char *cursor = text.data();
  EXPECT_STREQ(NextDelim(&cursor, ','), "a");
  EXPECT_STREQ(NextDelim(&cursor, ','), "b ");
  EXPECT_STREQ(NextDelim(&cursor, ','), "c");
  // After the last token the cursor becomes null, and a call with a null cursor returns null.
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(NextDelim(&cursor, ','), nullptr);
}

TEST(NextPossiblyQuotedString, QuotedTokenKeepsItsSpaces) {
  auto text = buffer_of("  \"a b\" second");
  char *cursor = text.data();
  // The quotes are removed and the spaces inside them kept, and the cursor moves past the blanks
  // to the next token.
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "a b");
  EXPECT_STREQ(cursor, "second");
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "second");
  EXPECT_EQ(*cursor, 0);
  // At the end of the text an empty string comes back and the cursor stays on the terminator.
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "");
  EXPECT_EQ(*cursor, 0);
}

TEST(NextPossiblyQuotedString, UnterminatedQuoteRunsToTheEnd) {
  auto text = buffer_of("\"rest of it");
  char *cursor = text.data();
  EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "rest of it");
  // buffer_of counts the NUL in size(), so size() - 1 is the terminator's position: with no
  // closing quote the token runs to the end of the text.
  EXPECT_EQ(cursor, text.data() + text.size() - 1);
}

TEST(SplitKeyValue, TrimsKeyAndValueOrLeavesLineWithoutEquals) {
  auto line = buffer_of("Key\t=  value = more");
  // The split is at the first '='; the value loses its leading blanks and keeps the later '='.
  EXPECT_STREQ(SplitKeyValue(line.data()), "value = more");
  // The key is cut in place at its trailing tab, by writing a terminator into the buffer.
  EXPECT_STREQ(line.data(), "Key");

  auto plain = buffer_of("no equals here");
  // Without an '=', null comes back and the line is left unmodified.
  EXPECT_EQ(SplitKeyValue(plain.data()), nullptr);
  EXPECT_STREQ(plain.data(), "no equals here");
}

TEST(TextCompare, PrefixesAndEqualityWithAndWithoutCase) {
  const char *text = "Widescreen=on";
  // On a match, SkipPrefix returns the position just past the prefix: "Widescreen" is 10
  // characters, so text + 10. Case must match exactly.
  EXPECT_EQ(SkipPrefix(text, "Widescreen"), text + 10);
  EXPECT_EQ(SkipPrefix(text, "widescreen"), nullptr);
  // A prefix longer than the text never matches.
  EXPECT_EQ(SkipPrefix("Wide", "Widescreen"), nullptr);
  EXPECT_EQ(StringStartsWithNoCase(text, "wIDEscreen="), text + 11);
  // An empty prefix always matches and returns the text itself.
  EXPECT_EQ(StringStartsWithNoCase(text, ""), text);
  EXPECT_EQ(StringStartsWithNoCase("Wide", "Widescreen"), nullptr);
  EXPECT_TRUE(StringEqualsNoCase("[KeyMap]", "[keymap]"));
  EXPECT_FALSE(StringEqualsNoCase("KeyMap", "KeyMaps"));
  EXPECT_FALSE(StringEqualsNoCase("KeyMaps", "KeyMap"));
  // Folding is ASCII A-Z only: '@' and '`' sit next to the letters.
  EXPECT_FALSE(StringEqualsNoCase("@", "`"));
}

TEST(ParseBool, AcceptsExactlyTheBooleanWordsInAnyCase) {
  struct Case {
    const char *text;
    int accepted;
    bool value;
  };
  // accepted is ParseBool's return value and value the bool it stores; "00", "y" and a trailing
  // space are all rejected.
  const Case cases[] = {
      {"YES", 1, true},   {"Off", 1, false}, {"0", 1, false},       {"1", 1, true},  {"tRuE", 1, true},
      {"no", 1, false},   {"On", 1, true},   {"FALSE", 1, false},   {"00", 0, false}, {"y", 0, false},
      {"", 0, false},     {"yes ", 0, false}, {"enabled", 0, false},
  };
  for (const Case &c : cases) {
    // Starts opposite to the expected value, so a store shows and a rejection leaves it.
    bool value = !c.value;
    // With a pointer, the return value says whether the word was accepted.
    EXPECT_EQ(ParseBool(c.text, &value), c.accepted) << c.text;
    // A rejected word must leave the stored bool unchanged.
    EXPECT_EQ(value, c.accepted ? c.value : !c.value) << c.text;
    // With a null pointer, the parsed truth value is returned instead, and a rejected word gives
    // 0.
    EXPECT_EQ(ParseBool(c.text, nullptr), int(c.value)) << c.text;
  }
}

TEST(ReplaceFilenameWithNewPath, KeepsEverythingUpToTheLastSeparator) {
  struct Case {
    const char *path;
    const char *expected;
  };
  // '/' and '\\' both count as separators, and the last one wins, whichever kind it is; with no
  // separator, only the new name is left.
  const Case cases[] = {
      {"dir/sub\\config.ini", "dir/sub\\new.ini"},
      {"dir\\sub/config.ini", "dir\\sub/new.ini"},
      {"config.ini", "new.ini"},
      {"dir/", "dir/new.ini"},
  };
  for (const Case &c : cases) {
    // The result is a new heap string, released through Owned.
    Owned<char> result(ReplaceFilenameWithNewPath(c.path, "new.ini"));
    EXPECT_STREQ(result.get(), c.expected) << c.path;
  }
}

TEST(StrSet, ReplacesOwnedStringEvenWithItself) {
  // Starts null, so the first StrSet has nothing to release.
  char *owned = nullptr;
  StrSet(&owned, "first");
  StrSet(&owned, "second");
  EXPECT_STREQ(owned, "second");
  // Setting the string to itself must copy before releasing the old buffer, or the source would be
  // freed first.
  StrSet(&owned, owned);
  EXPECT_STREQ(owned, "second");
  std::free(owned);
}

// ---- ByteArray ------------------------------------------------------------

TEST(ByteArray, GrowsByHalfPlusEightAndKeepsContent) {
  ByteArray array{};
  for (uint8_t i = 0; i < 9; ++i) {
    ByteArray_AppendData(&array, &i, 1);
    // Growth is capacity + capacity / 2 + 8: from 0 it becomes 8, and at the ninth byte 8 + 4 + 8
    // = 20.
    EXPECT_EQ(array.capacity, i < 8 ? 8u : 20u) << "after byte " << int(i);
  }
  EXPECT_EQ(array.size, 9u);
  for (uint8_t i = 0; i < 9; ++i) EXPECT_EQ(array.data[i], i);

  // A jump past 1.5x takes exactly the size asked for.
  ByteArray_Resize(&array, 100);
  // 100 is more than 1.5 × 20 = 30, so the request is taken as the new capacity.
  EXPECT_EQ(array.capacity, 100u);
  ByteArray_Resize(&array, 3);
  EXPECT_EQ(array.size, 3u);
  // Shrinking lowers only the size; the capacity stays 100.
  EXPECT_EQ(array.capacity, 100u);
  ByteArray_Destroy(&array);
}

TEST(ByteArray, DestroyedArrayIsEmptyAndReusable) {
  ByteArray array{};
  const uint8_t bytes[] = {1, 2, 3};
  ByteArray_AppendData(&array, bytes, sizeof bytes);
  ByteArray_Destroy(&array);
  // Destroy resets all three fields, so the array can be appended to again as if new.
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
  // 1 + SIZE_MAX overflows; the host double turns the fatal exit into a HostDieCalled exception.
  EXPECT_THROW(ByteArray_AppendData(&array, &byte, SIZE_MAX), HostDieCalled);
  // The failed append leaves the size as it was.
  EXPECT_EQ(array.size, 1u);
  ByteArray_Destroy(&array);
}

// ---- Packed data blocks ---------------------------------------------------

namespace {

struct BlockBuilder {
  std::vector<uint8_t> bytes;
  BlockBuilder &le(uint32_t value, int width) {
    // Appends the low width bytes of value, least significant first.
    for (int i = 0; i < width; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    return *this;
  }
  BlockBuilder &text(const char *s) {
    // Adds the text without a terminating NUL.
    bytes.insert(bytes.end(), s, s + std::strlen(s));
    return *this;
  }
  // The view points into bytes and becomes invalid if bytes grows afterwards.
  MemBlk view() const { return MemBlk{bytes.data(), bytes.size()}; }
};

std::string blob_text(MemBlk blob) { return std::string(reinterpret_cast<const char *>(blob.data), blob.size); }

// A failed lookup gives null data and size 0, while an empty blob has non-null data; see the test
// after the remap one.
bool is_none(MemBlk blob) { return blob.data == nullptr && blob.size == 0; }

// Trailer flag: offsets are 2 bytes each instead of 4.
constexpr uint32_t kShortOffsets = 0x8000;
// Trailer flag: a remap table and a count come before the trailer.
constexpr uint32_t kRemapped = 0x4000;

}  // namespace

TEST(FindIndexInMemblk, TwoOffsetsGiveThreeBlobsTheLastRunningToTheEnd) {
  for (int width : {2, 4}) {
    BlockBuilder b;
    // Offsets 3 and 5, then nine data bytes, then a trailer giving 2 offsets. That makes three
    // blobs, [0,3), [3,5) and [5,9); the 4-byte form leaves kShortOffsets clear.
    b.le(3, width).le(5, width).text("abcdefghi").le((width == 2 ? kShortOffsets : 0) | 2, 2);
    EXPECT_EQ(blob_text(FindIndexInMemblk(b.view(), 0)), "abc");
    EXPECT_EQ(blob_text(FindIndexInMemblk(b.view(), 1)), "de");
    EXPECT_EQ(blob_text(FindIndexInMemblk(b.view(), 2)), "fghi");
    // Two offsets give only three blobs, so index 3 finds none.
    EXPECT_TRUE(is_none(FindIndexInMemblk(b.view(), 3)));
  }
}

TEST(FindIndexInMemblk, NoOffsetsMakeOneBlobOfTheWholeDataArea) {
  BlockBuilder b;
  // The flags are clear, but with zero offsets the offset width does not matter.
  b.text("whole").le(0, 2);
  EXPECT_EQ(blob_text(FindIndexInMemblk(b.view(), 0)), "whole");
  EXPECT_TRUE(is_none(FindIndexInMemblk(b.view(), 1)));
}

TEST(FindIndexInMemblk, RemapTableRenumbersBlobs) {
  BlockBuilder b;
  b.le(3, 2).le(5, 2).text("abcdefghi");
  // With a remap, the trailer's low bits give the remap entries less one: 2, so three entries. The
  // word before the trailer gives the offset count, 2. Entries 2, 0, 1 send index 0 to blob 2,
  // "fghi".
  b.le(2, 1).le(0, 1).le(1, 1);  // remap, one byte an entry while N < 256
  b.le(2, 2).le(kShortOffsets | kRemapped | 2, 2);
  EXPECT_EQ(blob_text(FindIndexInMemblk(b.view(), 0)), "fghi");
  EXPECT_EQ(blob_text(FindIndexInMemblk(b.view(), 1)), "abc");
  EXPECT_EQ(blob_text(FindIndexInMemblk(b.view(), 2)), "de");
  EXPECT_TRUE(is_none(FindIndexInMemblk(b.view(), 3)));
}

TEST(FindIndexInMemblk, LargeCountTakesTwoByteRemapEntries) {
  BlockBuilder b;
  for (int i = 0; i < 256; ++i) b.le(0, 2);
  // Offset count 256, so remap entries take 2 bytes. Trailer bits 1 give two entries, 256 and 0.
  // Blob 256 is the last one, which runs from offset 0 to the end: "xyz".
  b.text("xyz").le(256, 2).le(0, 2).le(256, 2).le(kShortOffsets | kRemapped | 1, 2);
  EXPECT_EQ(blob_text(FindIndexInMemblk(b.view(), 0)), "xyz");
  const MemBlk first = FindIndexInMemblk(b.view(), 1);
  EXPECT_NE(first.data, nullptr);
  // Blob 0 lies between offsets that are both 0: empty, but still a real pointer.
  EXPECT_EQ(first.size, 0u);
}

TEST(FindIndexInMemblk, MalformedBlocksFail) {
  struct Case {
    const char *what;
    BlockBuilder block;
    size_t index;
  };
  const Case cases[] = {
      {"empty block", {}, 0},
      {"no room for the trailer", BlockBuilder().le(0, 1), 0},
      {"offset table larger than the block", BlockBuilder().text("ab").le(kShortOffsets | 0x0FFF, 2), 3},
      {"blob ending beyond the data area", BlockBuilder().le(100, 2).text("abc").le(kShortOffsets | 1, 2), 0},
      {"blob ending before it starts", BlockBuilder().le(3, 2).le(1, 2).text("abc").le(kShortOffsets | 2, 2), 1},
      {"last blob starting beyond the data area", BlockBuilder().le(9, 2).text("abc").le(kShortOffsets | 1, 2), 1},
      {"remap table larger than the block", BlockBuilder().le(0, 2).le(kRemapped | 1, 2), 0},
      {"no room for the remap count", BlockBuilder().le(0, 1).le(kRemapped, 2), 0},
      {"remap entry naming a missing blob", BlockBuilder().text("ab").le(7, 1).le(0, 2).le(kRemapped, 2), 0},
      {"index beyond the remap table", BlockBuilder().text("ab").le(0, 1).le(0, 2).le(kRemapped, 2), 1},
  };
  for (const Case &c : cases) {
    // Each block sits in its own exact-size copy, so a parser reading past the end shows up in the
    // sanitizer build.
    EXPECT_TRUE(is_none(FindIndexInMemblk(ExactCopy(c.block.bytes).view(), c.index))) << c.what;
  }
}

TEST(FindAddrInMemblk, MapsAddressesFromTheLastKeyNotAboveThem) {
  BlockBuilder b;
  // Count 2 on 2 bytes, then two 3-byte keys, then two 3-byte offsets: the table ends at byte 14,
  // which is where key 0xC00000 maps.
  b.le(2, 2).le(0xC00000, 3).le(0xC10000, 3).le(14, 3).le(100, 3);
  // The block is padded to 0x9000 bytes, so offsets can be checked against its end.
  b.bytes.resize(0x9000);
  const MemBlk block = b.view();
  struct Case {
    uint32_t address;
    // The offset from block.data that is expected, or -1 when the address must give null.
    long offset;  // -1: no mapping
  };
  // The address minus the chosen key is added to that key's offset: 0xC10005 → 100 + 5. Mapping
  // 100 + 0x9000 - 100 lands exactly at the end, which is out of range; one less lands on the last
  // byte, 0x8FFF.
  const Case cases[] = {
      {0xC08000, 14 + 0x8000}, {0xC00000, 14},  {0xC10000, 100}, {0xC10005, 105},
      {0xBFFFFF, -1},          {0x000000, -1},  {0xC10000 + 0x9000 - 100, -1},
      {0xC10000 + 0x9000 - 101, 0x9000 - 1},
  };
  for (const Case &c : cases) {
    const uint8_t *expected = c.offset < 0 ? nullptr : block.data + c.offset;
    EXPECT_EQ(FindAddrInMemblk(block, c.address), expected) << std::hex << c.address;
  }
}

TEST(FindAddrInMemblk, ShortOrEmptyTablesFail) {
  BlockBuilder empty;
  empty.le(0, 2).text("data");
  BlockBuilder truncated;
  // The last offset has only 2 of its 3 bytes.
  truncated.le(2, 2).le(0xC00000, 3).le(0xC10000, 3).le(14, 3).le(100, 2);
  BlockBuilder one_byte;
  // A single byte cannot hold the 2-byte count.
  one_byte.le(1, 1);
  for (const BlockBuilder *b : {&empty, &truncated, &one_byte}) {
    const ExactCopy block(b->bytes);
    EXPECT_EQ(FindAddrInMemblk(block.view(), 0xC00000), nullptr);
    EXPECT_EQ(FindAddrInMemblk(block.view(), 0xC10000), nullptr);
  }
  // An empty block with null data also gives null.
  EXPECT_EQ(FindAddrInMemblk(MemBlk{nullptr, 0}, 0xC00000), nullptr);
}

// ---- BPS patches ----------------------------------------------------------

namespace {

using patch_test::BpsWriter;
using patch_test::Bytes;
using patch_test::bytes_of;

struct BpsResult {
  Owned<uint8_t> data;
  size_t length;
  // A failed patch gives an empty byte vector, so tests can compare with == either way.
  Bytes bytes() const { return data ? Bytes(data.get(), data.get() + length) : Bytes{}; }
};

// Preset into the length so tests can tell whether ApplyBps wrote it.
constexpr size_t kUntouched = 0xDEAD;

BpsResult apply_patch(const Bytes &source, const Bytes &patch) {
  // Source and patch get exact-size blocks so the patcher cannot read past either one unseen.
  const ExactCopy source_copy(source), patch_copy(patch);
  BpsResult result{nullptr, kUntouched};
  result.data.reset(
      ApplyBps(source_copy.bytes.get(), source.size(), patch_copy.bytes.get(), patch.size(), &result.length));
  return result;
}

}  // namespace

TEST(ApplyBps, EveryActionKindBuildsTheTarget) {
  const Bytes source = bytes_of("0123456789ABCDEF");
  // "0123" source read, "xy" target read, "CDEF" then "12" source copies
  // (forward, then backward), "xy" a target copy, "xyxy" an overlapping one
  // that reads what it has just written.
  const Bytes target = bytes_of("0123xyCDEF12xyxyxy");
  BpsWriter w;
  w.header(source.size(), target.size(), "meta")
      .source_read(4)
      .target_read(bytes_of("xy"))
      .source_copy(12, 4)
      .source_copy(-15, 2)
      .target_copy(4, 2)
      .target_copy(6, 4);
  const BpsResult result = apply_patch(source, w.seal(source, target));
  ASSERT_NE(result.data, nullptr);
  EXPECT_EQ(result.bytes(), target);
}

TEST(ApplyBps, EmptyTargetAndIdentityPatches) {
  const Bytes source = bytes_of("same");
  BpsWriter identity;
  // A single source read of the whole source copies it unchanged.
  identity.header(source.size(), source.size()).source_read(source.size());
  EXPECT_EQ(apply_patch(source, identity.seal(source, source)).bytes(), source);

  BpsWriter empty;
  empty.header(source.size(), 0);
  const BpsResult result = apply_patch(source, empty.seal(source, {}));
  // An empty target still gives a non-null buffer, with length 0.
  EXPECT_NE(result.data, nullptr);
  EXPECT_EQ(result.length, 0u);
}

TEST(ApplyBps, DecodesMultiByteNumbers) {
  // 128 takes two bytes ($00 $80) since each byte after the first adds its
  // place value; 16639 is $7F $00 $80. Both targets are then left unfilled.
  struct Case {
    Bytes encoding;
    size_t value;
  };
  for (const Case &c : {Case{{0x00, 0x80}, 128}, Case{{0x7F, 0x00, 0x80}, 16639}}) {
    BpsWriter w;
    // Source size 0, then the encoding under test as the target size, then metadata size 0.
    w.number(0).raw(c.encoding).number(0);
    const BpsResult result = apply_patch({}, w.seal(0, 0));
    // No action fills the target, so the patch fails, but the length already holds the decoded
    // target size.
    EXPECT_EQ(result.data, nullptr);
    EXPECT_EQ(result.length, c.value);
  }
  // The writer's own encoding round-trips across the byte boundaries.
  for (uint64_t size : {127u, 128u, 16511u, 16512u, 70000u}) {
    const Bytes target(size, 0x5A);
    BpsWriter w;
    // One literal byte, then an overlapping target copy from 0 that repeats it through the rest of
    // the target.
    w.header(0, size).target_read({0x5A}).target_copy(0, size - 1);
    EXPECT_EQ(apply_patch({}, w.seal({}, target)).bytes(), target) << size;
  }
}

TEST(ApplyBps, WrongSourceChecksumFailsBeforeReadingTheHeader) {
  const Bytes source = bytes_of("source");
  BpsWriter w;
  w.header(source.size(), 1).target_read(bytes_of("t"));
  // The patch is sealed for "source" but applied to "SOURCE".
  const BpsResult result = apply_patch(bytes_of("SOURCE"), w.seal(source, bytes_of("t")));
  EXPECT_EQ(result.data, nullptr);
  // The length is still the sentinel, so the header was never read.
  EXPECT_EQ(result.length, kUntouched);
}

TEST(ApplyBps, TargetSizeIsCappedBeforeAllocating) {
  // Both sizes go over the cap and are refused before any buffer is allocated; 1 << 62 could never
  // be allocated.
  for (uint64_t size : {kBpsMaxTargetSize + 1, uint64_t(1) << 62}) {
    BpsWriter w;
    w.header(0, size);
    const BpsResult result = apply_patch({}, w.seal(0, 0));
    EXPECT_EQ(result.data, nullptr);
    // The target size is stored before the cap refuses it.
    EXPECT_EQ(result.length, size_t(size));
  }
}

TEST(ApplyBps, EveryTruncationOfAValidPatchFails) {
  const Bytes source = bytes_of("0123456789");
  const Bytes target = bytes_of("0123ab89");
  BpsWriter w;
  w.header(source.size(), target.size()).source_read(4).target_read(bytes_of("ab")).source_copy(8, 2);
  const Bytes patch = w.seal(source, target);
  ASSERT_EQ(apply_patch(source, patch).bytes(), target);
  // Every strict prefix fails, the empty patch included.
  for (size_t length = 0; length < patch.size(); ++length) {
    EXPECT_EQ(apply_patch(source, Bytes(patch.begin(), patch.begin() + length)).data, nullptr) << length;
  }
}

TEST(ApplyBps, MalformedPatchesFail) {
  const Bytes source = bytes_of("0123456789");
  const Bytes target = bytes_of("0123ab");
  // A fresh writer with the header already in place; the target size defaults to 6, the length of
  // target.
  const auto writer = [&](uint64_t target_size = 6) {
    BpsWriter w;
    w.header(source.size(), target_size);
    return w;
  };
  const auto sealed = [&](const BpsWriter &w) { return w.seal(source, target); };
  const Bytes valid = sealed(writer().source_read(4).target_read(bytes_of("ab")));
  ASSERT_EQ(apply_patch(source, valid).bytes(), target);

  Bytes bad_magic = valid;
  // Byte 3 is the last magic character, so the magic reads "BPS2".
  bad_magic[3] = '2';
  Bytes bad_body = valid;
  // Flipping one body bit leaves the patch checksum no longer matching.
  bad_body[8] ^= 1;
  BpsWriter long_number;
  // A nine-byte run of continuing bytes before the end byte makes a ten-byte number.
  long_number.number(source.size()).raw(Bytes(9, 0x00)).raw({0x80}).number(0);
  BpsWriter unterminated_header;
  // 0x8A ends the first number; the zeros after it never set the end bit.
  unterminated_header.raw({0x8A, 0x00, 0x00});
  BpsWriter missing_metadata_size;
  // Only the two sizes are given, with nothing for the metadata length.
  missing_metadata_size.number(source.size()).number(6);

  struct Case {
    const char *what;
    Bytes patch;
  };
  const Case cases[] = {
      {"magic is not BPS1", bad_magic},
      {"patch checksum does not match", bad_body},
      {"target checksum does not match", writer().source_read(4).target_read(bytes_of("ab")).seal(source, source)},
      {"source size differs", BpsWriter().header(9, 6).source_read(4).target_read(bytes_of("ab")).seal(source, target)},
      {"header number never ends", sealed(unterminated_header)},
      {"header number longer than nine bytes", sealed(long_number)},
      {"header lacks the metadata size", sealed(missing_metadata_size)},
      {"metadata runs past the body",
       BpsWriter().number(source.size()).number(0).number(1000).raw({1, 2}).seal(source, {})},
      {"action number never ends", sealed(writer().source_read(4).raw({0x00}))},
      {"action longer than the target", sealed(writer().action(1, uint64_t(1) << 60).raw(bytes_of("0123ab")))},
      {"source read past the source", sealed(writer(12).source_read(12))},
      {"source read past the target", sealed(writer().source_read(7))},
      {"target read past the body", sealed(writer(24).source_read(4).action(1, 20).raw(bytes_of("ab")))},
      {"source copy before the source", sealed(writer().source_copy(-1, 1))},
      {"source copy past the source", sealed(writer().source_copy(8, 4))},
      {"source copy by a huge offset", sealed(writer().source_copy(INT64_MAX >> 1, 1))},
      {"target copy before the target", sealed(writer().source_read(4).target_copy(-1, 2))},
      {"target copy past the target", sealed(writer().source_read(4).target_copy(5, 2))},
      {"target left short", writer().source_read(4).seal(source, Bytes{'0', '1', '2', '3', 0, 0})},
  };
  // Each malformed patch must give a null buffer.
  for (const Case &c : cases) EXPECT_EQ(apply_patch(source, c.patch).data, nullptr) << c.what;
}
