/*
 * Tests the recompiled interrupt handlers of a SNES game against guest code placed in a cartridge
 * image: an NMI handler that turns the controllers' automatic read into held, previous and pressed
 * words, and an IRQ head that picks one of two bodies by a mode byte in RAM. SetUp reloads the
 * cartridge, interrupted() gives the CPU register state of its own, and call_guest runs a handler
 * as an interrupt. The checks cover the RAM the handler writes, registers and P restored on
 * return, stack depth and cycle counts. Two later tests check that yielding at each block start
 * and resuming in the interpreter ends the same way, and that the call sites hold.
 */
#include <gtest/gtest.h>

#include "console/joypad.h"
#include "console/snes.h"
#include "game/game_routines.h"
#include "runtime/cpu_ops.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"

namespace {

// Word addresses of each controller's held, previous-held and newly pressed buttons. Each value is
// 16 bits, so the next one starts two bytes later.
constexpr uint16_t kJoy1Held = 0x00A1, kJoy1Prev = 0x00A3, kJoy1Pressed = 0x00A5;
constexpr uint16_t kJoy2Held = 0x00A7, kJoy2Prev = 0x00A9, kJoy2Pressed = 0x00AB;
// kIrqMode picks the IRQ body. Each body writes its own marker byte to kBodyMarker, so the test
// can tell which one ran.
constexpr uint16_t kIrqMode = 0x00D7, kBodyMarker = 0x1F00;
// Button bits as they appear in the held words the tests compare.
constexpr uint16_t kButtonB = 0x8000, kButtonY = 0x4000, kButtonA = 0x0080;

// Our guest code of the vector stubs, the NMI handler and the IRQ head
// with its table of two bodies, which mark $1F00 and pull the registers.
GameCart interrupt_cart() {
  GameCart cart;
  // The NMI path's block set further down begins at $00:FFA8, so the stub written there leads into
  // the handler at $C0:04E1.
  cart.poke(0x00FF90, {0x5C, 0xAB, 0x01, 0xC0});
  cart.poke(0x00FFA8, {0x5C, 0xE1, 0x04, 0xC0});
  cart.poke(0xC004E1, {0xC2, 0x38, 0x48, 0xDA, 0x5A, 0x0B, 0x8B, 0xA9, 0x00, 0x00, 0x5B, 0xE2, 0x30, 0xA9, 0x80,
                       0x48, 0xAB, 0xAD, 0x10, 0x42, 0xAD, 0x12, 0x42, 0x4A, 0xB0, 0xFA, 0xC2, 0x30, 0xA5, 0xA1,
                       0x85, 0xA3, 0xAE, 0x18, 0x42, 0x8A, 0x29, 0x0F, 0x00, 0xF0, 0x03, 0xA2, 0x00, 0x00, 0x86,
                       0xA1, 0x8A, 0x45, 0xA3, 0x25, 0xA1, 0x85, 0xA5, 0xA5, 0xA7, 0x85, 0xA9, 0xAE, 0x1A, 0x42,
                       0x8A, 0x29, 0x0F, 0x00, 0xF0, 0x03, 0xA2, 0x00, 0x00, 0x86, 0xA7, 0x8A, 0x45, 0xA9, 0x25,
                       0xA7, 0x85, 0xAB, 0xC2, 0x30, 0xAB, 0x2B, 0x7A, 0xFA, 0x68, 0x40});
  cart.poke(0xC001AB, {0xC2, 0x38, 0x48, 0xDA, 0x5A, 0x0B, 0x8B, 0xA9, 0x00, 0x00, 0x5B, 0xE2, 0x30, 0xA9, 0x80,
                       0x48, 0xAB, 0xAD, 0x11, 0x42, 0xAE, 0xD7, 0x00, 0x7C, 0xC5, 0x01, 0x00, 0x03, 0x20, 0x03});
  // Two bodies with the same code except for the marker byte. A check of $1F00 therefore shows
  // which table entry the head jumped through.
  for (const uint32_t body : {0xC00300u, 0xC00320u}) {
    const uint8_t marker = body == 0xC00300u ? 0xA5 : 0x5A;
    cart.poke(body, {0xA9, marker, 0x8D, 0x00, 0x1F, 0xC2, 0x30, 0xAB, 0x2B, 0x7A, 0xFA, 0x68, 0x40});
  }
  return cart;
}

// The NMI handler's variants by widths, (m << 1) | x.
const RecompFunc kNmiVariants[] = {bank_C0_04E1_M0X0, bank_C0_04E1_M0X1, bank_C0_04E1_M1X0, bank_C0_04E1_M1X1};

class Interrupts : public GameFixture {
 protected:
  // The tests call SetUp again for each case, so every run starts from a freshly loaded cartridge.
  void SetUp() override {
    GameFixture::SetUp();
    load(interrupt_cart());
  }
  // The automatic read's words of the two controllers.
  void pads(uint16_t joy1, uint16_t joy2) {
    // Each controller's word goes through joypad_auto_read_word, so the handler sees the buttons
    // in the form the automatic read produces.
    snes->padWord[0] = joypad_auto_read_word(joy1);
    snes->padWord[1] = joypad_auto_read_word(joy2);
  }
  // Interrupted code with registers of its own.
  static void interrupted(uint8_t m, uint8_t x) {
    set_widths(m, x);
    g_cpu.A = 0x1357;
    g_cpu.X = x ? 0x24 : 0x2468;
    g_cpu.Y = x ? 0x36 : 0x3690;
    g_cpu.D = 0x0C80;
    g_cpu.DB = 0x7E;
    cpu_op_set_carry(&g_cpu, 1);
  }
};

// One NMI scenario: the controller 1 held word from the previous frame, the raw pad words, and the
// held and pressed results expected for the new frame, plus the cycle count.
struct NmiCase {
  const char *what;
  uint16_t held1_before, pad1, pad2;
  uint16_t held1, pressed1, held2;
  uint64_t cycles;
};

// Pressed means held now but not before. For example, in "B held, Y pressed" the previous word is
// $8000 and the new one is $C000; their XOR is $4000, and ANDed with the new word that leaves only
// Y.
TEST_F(Interrupts, NmiHandlerTurnsTheAutomaticReadIntoHeldPreviousAndPressed) {
  // 166 cycles with two standard controllers and one poll; 2 more for each
  // device that is not a standard pad.
  const NmiCase cases[] = {
      {"B pressed", 0, kButtonB, 0, kButtonB, kButtonB, 0, 166},
      {"B held from the frame before", kButtonB, kButtonB, 0, kButtonB, 0, 0, 166},
      {"B held, Y pressed", kButtonB, kButtonB | kButtonY, kButtonA, kButtonB | kButtonY, kButtonY, kButtonA, 166},
      {"every button released", kButtonB | kButtonA, 0, 0, 0, 0, 0, 166},
      {"a device with a low bit set reads as no buttons", kButtonB, 0x0001 | kButtonA, 0x0008, 0, 0, 0, 170},
  };
  for (const NmiCase &c : cases) {
    // Each scenario runs under all four register-width combinations, so every compiled variant
    // must give the same RAM, registers and cycles.
    for (const uint8_t widths : {0, 1, 2, 3}) {
      SetUp();
      SCOPED_TRACE(testing::Message() << c.what << ", widths " << int(widths));
      interrupted(widths >> 1, widths & 1);
      pads(c.pad1, c.pad2);
      set_object16(0, kJoy1Held, c.held1_before);
      // Controller 2's previous held word is $0F00, which shares no bit with the test's pad 2
      // words. That is why pressed2 is expected to equal held2.
      set_object16(0, kJoy2Held, 0x0F00);
      const GuestRegisters entry = registers();
      const uint8_t p_entry = g_cpu.P;
      const auto before = ram_snapshot();
      EXPECT_EQ(call_guest(kNmiVariants[widths], 0xC0, GuestCall::kInterrupt), 0u);
      // Each word is listed as its low byte and then its high byte. The Prev entries show that the
      // old held word is copied before the new one is stored.
      expect_ram_changes(before, {{kJoy1Prev, uint8_t(c.held1_before)}, {kJoy1Prev + 1, uint8_t(c.held1_before >> 8)},
                                  {kJoy1Held, uint8_t(c.held1)}, {kJoy1Held + 1, uint8_t(c.held1 >> 8)},
                                  {kJoy1Pressed, uint8_t(c.pressed1)}, {kJoy1Pressed + 1, uint8_t(c.pressed1 >> 8)},
                                  {kJoy2Prev, 0x00}, {kJoy2Prev + 1, 0x0F},
                                  {kJoy2Held, uint8_t(c.held2)}, {kJoy2Held + 1, uint8_t(c.held2 >> 8)},
                                  {kJoy2Pressed, uint8_t(c.held2)}, {kJoy2Pressed + 1, uint8_t(c.held2 >> 8)}});
      EXPECT_EQ(g_cpu.A, entry.A);
      EXPECT_EQ(g_cpu.X, entry.X);
      EXPECT_EQ(g_cpu.Y, entry.Y);
      EXPECT_EQ(g_cpu.D, entry.D);
      EXPECT_EQ(g_cpu.DB, entry.DB);
      // P is compared with the value captured directly before the call, so every flag, not only
      // the width bits, has to come back.
      EXPECT_EQ(g_cpu.P, p_entry);
      expect_p_matches_flags();
      // S back at kEntryS and an empty recompiled stack show that the handler returned through its
      // own exit with nothing left pushed.
      EXPECT_EQ(g_cpu.S, kEntryS);
      EXPECT_EQ(g_recomp_stack_top, 0);
      // 166 for standard pads. The last scenario has two devices that are not standard pads, so
      // 166 + 2 + 2 = 170.
      EXPECT_EQ(g_cpu.cycles, c.cycles);
    }
  }
}

TEST_F(Interrupts, NmiStubJumpsOnAndAcknowledgesTheNmi) {
  interrupted(1, 1);
  pads(kButtonA, 0);
  // The flag is set beforehand so that the check afterwards shows the handler acknowledged the
  // NMI.
  snes->nmiFlag = 1;
  g_memsel = 1;
  const uint64_t clock = g_cpu.master_clock;
  EXPECT_EQ(call_guest(I_NMI_M1X1, 0x00, GuestCall::kInterrupt), 0u);
  EXPECT_EQ(word_at(kJoy1Held), kButtonA);
  EXPECT_EQ(snes->nmiFlag, 0);
  // The stub's 4 cycles come before the handler's 166.
  EXPECT_EQ(g_cpu.cycles, 4u + 166);
  // At least 4 × 8 + 166 × 6 = 1028 master clocks. This is a lower bound only, because the
  // handler's clocks per cycle are not fixed here.
  EXPECT_GE(g_cpu.master_clock - clock, 4u * 8 + 166 * 6) << "the stub's block runs in bank $00 at 8 clocks a cycle";
  EXPECT_EQ(g_cpu.S, kEntryS);
}

// One IRQ scenario: the entry function and its bank, the mode byte, the marker the chosen body
// must leave, and the expected cycles.
struct IrqCase {
  const char *what;
  RecompFunc entry;
  uint8_t bank;
  uint8_t irq_mode;
  uint8_t marker;
  uint64_t cycles;
};

// The head's block of 47 runs up to the indirect jump, which the
// interpreter charges as it executes it (6); the body takes 40 to its RTI.
constexpr uint64_t kIrqCycles = 47 + 6 + 40;

TEST_F(Interrupts, IrqHeadAcknowledgesTheTimerAndRunsTheBodyOfItsMode) {
  // Mode 2 selects the second table entry, so the mode steps by two per entry.
  const IrqCase cases[] = {
      {"mode 0 after the boot: the first table entry", bank_C0_01AB_M1X1, 0xC0, 0, 0xA5, kIrqCycles},
      {"mode 2: the second entry", bank_C0_01AB_M0X0, 0xC0, 2, 0x5A, kIrqCycles},
      {"through the stub", I_IRQ_M0X1, 0x00, 2, 0x5A, 4 + kIrqCycles},
  };
  for (const IrqCase &c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    interrupted(1, 1);
    g_ram[kIrqMode] = c.irq_mode;
    // Set so that clearing it shows the timer interrupt was acknowledged.
    snes->irqFlag = 1;
    const GuestRegisters entry = registers();
    EXPECT_EQ(call_guest(c.entry, c.bank, GuestCall::kInterrupt), 0u);
    EXPECT_EQ(g_ram[kBodyMarker], c.marker);
    EXPECT_EQ(snes->irqFlag, 0);
    EXPECT_EQ(g_cpu.A, entry.A);
    EXPECT_EQ(g_cpu.X, entry.X);
    EXPECT_EQ(g_cpu.D, entry.D);
    EXPECT_EQ(g_cpu.DB, entry.DB);
    EXPECT_EQ(g_cpu.P, entry.P);
    EXPECT_EQ(g_cpu.S, kEntryS);
    EXPECT_EQ(g_recomp_stack_top, 0);
    // The case through the stub adds the stub's 4 cycles: 4 + 93 = 97.
    EXPECT_EQ(g_cpu.cycles, c.cycles);
  }
}

// expect_block_equivalence returns the set of block starts reached. Each set below must match
// exactly.
TEST_F(Interrupts, YieldAtEveryBlockStartResumesInTheInterpreterToTheSameEnd) {
  const GameCart cart = interrupt_cart();
  auto prepare = [this] {
    interrupted(0, 1);
    // The low bit $0004 on pad 1 is set so that this run also takes a path decided by the device
    // bits.
    pads(kButtonB | 0x0004, kButtonA);
  };
  EXPECT_EQ(expect_block_equivalence(cart, bank_C0_04E1_M0X1, 0xC0, prepare, GuestCall::kInterrupt),
            (std::set<uint32_t>{0xC004E1, 0xC004F5, 0xC004FB, 0xC0050A, 0xC0050D, 0xC00526}));
  // The same handler entered through its stub. The only extra block is the stub's own at $00:FFA8.
  EXPECT_EQ(expect_block_equivalence(cart, I_NMI_M0X1, 0x00, prepare, GuestCall::kInterrupt),
            (std::set<uint32_t>{0x00FFA8, 0xC004E1, 0xC004F5, 0xC004FB, 0xC0050A, 0xC0050D, 0xC00526}));
  // Every variant of both handlers: the NMI handler with two devices that
  // are not standard pads, through both zeroing blocks; the IRQ head in mode 2.
  const RecompFunc irq[] = {bank_C0_01AB_M0X0, bank_C0_01AB_M0X1, bank_C0_01AB_M1X0, bank_C0_01AB_M1X1};
  for (const uint8_t widths : {0, 1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "widths " << int(widths));
    auto two_devices = [this, widths] {
      interrupted(widths >> 1, widths & 1);
      pads(kButtonB | 0x0001, 0x0008);
    };
    // Two devices that are not standard pads add $C0:0523 to the blocks of the first run.
    EXPECT_EQ(expect_block_equivalence(cart, kNmiVariants[widths], 0xC0, two_devices, GuestCall::kInterrupt),
              (std::set<uint32_t>{0xC004E1, 0xC004F5, 0xC004FB, 0xC0050A, 0xC0050D, 0xC00523, 0xC00526}));
    auto irq_mode_2 = [widths] {
      interrupted(widths >> 1, widths & 1);
      g_ram[kIrqMode] = 2;
    };
    // The head's compiled block ends at the indirect jump, and the interpreter carries on from
    // there. So $C0:01AB is the only block start in mode 2.
    EXPECT_EQ(expect_block_equivalence(cart, irq[widths], 0xC0, irq_mode_2, GuestCall::kInterrupt),
              (std::set<uint32_t>{0xC001AB}));
  }
}

// Checks the call sites at the two vector stubs and the IRQ head.
TEST_F(Interrupts, OurGuestCodeHoldsItsCallSites) { expect_sites_hold({0x00FF90, 0x00FFA8, 0xC001AB}); }

}  // namespace
