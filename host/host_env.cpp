/*
 * Looks up host switches in the environment, first under the fixed TARVIX prefix and then under a
 * title prefix kept in a static buffer, and parses numeric ones.
 */
#include "host/host_env.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char s_prefix[64];

char *lookup(const char *prefix, const char *name) {
  char variable[96];
  std::snprintf(variable, sizeof variable, "%s_%s", prefix, name);
  char *value = std::getenv(variable);
  return value && *value ? value : nullptr;
}

}  // namespace

void host_env_set_prefix(const char *prefix) {
  // The prefix is copied rather than kept, cut to 63 characters; null clears it.
  std::snprintf(s_prefix, sizeof s_prefix, "%s", prefix ? prefix : "");
}

char *HostGetenv(const char *name) {
  if (!name) return nullptr;
  if (char *value = lookup("TARVIX", name)) return value;
  return s_prefix[0] ? lookup(s_prefix, name) : nullptr;
}

uint32_t HostGetenvNumber(const char *name, uint32_t fallback) {
  const char *text = HostGetenv(name);
  if (!text) return fallback;
  errno = 0;
  char *end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  // Base 0 reads "0x10" as 16 and "010" as 8; trailing text such as "12x", an out-of-range errno,
  // or a value above UINT32_MAX gives the fallback.
  if (errno || end == text || *end || value > UINT32_MAX) return fallback;
  return uint32_t(value);
}
