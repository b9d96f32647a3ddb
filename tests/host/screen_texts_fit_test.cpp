// The slot texts fit the screen whole: the on-screen messages, on the
// narrowest picture, and the browser's status line, for slot 1, slot 12 and
// the quick slot, with every reason a refused load or a failed save gives.
// (The browser's card words are held to their box where they are defined;
// the battery notices are checked by the battery tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/util.h"
#include "host/snes_osd.h"
#include "host/snes_savestate_menu.h"
#include "platform/platform.h"
#include "runtime/common_rtl_sram.h"
#include "support/osd_fit.h"

namespace {

// RtlStateLoadRefusal's words, and RtlStateSaveFailure's with those of
// WriteFailureWords.
const char *const kLoadReasons[] = {"other cart", "damaged", "SRAM size", "not a file", "no file", "unreadable"};
// Each error code that WriteFailureWords maps must give one of these words, which the first test
// checks for codes 0 to 199; the fit tests then only need to try this list to cover every failed
// save's reason.
const char *const kSaveReasons[] = {"no state",  "unreadable", "not a file", "broken link", "disk full",
                                    "too large", "no access",  "read-only",  "no folder",   "write error"};
// Index 0 names "Slot 1" and index 11 names "Slot 12", the widest slot number; kQuickSaveSlot
// switches every text to its "Quick" wording.
constexpr int kSlots[] = {0, 11, kQuickSaveSlot};

// A tick source that never advances, so no message expires between its push and the check that
// follows.
uint64_t stopped_clock() { return 1000; }

class ScreenTextsFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is installed before the reset, so the display starts its timing on this fixed
    // tick.
    platform_set_tick_ms_source(stopped_clock);
    snes_osd_reset();
  }
  void TearDown() override {
    // The display is cleared before the default tick source comes back, so nothing pushed here
    // lingers into a later test.
    snes_osd_reset();
    platform_set_tick_ms_source(nullptr);
  }
};

TEST_F(ScreenTextsFitTest, EveryWordOfAFailedWriteIsAmongTheSaveReasons) {
  // The path names no real file, and every error code 0 to 199 is tried; each must map to a listed
  // reason, or the fit tests would miss that text.
  for (int error = 0; error < 200; ++error) {
    const std::string words = WriteFailureWords("no such folder/no such file", error);
    EXPECT_NE(std::find(std::begin(kSaveReasons), std::end(kSaveReasons), words), std::end(kSaveReasons))
        << words << " for error " << error;
  }
}

TEST_F(ScreenTextsFitTest, SlotMessagesShowWholeWithEveryReason) {
  for (const int slot : kSlots) {
    // The player-facing number is the index plus one: index 11 gives "Slot 12".
    const bool quick = slot == kQuickSaveSlot;
    const std::string name = "Slot " + std::to_string(slot + 1);
    const struct {
      void (*push)(int);
      std::string text;
    } plain[] = {{snes_osd_push_slot_saved, quick ? "Quick state saved" : name + " saved"},
                 {snes_osd_push_slot_loaded, quick ? "Quick state loaded" : name + " loaded"},
                 {snes_osd_push_slot_empty, quick ? "Quick slot is empty" : name + " empty"}};
    for (const auto &c : plain) {
      c.push(slot);
      // The expected wording is built here to match what the push shows, for example "Slot 12
      // saved" or "Quick slot is empty".
      EXPECT_TRUE(osd_fit::shows_whole(c.text));
    }
    for (const char *reason : kLoadReasons) {
      snes_osd_push_slot_load_failed(slot, reason);
      // The longest case here is, for example, "Slot 12 load failed: unreadable".
      EXPECT_TRUE(osd_fit::shows_whole((quick ? "Quick load failed" : name + " load failed") + ": " + reason));
    }
    for (const char *reason : kSaveReasons) {
      snes_osd_push_slot_save_failed(slot, reason);
      EXPECT_TRUE(osd_fit::shows_whole((quick ? "Quick save failed" : name + " save failed") + ": " + reason));
    }
  }
}

TEST_F(ScreenTextsFitTest, BrowserStatusesShowWholeWithEveryReason) {
  struct Case {
    SavestateMenuOutcome outcome;
    const char *reason;
  };
  // A save or an empty slot carries no reason, so these two cases pass nullptr.
  std::vector<Case> cases = {{SavestateMenuOutcome::kSaved, nullptr}, {SavestateMenuOutcome::kEmpty, nullptr}};
  for (const char *reason : kLoadReasons) cases.push_back({SavestateMenuOutcome::kLoadFailed, reason});
  for (const char *reason : kSaveReasons) cases.push_back({SavestateMenuOutcome::kSaveFailed, reason});
  for (const int slot : kSlots)
    for (const Case &c : cases) {
      // The buffer has one byte more than kSavestateMenuStatusMax for the terminator; a returned
      // length above that maximum means the text was cut, and the failure message shows where.
      char status[kSavestateMenuStatusMax + 1];
      const int length = snes_savestate_menu_status_text(c.outcome, slot, c.reason, status, sizeof status);
      EXPECT_LE(length, kSavestateMenuStatusMax) << "cut to \"" << status << "\"";
    }
  char longest[kSavestateMenuStatusMax + 1];
  // Slot 11 with "write error" pins the exact upper-case form of the long case, which names the
  // slot as 12.
  snes_savestate_menu_status_text(SavestateMenuOutcome::kSaveFailed, 11, "write error", longest, sizeof longest);
  EXPECT_STREQ(longest, "SAVE FAILED: SLOT 12: WRITE ERROR");
}

}  // namespace
