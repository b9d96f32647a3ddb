#include "support/host_contract_double.h"

#include <cstdio>

#include "host/host_contract.h"

namespace {
HostContractRecord s_record;
}

HostContractRecord &host_double() { return s_record; }

void host_double_reset() { s_record = HostContractRecord{}; }

void Die(const char *message) { throw HostDieCalled(message); }

void RtlApuLock() {
  ++s_record.apu_lock_depth;
  ++s_record.apu_lock_calls;
}

void RtlApuUnlock() { --s_record.apu_lock_depth; }

void host_report_breadcrumb(const char *format, ...) {
  char line[192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  s_record.breadcrumbs.emplace_back(line);
}
