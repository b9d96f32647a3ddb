#include "runtime/recomp_frame.h"

#include <cstdio>
#include <cstdlib>

void recomp_alias_leaked(uint32_t result, const char *alias_name) {
  std::fprintf(stderr, "[recomp] non-local-return SKIP_%d leaked past void alias %s\n", static_cast<int>(result),
               alias_name ? alias_name : "?");
  std::abort();
}
