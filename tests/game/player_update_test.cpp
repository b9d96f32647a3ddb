/*
 * Checks three groups of translated bank C1 routines that hand work to guest code. The first is
 * the player update at $C1:0EFE, which calls a per-type handler through a word table. The second
 * is ten stubs that load an index and jump through a table, and the third is two adapters that
 * long-call an actor and return by RTS. Each fixture builds its own cart; the guest handlers,
 * table targets and actors note what they saw in work RAM from $0B00. The tests compare those
 * notes, record fields, the stack, D, DB and the recomp stack top against expected values. They
 * also check that the cart holds the call sites and that yields at block starts end the same way
 * in the interpreter.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// kLoopActive must read 1 inside the handler and 0 afterwards. kSeed is the random word that the
// update advances once.
constexpr uint16_t kPlayer = pool::kPlayer, kLoopActive = 0x0B99, kSeed = 0x00F5;
// Player-record offsets: the contact and solid bytes, the previous-position words copied from X
// and Y, and the cooldown.
constexpr uint8_t kContact = 0x2B, kSolid = 0x2C, kPrevX = 0x23, kPrevY = 0x25, kCooldown = 0x4C;
// What the guest routines below saw, in work RAM.
constexpr uint16_t kSeen = 0x0B00, kHandlerVisible = 0x0B0F;

// Our guest code of the player update; a handler per type at $C1:8000 (type
// 0) and $C1:8040 (type 1) that notes A, X, P (less V, the update's
// caller's), D, its return bytes and the loop flag, sets `visible` from $0B0F
// and a contact bit of its own.
GameCart player_update_cart() {
  GameCart cart;
  cart.poke(0xC10EFE, {0x0B, 0xC2, 0x20, 0xA9, 0x00, 0x0C, 0x5B, 0xE2, 0x20, 0xA9, 0x01, 0x8D, 0x99, 0x0B, 0xAF,
                       0x2B, 0x0C, 0x7E, 0x0F, 0x2C, 0x0C, 0x7E, 0x8F, 0x2B, 0x0C, 0x7E, 0x22, 0xD3, 0x01, 0xC1,
                       0xC2, 0x20, 0xAF, 0x05, 0x0C, 0x7E, 0x8F, 0x23, 0x0C, 0x7E, 0xAF, 0x08, 0x0C, 0x7E, 0x8F,
                       0x25, 0x0C, 0x7E, 0xE2, 0x20, 0xAD, 0x0A, 0x0C, 0x0A, 0xAA, 0xFC, 0x4F, 0x0F, 0x64, 0x2C,
                       0xA5, 0x4C, 0xC9, 0x08, 0x90, 0x0A, 0x64, 0x0E, 0x29, 0x03, 0xC9, 0x03, 0xF0, 0x02, 0xE6,
                       0x0E, 0x2B, 0x9C, 0x99, 0x0B, 0x6B});
  guest_code::random_generator(cart);
  // One body serves both types, so only the X it notes shows which table entry was taken.
  const std::vector<uint8_t> handler = {0x8D, 0x00, 0x0B, 0x8E, 0x01, 0x0B, 0x08, 0x68, 0x29, 0xBF, 0x8D, 0x02,
                                        0x0B, 0x7B, 0x8D, 0x03, 0x0B, 0xEB, 0x8D, 0x04, 0x0B, 0xA3, 0x01, 0x8D,
                                        0x05, 0x0B, 0xA3, 0x02, 0x8D, 0x06, 0x0B, 0xAD, 0x99, 0x0B, 0x8D, 0x07,
                                        0x0B, 0xAD, 0x0F, 0x0B, 0x85, 0x0E, 0xA9, 0x10, 0x04, 0x2C, 0x60};
  cart.poke(0xC18000, handler);
  cart.poke(0xC18040, handler);
  // Handler table at $C1:0F4F, one word per type, indexed by X.
  cart.poke16(0xC10F4F, 0x8000);
  cart.poke16(0xC10F51, 0x8040);
  return cart;
}

class PlayerUpdate : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(player_update_cart());
  }
  // Sentinels throughout. D = 0x1234 must come back after the update runs the handler with D on
  // the player record. Contact 0x01 and solid 0x04 combine to 0x05. The position words must
  // reappear in the previous-position fields.
  static void place(uint8_t type, uint8_t cooldown, uint8_t handler_visible) {
    set_widths(1, 1);
    g_cpu.D = 0x1234;
    set_object(kPlayer, field::kType, type);
    set_object(kPlayer, kCooldown, cooldown);
    set_object(kPlayer, field::kVisible, 0x33);
    set_object(kPlayer, kContact, 0x01);
    set_object(kPlayer, kSolid, 0x04);
    set_object16(kPlayer, field::kX, 0x0123);
    set_object16(kPlayer, field::kY, 0x0456);
    set_object16(kSeed, 0, 0x0D37);
    g_ram[kHandlerVisible] = handler_visible;
  }
};

// The noted X is twice the type's low bits: types 1 and 0x81 give 2, and 0x80 gives 0. Bit 7 of
// the type reaches the handler as carry. A cooldown below 8 keeps the visible value the handler
// wrote (0x5A). From 8 up, visible is 0 when both of the cooldown's low two bits are set (11,
// 0xFF) and 1 otherwise (8, 9, 10, 12).
TEST_F(PlayerUpdate, KeepsTheFieldsAroundTheHandlerOfThePlayersType) {
  struct Case {
    uint8_t type, cooldown;
    int visible;  // -1: as the handler set it
    uint8_t handler_x;
    bool carry;
  } cases[] = {
      {1, 0, -1, 2, false},   {1, 7, -1, 2, false},  {1, 8, 1, 2, false},   {1, 9, 1, 2, false},
      {1, 10, 1, 2, false},   {1, 11, 0, 2, false},  {1, 0xFF, 0, 2, false}, {0x80, 0, -1, 0, true},
      {0x81, 12, 1, 2, true},
  };
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " cooldown " << int(c.cooldown));
    place(c.type, c.cooldown, 0x5A);
    EXPECT_EQ(call_long(bank_C1_0EFE_M1X1), 0u);
    EXPECT_EQ(g_ram[kSeen], c.handler_x) << "A at the handler";
    EXPECT_EQ(g_ram[kSeen + 1], c.handler_x) << "X at the handler";
    // Mask 0x31 keeps the M and X width bits and carry.
    EXPECT_EQ(g_ram[kSeen + 2] & 0x31, 0x30 | c.carry) << "8-bit registers, carry = bit 7 of type";
    EXPECT_EQ(word_at(kSeen + 3), kPlayer) << "D at the handler";
    // The return address as pushed by the handler's indexed call, which RTS resumes one byte past.
    EXPECT_EQ(word_at(kSeen + 5), 0x0F37) << "the indexed call's return bytes";
    EXPECT_EQ(g_ram[kSeen + 7], 1) << "object_loop_active while the handler runs";
    EXPECT_EQ(g_ram[kPlayer + field::kVisible], c.visible < 0 ? 0x5A : c.visible);
    EXPECT_EQ(g_ram[kPlayer + kContact], 0x05);
    // The update clears solid after the handler has set its 0x10 bit there.
    EXPECT_EQ(g_ram[kPlayer + kSolid], 0x00) << "the handler's own bit is lost";
    EXPECT_EQ(word_at(kPlayer + kPrevX), 0x0123);
    EXPECT_EQ(word_at(kPlayer + kPrevY), 0x0456);
    EXPECT_EQ(word_at(kSeed), 0x275E) << "advanced once from $0D37";
    EXPECT_EQ(g_ram[kLoopActive], 0);
    EXPECT_EQ(g_cpu.D, 0x1234);
    EXPECT_EQ(g_cpu.DB, 0x80);
    EXPECT_EQ(g_cpu.S, kEntryS);
    // The update leaves no entries on the recomp stack.
    EXPECT_EQ(g_recomp_stack_top, 0);
    expect_p_matches_flags();
  }
}

TEST_F(PlayerUpdate, OurGuestCodeHoldsEveryCallSiteTheUpdateReliesOn) { expect_sites_hold({0xC10EFE}); }

TEST_F(PlayerUpdate, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = player_update_cart();
  // Cooldown 9 (low bits 01) passes through the block at $C1:0F48, while cooldown 11 (low bits 11)
  // skips it. This matches their visible results of 1 and 0.
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0EFE_M1X1, 0xC1, [] { place(1, 9, 0x5A); }),
            (std::set<uint32_t>{0xC10EFE, 0xC101D3, 0xC10F1C, 0xC10F38, 0xC10F40, 0xC10F48, 0xC10F4A}));
  EXPECT_EQ(expect_block_equivalence(cart, bank_C1_0EFE_M1X1, 0xC1, [] { place(0, 11, 0x5A); }),
            (std::set<uint32_t>{0xC10EFE, 0xC101D3, 0xC10F1C, 0xC10F38, 0xC10F40, 0xC10F4A}));
}

// The ten stubs: LDX dp / JMP ($9200,X); the table's word 0 names a routine
// that notes X and P (less C and V, which the stubs hand on from their
// callers), and the misaligned word at +1 names another.
struct Stub {
  // index_field is the direct-page offset from which the stub loads X.
  RecompFunc entry;
  uint32_t addr;
  uint8_t index_field;
};
constexpr Stub kStubs[] = {
    {bank_C1_12CC_M1X1, 0xC112CC, 0x02}, {bank_C1_1FBF_M1X1, 0xC11FBF, 0x02}, {bank_C1_212B_M1X1, 0xC1212B, 0x02},
    {bank_C1_27BB_M1X1, 0xC127BB, 0x02}, {bank_C1_294B_M1X1, 0xC1294B, 0x02}, {bank_C1_3EA5_M1X1, 0xC13EA5, 0x01},
    {bank_C1_5557_M1X1, 0xC15557, 0x01}, {bank_C1_6963_M1X1, 0xC16963, 0x01}, {bank_C1_6C81_M1X1, 0xC16C81, 0x01},
    {bank_C1_72DD_M1X1, 0xC172DD, 0x01},
};

GameCart stubs_cart() {
  GameCart cart;
  for (const Stub &s : kStubs) cart.poke(s.addr, {0xA6, s.index_field, 0x7C, 0x00, 0x92});
  // Index 0 reads word $9000. Index 1 reads the bytes $90 $91 as the word $9190.
  cart.poke(0xC19200, {0x00, 0x90, 0x91});
  cart.poke(0xC19000, {0x8E, 0x00, 0x0B, 0x08, 0x68, 0x29, 0xBE, 0x8D, 0x01, 0x0B, 0x60});  // STX / PHP / PLA / AND / STA / RTS
  cart.poke(0xC19190, {0xA9, 0x77, 0x8D, 0x02, 0x0B, 0x60});                    // LDA #$77 / STA $0B02 / RTS
  return cart;
}

class PlayerStubs : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(stubs_cart());
  }
  // X = 0x55 is a sentinel that shows whether the stub loaded X before a yield.
  static void place(const Stub &s, uint16_t record, uint8_t index) {
    set_widths(1, 1);
    g_cpu.D = record;
    g_cpu.X = 0x55;
    set_object(record, s.index_field, index);
  }
};

TEST_F(PlayerStubs, LoadTheIndexAndHandTheJumpToTheInterpreter) {
  for (const Stub &s : kStubs) {
    // Each stub runs on both records; kAux's D has a nonzero low byte, which costs the extra cycle
    // checked further down.
    for (const uint16_t record : {pool::kPlayer, pool::kAux}) {
      SetUp();
      SCOPED_TRACE(testing::Message() << std::hex << s.addr << " at " << record);
      place(s, record, 0);
      EXPECT_EQ(call_near(s.entry, 0xC1), 0u);
      EXPECT_EQ(g_ram[kSeen], 0) << "X = the index";
      // Mask 0x82 keeps N and Z; index 0 must set Z and clear N.
      EXPECT_EQ(g_ram[kSeen + 1] & 0x82, 0x02) << "N and Z from it";
      EXPECT_EQ(g_cpu.S, kEntryS);
      EXPECT_EQ(g_recomp_stack_top, 0);

      SetUp();
      place(s, record, 1);
      EXPECT_EQ(call_near(s.entry, 0xC1), 0u);
      EXPECT_EQ(g_ram[kSeen + 2], 0x77) << "an odd index reads the misaligned word";
      EXPECT_EQ(g_cpu.S, kEntryS);

      SetUp();
      place(s, record, 0);
      // A one-cycle deadline makes the stub yield at its entry. The stub unwinds with its own
      // address as the resume point.
      g_cpu.master_clock = 100;
      arm_deadline(1);
      EXPECT_EQ(call_near(s.entry, 0xC1), kLleYieldUnwind);
      EXPECT_EQ(g_interp_bridge_lle.lle_unwind_pc24, s.addr);
      EXPECT_EQ(g_cpu.X, 0x55) << "yielded before loading X";
      disarm_deadline();
    }
  }
}

TEST_F(PlayerStubs, OurGuestCodeHoldsEveryJumpTheStubsHandOver) {
  expect_sites_hold({0xC112CC, 0xC11FBF, 0xC1212B, 0xC127BB, 0xC1294B, 0xC13EA5, 0xC15557, 0xC16963, 0xC16C81,
                     0xC172DD});
}

TEST_F(PlayerStubs, ChargeNineCyclesAndOneMoreForAnUnalignedRecord) {
  // The noting routine at $9000 takes 23 cycles.
  for (const uint16_t record : {pool::kPlayer, pool::kAux}) {
    SetUp();
    place(kStubs[0], record, 0);
    EXPECT_EQ(call_near(bank_C1_12CC_M1X1, 0xC1), 0u);
    // Nine cycles for the stub plus 23 for the target routine. The 65816 adds one cycle to a
    // direct-page access when D's low byte is nonzero.
    EXPECT_EQ(g_cpu.cycles, (record == pool::kAux ? 10u : 9u) + 23u);
  }
  const GameCart cart = stubs_cart();
  for (const uint16_t record : {pool::kPlayer, pool::kAux}) {
    EXPECT_EQ(expect_block_equivalence(
                  cart, bank_C1_12CC_M1X1, 0xC1, [record] { place(kStubs[0], record, 0); }, GuestCall::kNear),
              (std::set<uint32_t>{0xC112CC}));
    EXPECT_EQ(expect_block_equivalence(
                  cart, bank_C1_3EA5_M1X1, 0xC1, [record] { place(kStubs[5], record, 0); }, GuestCall::kNear),
              (std::set<uint32_t>{0xC13EA5}));
  }
}

// The adapters: JSL actor / RTS; the actors note D, DB and their return bytes.
GameCart adapters_cart() {
  GameCart cart;
  cart.poke(0xC13E1A, {0x22, 0xF3, 0x6D, 0xC0, 0x60});
  cart.poke(0xC13E38, {0x22, 0x83, 0x6F, 0xC0, 0x60});
  const std::vector<uint8_t> actor = {0xE2, 0x30, 0xA3, 0x01, 0x8D, 0x03, 0x0B, 0xA3, 0x02, 0x8D, 0x04,
                                      0x0B, 0xA3, 0x03, 0x8D, 0x05, 0x0B, 0x8B, 0x68, 0x8D, 0x02, 0x0B,
                                      0x7B, 0x8D, 0x00, 0x0B, 0xEB, 0x8D, 0x01, 0x0B, 0x6B};
  cart.poke(0xC06DF3, actor);
  cart.poke(0xC06F83, actor);
  return cart;
}

class EffectAdapters : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    load(adapters_cart());
  }
  static void place() {
    set_widths(0, 1);  // a 16-bit accumulator: no translated actor for it
    // A recognisable D that the actor must see unchanged, with DB still 0x80.
    g_cpu.D = 0x1780;
  }
};

TEST_F(EffectAdapters, ReachTheActorThroughTheInterpreterAndReturnByRts) {
  for (const auto &[adapter, return_bytes] :
       {std::pair<RecompFunc, uint16_t>{bank_C1_3E1A_M1X1, 0x3E1D}, {bank_C1_3E38_M1X1, 0x3E3B}}) {
    SetUp();
    place();
    EXPECT_EQ(call_near(adapter, 0xC1), 0u);
    EXPECT_EQ(word_at(kSeen), 0x1780) << "the caller's D";
    EXPECT_EQ(g_ram[kSeen + 2], 0x80) << "the caller's DB";
    // Adapter address + 3, for example 0x3E1A + 3 = 0x3E1D, is the last byte of the long call. The
    // bank byte 0xC1 follows at kSeen + 5.
    EXPECT_EQ(word_at(kSeen + 3), return_bytes);
    EXPECT_EQ(g_ram[kSeen + 5], 0xC1);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_cpu.PB, 0xC1);
    EXPECT_EQ(g_recomp_stack_top, 0);
  }
}

TEST_F(EffectAdapters, OurGuestCodeHoldsTheirCalls) { expect_sites_hold({0xC13E1A, 0xC13E38}); }

TEST_F(EffectAdapters, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  // The second block begins at 0x3E1E, the RTS just past the four-byte long call.
  EXPECT_EQ(expect_block_equivalence(adapters_cart(), bank_C1_3E1A_M1X1, 0xC1, place, GuestCall::kNear),
            (std::set<uint32_t>{0xC13E1A, 0xC13E1E}));
}

}  // namespace
