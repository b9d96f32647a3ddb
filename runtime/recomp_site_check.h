// The start-up site check of translated routines. A translated routine
// pushes the guest's return bytes at its calls and hands jumps over by
// address; where those sites come from our own reconstruction of the guest
// code rather than from the cartridge, a wrong one would send the
// interpreter to a wrong instruction after a yield. So every routine lists
// the sites it relies on, each is compared with the loaded image before the
// first frame, and a routine with a mismatch is handed to the interpreter
// from its entry: a wrong reconstruction costs speed, never correctness.
#pragma once

#include <cstdint>

enum class RecompSiteForm : uint8_t {
  kJsr,           // JSR absolute: $20, the callee's address
  kJsl,           // JSL long: $22, the callee's 24-bit address
  kIndexedCall,   // JSR (absolute,X): $FC, the table's address
  kJmp,           // JMP absolute: $4C, the target's address
  kJml,           // JML long: $5C, the target's 24-bit address
  kIndexedJump,   // JMP (absolute,X): $7C, the table's address
};

// An operand the routine does not rely on: only the opcode is compared.
constexpr uint32_t kRecompSiteAnyOperand = 0xFFFFFFFF;

struct RecompSite {
  uint32_t site24;
  RecompSiteForm form;
  uint32_t operand24;  // callee, target or table; kRecompSiteAnyOperand
};

struct RecompSiteRoutine {
  const char *name;
  uint32_t entry24;
  const RecompSite *sites;
  uint32_t count;
};

// Adds a routine's list, at static initialisation; the list must live as
// long as the program. Returns 1, or 0 when the registry is full.
int recomp_site_check_register(const RecompSiteRoutine *routine);

// Compares every registered site with the cartridge image now mapped and
// hands each routine with a mismatch over. Prints one summary line on
// standard error and, with TARVIX_SITE_CHECK_LIST set (not "0"),
// "[recomp] site check failed: %s at $%06X\n" for each such routine (its
// first mismatch). Returns how many routines were handed over.
uint32_t recomp_site_check_run();

// Whether the image now mapped holds this one site (no image: false). For
// reports that list every mismatch, where the run stops at a routine's first.
bool recomp_site_check_site_holds(const RecompSite &site);

// Routines handed over by the last run; the variant entries read it.
extern uint32_t g_recomp_handed_over_count;
bool recomp_site_check_handed_over(uint32_t entry24);

// Every routine runs translated again.
void recomp_site_check_reset();

// The registered lists, for tests that check them against guest code.
uint32_t recomp_site_check_routine_count();
const RecompSiteRoutine *recomp_site_check_routine_at(uint32_t index);
