// The execution-mode policy for optimized replacements of the faithful path
// (the "floor"): decided once per process from the build default and two
// environment switches, with a registry of replacements and a fallback count.
#pragma once

#include <cstdint>

enum TarvixExecutionMode : uint32_t {
  kExecutionOff = 0,
  kExecutionOn = 1,
  kExecutionForce = 2,   // a fallback to the floor counts as a failure
  kExecutionVerify = 3,  // replacements run, the floor's results are published
  kExecutionAuto = 4,
};

uint32_t tarvix_execution_mode(uint32_t build_default);
const char *tarvix_execution_mode_name(uint32_t mode);
bool tarvix_execution_optimized_allowed(uint32_t mode);
bool tarvix_execution_publishes_floor(uint32_t mode);
bool tarvix_execution_fallback_is_failure(uint32_t mode);
// Keeps the pointer itself (not a copy) while fewer than 32 are kept.
void tarvix_execution_register_optimization(const char *name);
uint32_t tarvix_execution_optimization_count();
uint32_t tarvix_execution_note_fallback(const char *name);
uint32_t tarvix_execution_fallback_count();

// Forgets the resolved mode, the registrations and the fallbacks (tests).
void tarvix_execution_mode_reset();
