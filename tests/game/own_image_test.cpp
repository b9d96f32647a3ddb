#include <gtest/gtest.h>

#include <cstdio>

#include "game/game_routines.h"
#include "runtime/recomp_site_check.h"
#include "support/hazard_kit.h"
#include "support/own_image.h"

namespace {

const char *form_name(RecompSiteForm form) {
  switch (form) {
    case RecompSiteForm::kJsr: return "JSR";
    case RecompSiteForm::kJsl: return "JSL";
    case RecompSiteForm::kIndexedCall: return "JSR (abs,X)";
    case RecompSiteForm::kJmp: return "JMP";
    case RecompSiteForm::kJml: return "JML";
    case RecompSiteForm::kIndexedJump: return "JMP (abs,X)";
  }
  return "?";
}

class OwnImage : public GameFixture {};

// The block cycles come from the equivalence checks of the other tests, run
// in the same program; this test adds the call sites and jumps the
// translation relies on that the image does not hold.
TEST_F(OwnImage, ReportsEverySiteTheStartUpCheckRejects) {
  if (!own_image::requested())
    GTEST_SKIP() << own_image::kVariable << " is not set: the checks over your own cartridge image are skipped";
  const std::vector<uint8_t> *image = own_image::image();
  ASSERT_NE(image, nullptr) << own_image::load_error();
  load_over_image(GameCart(), *image);
  int rejected = 0;
  for (uint32_t i = 0; i < recomp_site_check_routine_count(); ++i) {
    const RecompSiteRoutine &routine = *recomp_site_check_routine_at(i);
    for (uint32_t k = 0; k < routine.count; ++k) {
      const RecompSite &site = routine.sites[k];
      if (recomp_site_check_site_holds(site)) continue;
      char line[128];
      std::snprintf(line, sizeof line, "site $%06X of %s: no %s to $%06X there", site.site24, routine.name,
                    form_name(site.form), site.operand24 & 0xFFFFFF);
      own_image::note(line);
      ++rejected;
    }
  }
  std::printf("[own-image] %d site(s) rejected over %u routines\n", rejected, recomp_site_check_routine_count());
}

// The check itself over a synthetic image: ours, with the decor object's
// first set-up instruction INC $01 made INC $01,X (the same with X = 0, one
// cycle more) and a table byte of its own. The image's code replaces our
// guest code, the test's table stays, and only that block is reported.
class OwnImageCheck : public HazardFixture {
 protected:
  void TearDown() override {
    own_image::override_image(nullptr);
    HazardFixture::TearDown();
  }
};

TEST_F(OwnImageCheck, ImageCodeReplacesOursAndItsSlowerBlockIsReported) {
  constexpr uint32_t kSetUp = 0xC2E2DF, kTable = 0xC0ABCD;
  cart.poke(kTable, {0x11});
  std::vector<uint8_t> image(cart.size());
  for (const auto &[offset, value] : cart.placed()) image[offset] = value;
  ASSERT_EQ(image[cart.offset_of(kSetUp)], 0xE6);
  image[cart.offset_of(kSetUp)] = 0xF6;
  image[cart.offset_of(kTable)] = 0x22;
  own_image::override_image(&image);
  const size_t mark = own_image::lines().size();

  load_over_image(cart, image);
  EXPECT_EQ(g_rom[cart.offset_of(kSetUp)], 0xF6) << "the image's code";
  EXPECT_EQ(g_rom[cart.offset_of(kTable)], 0x11) << "the test's table";
  expect_equivalent(bank_C2_E2DB_M1X1, [] {
    g_cpu.X = 0;
    set_object(kObject, field::kInUse, 1);
  });
  EXPECT_EQ(own_image::take_lines_since(mark),
            std::vector<std::string>{"block $C2E2DF: the image takes +1 cycles on its constant"});
}

}  // namespace
