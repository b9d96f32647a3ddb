// The host's environment switches: "TARVIX_<name>", then "<prefix>_<name>"
// with the title's upper-case game id.
#pragma once

#include <cstdint>

// The title's prefix (the descriptor's env_prefix); null or empty for none.
void host_env_set_prefix(const char *prefix);
// The value of TARVIX_<name> when set and not empty, else of <prefix>_<name>
// when set and not empty, else null. Variable names are cut to 95 characters.
char *HostGetenv(const char *name);
// The switch as a whole number in any base prefix; fallback when unset,
// malformed or above 32 bits.
uint32_t HostGetenvNumber(const char *name, uint32_t fallback);
