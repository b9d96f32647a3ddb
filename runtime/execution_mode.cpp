/*
 * Decides the execution policy once per process and caches it. The first call to
 * tarvix_execution_mode combines the build default with TARVIX_EXECUTION_MODE and
 * TARVIX_FORCE_FLOOR, logs the result, and stores it. Registered optimization names and a fallback
 * counter live in file-static state beside the cached mode, and reset clears all of it.
 */
#include "runtime/execution_mode.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "base/util.h"

namespace {

constexpr uint32_t kMaxKeptNames = 32;
constexpr uint32_t kFallbacksAlwaysPrinted = 8;
constexpr uint32_t kFallbackPrintEvery = 256;

struct ModeName {
  const char *name;
  uint32_t mode;
};
// Matched case-insensitively; "lle" and "hle" are aliases for off and on.
constexpr ModeName kModeNames[] = {{"off", kExecutionOff},     {"on", kExecutionOn},     {"force", kExecutionForce},
                                   {"verify", kExecutionVerify}, {"auto", kExecutionAuto}, {"lle", kExecutionOff},
                                   {"hle", kExecutionOn}};
// Indexed by mode value, so the order must follow the enum from 0 to 4.
constexpr const char *kNames[] = {"off", "on", "force", "verify", "auto"};

uint32_t s_mode = kExecutionOff;
bool s_resolved = false;
const char *s_optimizations[kMaxKeptNames];
uint32_t s_optimization_count = 0;
uint32_t s_fallbacks = 0;

// A switch is on when its value is non-empty and does not start with '0'. For example, "0" and
// "00" are off, but "false" counts as on.
bool switch_set(const char *value) { return value && *value && *value != '0'; }

}  // namespace

uint32_t tarvix_execution_mode(uint32_t build_default) {
  // Once resolved, later calls ignore their build_default argument.
  if (s_resolved) return s_mode;
  uint32_t mode = build_default;
  const char *source = "build default";
  const char *requested = std::getenv("TARVIX_EXECUTION_MODE");
  if (requested && *requested) {
    bool matched = false;
    for (const ModeName &entry : kModeNames) {
      if (StringEqualsNoCase(requested, entry.name)) {
        mode = entry.mode;
        source = "TARVIX_EXECUTION_MODE";
        matched = true;
        break;
      }
    }
    if (!matched)
      std::fprintf(stderr, "[execution_mode] ignoring TARVIX_EXECUTION_MODE='%s' (expected off|on|force|verify|auto)\n",
                   requested);
  }
  // Applied after the mode variable, so it overrides any mode set there.
  if (switch_set(std::getenv("TARVIX_FORCE_FLOOR"))) {
    mode = kExecutionOff;
    source = "TARVIX_FORCE_FLOOR";
  }
  std::fprintf(stderr,
               "[execution_mode] policy=%s (default %s, from %s) — optimized=%s publishes=%s registered=%u\n",
               tarvix_execution_mode_name(mode), tarvix_execution_mode_name(build_default), source,
               tarvix_execution_optimized_allowed(mode) ? "allowed" : "blocked",
               tarvix_execution_publishes_floor(mode) ? "floor" : "optimized", s_optimization_count);
  if (s_optimization_count == 0) {
    std::fprintf(stderr,
                 "[execution_mode] no optimized replacements are registered in this build — every policy runs the "
                 "faithful floor.\n");
  } else {
    // The count keeps rising past 32, but only the first 32 names were kept, so only those are
    // printed.
    const uint32_t kept = s_optimization_count < kMaxKeptNames ? s_optimization_count : kMaxKeptNames;
    for (uint32_t i = 0; i < kept; ++i) std::fprintf(stderr, "[execution_mode]   optimization[%u]=%s\n", i, s_optimizations[i]);
  }
  s_mode = mode;
  s_resolved = true;
  return s_mode;
}

// Out-of-range values print as "off"; for example, mode 7 gives "off".
const char *tarvix_execution_mode_name(uint32_t mode) { return mode < std::size(kNames) ? kNames[mode] : "off"; }

bool tarvix_execution_optimized_allowed(uint32_t mode) { return mode != kExecutionOff; }

bool tarvix_execution_publishes_floor(uint32_t mode) { return mode == kExecutionOff || mode == kExecutionVerify; }

bool tarvix_execution_fallback_is_failure(uint32_t mode) { return mode == kExecutionForce; }

void tarvix_execution_register_optimization(const char *name) {
  if (!name || !*name) return;
  // Registrations past 32 still raise the count, so it reports every registration even though
  // their names are dropped.
  if (s_optimization_count < kMaxKeptNames) s_optimizations[s_optimization_count] = name;
  ++s_optimization_count;
  std::fprintf(stderr, "[execution_mode] registered optimization: %s\n", name);
}

uint32_t tarvix_execution_optimization_count() { return s_optimization_count; }

uint32_t tarvix_execution_note_fallback(const char *name) {
  const uint32_t total = ++s_fallbacks;
  // Prints the first 8 fallbacks and then every 256th, e.g. totals 1 to 8, 256, 512 and so on.
  if (total <= kFallbacksAlwaysPrinted || total % kFallbackPrintEvery == 0)
    std::fprintf(stderr, "[execution_mode] FALLBACK to floor: %s (total %u)\n", name ? name : "(unnamed)", total);
  return total;
}

uint32_t tarvix_execution_fallback_count() { return s_fallbacks; }

// Clearing s_resolved makes the next tarvix_execution_mode call read the environment again.
void tarvix_execution_mode_reset() {
  s_mode = kExecutionOff;
  s_resolved = false;
  for (const char *&name : s_optimizations) name = nullptr;
  s_optimization_count = 0;
  s_fallbacks = 0;
}
