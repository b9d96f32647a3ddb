#include "host/launcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "host/launcher_cache.h"
#include "host/rom_image_verify.h"
#include "host_fixture.h"
#include "base/crc32.h"
#include "base/sha256.h"
#include "support/files_owner.h"
#include "support/not_a_cartridge.h"
#include "support/special_files.h"

using namespace host_test;

namespace {

std::string image_bytes(uint8_t seed, size_t size) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; ++i) bytes[i] = char(uint8_t(i * 7 + seed + (i >> 12)));
  return bytes;
}

// A test cartridge the console loads.
std::string cartridge(const char *name) { return read_file(fs::path(TARVIX_TEST_CARTS_DIR) / name); }

struct Digest {
  uint8_t bytes[32];
};
Digest digest_of(const std::string &bytes) {
  Digest digest;
  sha256_compute(bytes.data(), bytes.size(), digest.bytes);
  return digest;
}

class LauncherTest : public HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    good_ = cartridge("frame_cart.sfc");
    expected_ = digest_of(good_);
  }
  // Start-up's image step for this title, with a command-line image or none.
  int startup(const char *cli_rom, Captured *output, const uint8_t *expected = nullptr) {
    *output = capture([&] {
      code_ = tarvix_launcher_startup("tarvix", cli_rom, "Orlandine (USA).sfc", expected ? expected : expected_.bytes,
                                      "Orlandine", resolved_, sizeof resolved_);
    });
    return code_;
  }
  std::string cache() const { return read_file(bin() / "rom.cfg"); }
  // The line that drops the path rom.cfg names, up to what follows "not used; ".
  std::string dropped(const std::string &path, const std::string &why) const {
    return "[Launcher] " + (bin() / "rom.cfg").string() + " names '" + path + "', which " + why + ": it is not used; ";
  }
  static std::string not_verified(const std::string &path) {
    return "[Launcher] This build knows no SHA-256 of the image: '" + path + "' was not verified\n";
  }

  std::string good_;
  Digest expected_;
  char resolved_[kHostPathSize] = {};
  int code_ = -1;
};

TEST_F(LauncherTest, CopierHeaderIsLeftOutOfTheDigest) {
  write_file("headered.sfc", std::string(512, '\xEE') + good_);
  write_file("plain.sfc", good_);
  for (const char *name : {"headered.sfc", "plain.sfc"}) {
    SCOPED_TRACE(name);
    RomImage image;
    ASSERT_TRUE(rom_image_load(name, &image));
    EXPECT_EQ(image.size, good_.size());
    EXPECT_EQ(image.rom - image.data, name[0] == 'h' ? 512 : 0);
    std::free(image.data);
    EXPECT_TRUE(tarvix_rom_verify_sha256(name, expected_.bytes));
    EXPECT_TRUE(tarvix_rom_verify_crc32(name, crc32_compute(good_.data(), good_.size())));
  }
  // A header of any other length is part of the image.
  write_file("odd.sfc", std::string(256, '\xEE') + good_);
  EXPECT_FALSE(capture([&] { EXPECT_FALSE(tarvix_rom_verify_sha256("odd.sfc", expected_.bytes)); }).err.empty());
}

TEST_F(LauncherTest, LoadFailuresLeaveTheRecordEmpty) {
  write_file("empty.sfc", "");
  RomImage image{};
  EXPECT_FALSE(rom_image_load("empty.sfc", &image));
  EXPECT_EQ(image.data, nullptr);
  const Captured output = capture([&] { EXPECT_FALSE(rom_image_load("absent.sfc", &image)); });
  EXPECT_EQ(output.err, "[Launcher] Cannot open 'absent.sfc'\n");
  fs::create_directories("folder.sfc");
  EXPECT_FALSE(rom_image_load("folder.sfc", &image));
}

TEST_F(LauncherTest, MismatchMessagesNameBothDigests) {
  write_file("wrong.sfc", image_bytes(2, 4096));
  std::string expected_hex, got_hex;
  const Digest got = digest_of(image_bytes(2, 4096));
  char hex[3];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", expected_.bytes[i]);
    expected_hex += hex;
    std::snprintf(hex, sizeof hex, "%02x", got.bytes[i]);
    got_hex += hex;
  }
  Captured output = capture([&] { EXPECT_FALSE(tarvix_rom_verify_sha256("wrong.sfc", expected_.bytes)); });
  EXPECT_EQ(output.err, "[Launcher] ROM SHA-256 mismatch.\n\nExpected:\n" + expected_hex + "\n\nGot:\n" + got_hex +
                            "\n\nPlease select the correct ROM file.\n");
  output = capture([&] { EXPECT_FALSE(tarvix_rom_verify_crc32("wrong.sfc", 0x1234ABCD)); });
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", unsigned(crc32_compute(image_bytes(2, 4096).data(), 4096)));
  EXPECT_EQ(output.err, std::string("[Launcher] ROM CRC32 mismatch.\n\nExpected: 1234ABCD\nGot:      ") + crc +
                            "\n\nPlease select the correct ROM file.\n");
  EXPECT_TRUE(tarvix_rom_verify_sha256("absent.sfc", nullptr));  // no digest: no check at all
}

TEST_F(LauncherTest, RomCfgIsReadWithoutItsLineEnding) {
  char out[kHostPathSize];
  EXPECT_FALSE(tarvix_rom_cache_read(out, sizeof out));
  write_file(bin() / "rom.cfg", "/games/Orlandine (USA).sfc\r\n");
  ASSERT_TRUE(tarvix_rom_cache_read(out, sizeof out));
  EXPECT_STREQ(out, "/games/Orlandine (USA).sfc");
  write_file(bin() / "rom.cfg", "\r\n");
  EXPECT_FALSE(tarvix_rom_cache_read(out, sizeof out));
  EXPECT_STREQ(out, "");
  // A NUL byte or a short buffer used to cut the path into another one.
  write_file(bin() / "rom.cfg", std::string("/games/x.sfc\0/y\n", 16));
  EXPECT_FALSE(capture([&] { EXPECT_FALSE(tarvix_rom_cache_read(out, sizeof out)); }).err.empty());
  write_file(bin() / "rom.cfg", "/games/Orlandine (USA).sfc\n");
  EXPECT_FALSE(tarvix_rom_cache_read(out, 8));
  ASSERT_TRUE(tarvix_rom_cache_write("/x/y.sfc"));
  EXPECT_EQ(cache(), "/x/y.sfc\n");
  EXPECT_FALSE(tarvix_rom_cache_write(""));
}

// A rom.cfg that cannot be written used to fail without a word.
TEST_F(LauncherTest, RomCfgThatCannotBeWrittenSaysWhy) {
  const std::string path = (bin() / "rom.cfg").string();
  const struct {
    const char *what;
    void (*make)(const std::string &path);
    const char *reason;
  } cases[] = {
      {"a directory in the way", [](const std::string &p) { fs::create_directory(p); },
       "it is a directory, not a regular file"},
      {"a link into a missing folder", [](const std::string &p) { fs::create_symlink("missing/rom.cfg", p); },
       "it is a link that leads nowhere"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path);
    c.make(path);
    bool written = true;
    const Captured output = capture([&] { written = tarvix_rom_cache_write("/x/y.sfc"); });
    EXPECT_FALSE(written);
    EXPECT_EQ(output.err, "Warning: unable to write " + path + ": " + c.reason + "\n");
  }
}

// Only rom.cfg, naming the wrong game, and no dialog can be shown: the
// mismatch is reported, the chooser counts as cancelled and start-up ends
// with exit code 1.
TEST_F(LauncherTest, WrongRememberedImageWithoutDialogsEndsStartup) {
  write_file("wrong.sfc", cartridge("nmi_rtl.sfc"));
  write_file(bin() / "rom.cfg", (root_ / "wrong.sfc").string() + "\n");
  Captured output;
  EXPECT_EQ(startup(nullptr, &output), 1);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err.rfind("[Launcher] ROM SHA-256 mismatch.", 0), 0u);
  const std::string tail = "[Launcher] No ROM selected - exiting.\nusage: tarvix [options] [<rom>]";
  EXPECT_NE(output.err.find(tail), std::string::npos);
  const std::string ownership = "\nYou must legally own a copy of Orlandine.\n";
  EXPECT_EQ(output.err.substr(output.err.size() - ownership.size()), ownership);
  EXPECT_STREQ(resolved_, "");
  EXPECT_TRUE(host_double().breadcrumbs.empty());
}

// A wrong image named on the command line runs after the warning. rom.cfg
// is left to start-up, which writes it once the image loaded; a wrong image
// remembered there is refused by the next run without an argument.
TEST_F(LauncherTest, ExplicitWrongImageRunsAfterTheWarning) {
  write_file("wrong.sfc", cartridge("nmi_rtl.sfc"));
  const std::string path = (root_ / "wrong.sfc").string();
  Captured output;
  ASSERT_EQ(startup("wrong.sfc", &output), 0);
  EXPECT_STREQ(resolved_, path.c_str());
  EXPECT_NE(output.err.find("[Launcher] Warning: SHA-256 mismatch for '" + path + "' - continuing anyway\n"),
            std::string::npos);
  EXPECT_EQ(output.out, "[Launcher] ROM: " + path + "\n");
  EXPECT_FALSE(fs::exists(bin() / "rom.cfg"));
  EXPECT_EQ(host_double().breadcrumbs, std::vector<std::string>{"rom resolved: " + path});

  ASSERT_TRUE(tarvix_rom_cache_write(resolved_));
  EXPECT_EQ(startup(nullptr, &output), 1);
}

// A digest of all zeros is one this build does not know: no image is
// compared, the remembered or named one is taken, and one line says so.
TEST_F(LauncherTest, AllZeroDigestComparesNothing) {
  write_file("game.sfc", cartridge("nmi_rtl.sfc"));
  const std::string path = (root_ / "game.sfc").string();
  write_file(bin() / "rom.cfg", path + "\n");
  const uint8_t unknown[32] = {};
  for (const char *cli_rom : {static_cast<const char *>(nullptr), "game.sfc"}) {
    Captured output;
    ASSERT_EQ(startup(cli_rom, &output, unknown), 0) << output.err;
    EXPECT_STREQ(resolved_, path.c_str());
    EXPECT_EQ(output.err, not_verified(path));
  }
  EXPECT_TRUE(capture([&] { EXPECT_TRUE(tarvix_rom_verify_sha256("game.sfc", unknown)); }).err.empty());
  // A path that names no file is not called unverified: loading it says what is wrong.
  fs::create_directories("folder.sfc");
  for (const char *cli_rom : {"absent.sfc", "folder.sfc"}) {
    Captured output;
    ASSERT_EQ(startup(cli_rom, &output, unknown), 0) << cli_rom;
    EXPECT_EQ(output.err, "") << cli_rom;
  }
}

TEST_F(LauncherTest, CandidatesInOrder) {
  write_file(bin() / "Orlandine (USA).sfc", good_);
  write_file("Orlandine (USA).sfc", good_);
  write_file("remembered.sfc", good_);
  Captured output;
  // Beside the executable first.
  ASSERT_EQ(startup(nullptr, &output), 0);
  EXPECT_STREQ(resolved_, (bin() / "Orlandine (USA).sfc").c_str());
  EXPECT_EQ(output.err, "");
  // Then the working directory.
  fs::remove(bin() / "Orlandine (USA).sfc");
  ASSERT_EQ(startup(nullptr, &output), 0);
  EXPECT_STREQ(resolved_, (root_ / "Orlandine (USA).sfc").c_str());
  // Then rom.cfg, when it matches.
  fs::remove("Orlandine (USA).sfc");
  write_file(bin() / "rom.cfg", (root_ / "remembered.sfc").string() + "\n");
  ASSERT_EQ(startup(nullptr, &output), 0);
  EXPECT_STREQ(resolved_, (root_ / "remembered.sfc").c_str());
  EXPECT_EQ(output.out, "[Launcher] ROM: " + (root_ / "remembered.sfc").string() + "\n");
}

// A FIFO under the expected name is still the candidate, so that loading it
// refuses it by name, and checking it never waits on it (the start hung).
TEST_F(LauncherTest, AFifoUnderTheExpectedNameIsTakenWithoutWaitingOnIt) {
  const fs::path fifo = bin() / "Orlandine (USA).sfc";
  ASSERT_TRUE(special_files::make(special_files::Node::kFifo, fifo, "nodes"));
  special_files::FifoRelease guard(special_files::Node::kFifo, fifo);
  write_file("Orlandine (USA).sfc", good_);
  Captured output;
  ASSERT_EQ(startup(nullptr, &output), 0);
  EXPECT_STREQ(resolved_, fifo.c_str());
  EXPECT_NE(output.err.find("[Launcher] Cannot open '" + fifo.string() + "'\n"), std::string::npos) << output.err;
  EXPECT_FALSE(guard.released()) << "the FIFO was opened";
}

TEST_F(LauncherTest, ResolverArgumentsAndMissingDigest) {
  write_file("game.sfc", good_);
  char out[kHostPathSize];
  std::string words[] = {"prog", "", "-x", "game.sfc"};
  char *argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), nullptr};
  capture([&] { EXPECT_TRUE(tarvix_launcher_resolve_rom_sha256(4, argv, out, sizeof out, expected_.bytes)); });
  EXPECT_STREQ(out, (root_ / "game.sfc").c_str());

  // Without an expected digest rom.cfg was taken unread, and the start failed
  // on a file that was gone. The line names the resolver's program.
  write_file(bin() / "rom.cfg", "/nowhere/game.sfc\n");
  const Captured output = capture([&] { EXPECT_FALSE(tarvix_launcher_resolve_rom_sha256(1, argv, out, sizeof out, nullptr)); });
  EXPECT_STREQ(out, "");
  EXPECT_EQ(output.err, dropped("/nowhere/game.sfc", "cannot be opened (No such file or directory)") +
                            "no file chooser can open, so give the image's path as the argument: prog IMAGE\n"
                            "[Launcher] No ROM selected - exiting.\n");
}

// rom.cfg named an image that had been moved, and every start without an
// argument failed on it. A remembered path that leads to no image the console
// loads is dropped in one line, the chooser opens and its pick is taken;
// rom.cfg stays as it was until an image loads. Under a known digest the pick
// is checked as before.
TEST_F(LauncherTest, RememberedPathThatIsNoImageOpensTheChooser) {
  use_stand_in_dialogs(env_, root_);
  const std::string picked = (root_ / "picked.sfc").string();
  write_file(picked, good_);
  install_stand_in(root_, "zenity", picked, 0);
  using special_files::Node;
  for (const auto &[node, name] : {std::pair{Node::kDirectory, "folder.sfc"}, std::pair{Node::kFifo, "fifo.sfc"},
                                   std::pair{Node::kDanglingLink, "dangling.sfc"}, std::pair{Node::kLinkLoop, "loop.sfc"}})
    ASSERT_TRUE(special_files::make(node, name, "nodes")) << name;
  special_files::FifoRelease guard(Node::kFifo, root_ / "fifo.sfc");
  write_file("empty.sfc", "");
  write_file("notes.sfc", "not a cartridge\n");
  write_file("bytes.sfc", image_bytes(3, 4096));
  write_file("noise.sfc", not_a_cartridge::random_bytes(64 * 1024, 7));
  const struct {
    const char *name, *why;
  } cases[] = {
      {"moved.sfc", "cannot be opened (No such file or directory)"},
      {"folder.sfc", "is a directory, not a regular file"},
      {"fifo.sfc", "is a FIFO, not a regular file"},
      {"dangling.sfc", "is a link that leads nowhere"},
      {"loop.sfc", "is a link that goes round in a loop"},
      {"empty.sfc", "is empty"},
      {"notes.sfc", "is no cartridge image (image too small (16 bytes))"},
      {"bytes.sfc", "is no cartridge image (image too small (4096 bytes))"},
      {"noise.sfc", "is no cartridge image (no cartridge header found (is this a cartridge image?))"},
  };
  const uint8_t unknown[32] = {};
  for (const auto &c : cases) {
    for (const uint8_t *digest : {unknown, static_cast<const uint8_t *>(expected_.bytes)}) {
      SCOPED_TRACE(std::string(c.name) + (digest == unknown ? "" : ", digest known"));
      const std::string path = (root_ / c.name).string();
      write_file(bin() / "rom.cfg", path + "\n");
      fs::remove(root_ / "args.txt");
      Captured output;
      ASSERT_EQ(startup(nullptr, &output, digest), 0) << output.err;
      EXPECT_STREQ(resolved_, picked.c_str());
      EXPECT_TRUE(fs::exists(root_ / "args.txt")) << "the chooser did not open";
      EXPECT_EQ(output.err, dropped(path, c.why) + "pick the image.\n" + (digest == unknown ? not_verified(picked) : ""));
      EXPECT_EQ(cache(), path + "\n");
    }
  }
  EXPECT_FALSE(guard.released()) << "the FIFO was opened";
}

// No chooser can open without a display, nor with one but neither zenity nor
// kdialog: the line says how to give the image instead, and start-up ends as
// when the chooser is cancelled.
TEST_F(LauncherTest, RememberedPathThatIsNoImageWithoutAChooserSaysHowToGiveIt) {
  const std::string path = (root_ / "moved.sfc").string();
  write_file(bin() / "rom.cfg", path + "\n");
  const std::string told = dropped(path, "cannot be opened (No such file or directory)") +
                           "no file chooser can open, so give the image's path as the argument: tarvix IMAGE\n"
                           "[Launcher] No ROM selected - exiting.\nusage: tarvix [options] [<rom>]";
  for (const bool display : {false, true}) {
    SCOPED_TRACE(display ? "a display without zenity or kdialog" : "headless");
    ScopedEnv env;
    if (display) use_stand_in_dialogs(env, root_);
    Captured output;
    EXPECT_EQ(startup(nullptr, &output), 1);
    EXPECT_EQ(output.err.rfind(told, 0), 0u) << output.err;
    const std::string ownership = "\nYou must legally own a copy of Orlandine.\n";
    EXPECT_EQ(output.err.substr(output.err.size() - ownership.size()), ownership);
    EXPECT_STREQ(resolved_, "");
    EXPECT_EQ(cache(), path + "\n");
  }
}

// Every image the console loads is taken from rom.cfg as it stands: each
// test cartridge as its assembler left it (tiny declared ROM sizes, checksums
// that disagree), and behind a copier header.
TEST_F(LauncherTest, EveryImageTheConsoleLoadsIsTakenFromRomCfg) {
  use_stand_in_dialogs(env_, root_);
  install_stand_in(root_, "zenity", "/elsewhere/picked.sfc", 0);
  const uint8_t unknown[32] = {};
  int images = 0;
  for (const auto &entry : fs::directory_iterator(TARVIX_TEST_CARTS_DIR)) {
    if (entry.path().extension() != ".sfc") continue;
    for (const bool copier : {false, true}) {
      SCOPED_TRACE(entry.path().filename().string() + (copier ? " behind a copier header" : ""));
      const std::string path = (root_ / (std::string(copier ? "copier_" : "") + entry.path().filename().string())).string();
      write_file(path, std::string(copier ? 512 : 0, '\0') + read_file(entry.path()));
      write_file(bin() / "rom.cfg", path + "\n");
      Captured output;
      ASSERT_EQ(startup(nullptr, &output, unknown), 0) << output.err;
      EXPECT_STREQ(resolved_, path.c_str());
      EXPECT_EQ(output.err, not_verified(path));
      ++images;
    }
  }
  EXPECT_GE(images, 20);
  EXPECT_FALSE(fs::exists(root_ / "args.txt")) << "the chooser opened";
}

// A remembered image this user may not read is named for what it is, not
// as gone; it and rom.cfg stay as they are.
TEST_F(LauncherTest, RememberedImageThatCannotBeReadIsNamedSo) {
  const std::string path = (root_ / "locked.sfc").string();
  write_file(path, good_);
  fs::permissions(path, fs::perms::none);
  write_file(bin() / "rom.cfg", path + "\n");
  const AsFilesOwner owner;
  if (!owner.modes_hold() || AsFilesOwner::reads(path.c_str()))
    GTEST_SKIP() << "this user reads a file of mode 000 here";
  Captured output;
  EXPECT_EQ(startup(nullptr, &output), 1);
  EXPECT_EQ(output.err.rfind(dropped(path, "cannot be read (Permission denied)") + "no file chooser can open", 0), 0u)
      << output.err;
  EXPECT_EQ(cache(), path + "\n");
  fs::permissions(path, fs::perms::owner_read);
  EXPECT_EQ(read_file(path), good_);
}

// A remembered image that loads starts as it did: no new line, no chooser.
TEST_F(LauncherTest, RememberedImageThatLoadsOpensNoChooser) {
  use_stand_in_dialogs(env_, root_);
  install_stand_in(root_, "zenity", "/elsewhere/picked.sfc", 0);
  const std::string path = (root_ / "game.sfc").string();
  write_file(path, good_);
  write_file(bin() / "rom.cfg", path + "\n");
  const uint8_t unknown[32] = {};
  for (const uint8_t *digest : {unknown, static_cast<const uint8_t *>(expected_.bytes)}) {
    SCOPED_TRACE(digest == unknown ? "digest unknown" : "digest known");
    Captured output;
    ASSERT_EQ(startup(nullptr, &output, digest), 0) << output.err;
    EXPECT_STREQ(resolved_, path.c_str());
    EXPECT_EQ(output.err, digest == unknown ? not_verified(path) : "");
    EXPECT_FALSE(fs::exists(root_ / "args.txt")) << "the chooser opened";
  }
}

TEST_F(LauncherTest, SeveralDigestsAcceptAnyReadableImage) {
  const Digest digests[2] = {digest_of("other"), expected_};
  write_file("game.sfc", good_);
  write_file("odd.sfc", image_bytes(3, 1024));
  char out[kHostPathSize];
  std::string prog = "prog";
  char *argv[] = {prog.data(), nullptr};
  write_file(bin() / "rom.cfg", (root_ / "game.sfc").string() + "\n");
  Captured output = capture([&] {
    EXPECT_TRUE(tarvix_launcher_resolve_rom_sha256_multi(1, argv, out, sizeof out,
                                                         reinterpret_cast<const uint8_t(*)[32]>(digests), 2));
  });
  EXPECT_EQ(output.err, "");
  write_file(bin() / "rom.cfg", (root_ / "odd.sfc").string() + "\n");
  output = capture([&] {
    EXPECT_TRUE(tarvix_launcher_resolve_rom_sha256_multi(1, argv, out, sizeof out,
                                                         reinterpret_cast<const uint8_t(*)[32]>(digests), 2));
  });
  EXPECT_NE(output.err.find("[Launcher] Warning: '" + (root_ / "odd.sfc").string() +
                            "' is not a recognized ROM for this build - loading anyway; the game may misbehave.\n"),
            std::string::npos);
  // A remembered file that is gone sends the player to the chooser.
  write_file(bin() / "rom.cfg", "/nowhere/game.sfc\n");
  output = capture([&] { EXPECT_FALSE(tarvix_launcher_resolve_rom_sha256_multi(1, argv, out, sizeof out, nullptr, 0)); });
  EXPECT_EQ(output.err,
            "[Launcher] '/nowhere/game.sfc' is not readable - pick again.\n[Launcher] No ROM selected - exiting.\n");
}

TEST(LauncherIdentity, DescriptorTextsGiveTheExpectedIdentity) {
  const std::string sha(64, 'a');
  const struct {
    std::string sha, crc;
    bool ok;
  } cases[] = {
      {"00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff", "DEADbeef", true},
      {sha.substr(1), "00000000", false},
      {sha + "a", "00000000", false},
      {sha.substr(1) + "g", "00000000", false},
      {sha, "0000000", false},
      {sha, "0000000x", false},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.sha + " " + test.crc);
    uint8_t digest[32] = {};
    uint32_t crc = 0;
    EXPECT_EQ(tarvix_parse_rom_identity(test.sha.c_str(), test.crc.c_str(), digest, &crc), test.ok);
    if (test.ok) {
      EXPECT_EQ(digest[0], 0x00);
      EXPECT_EQ(digest[15], 0xFF);
      EXPECT_EQ(digest[31], 0xFF);
      EXPECT_EQ(crc, 0xDEADBEEFu);
    }
  }
  EXPECT_FALSE(tarvix_parse_rom_identity(nullptr, "00000000", nullptr, nullptr));
}

}  // namespace
