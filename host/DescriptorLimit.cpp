#include "host/DescriptorLimit.h"

#include <sys/resource.h>

namespace {

// Listening socket, logs, the loaded libraries' files, the configuration
// file monitor, standard streams, and some room to spare.
constexpr uint64_t kProgramReserve = 64;
// Per running call: its connection to the central server and one more (a
// page file or the logoff connection).
constexpr uint64_t kReservePerCall = 2;

}  // namespace

uint64_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? UINT32_MAX : static_cast<uint64_t>(limit.rlim_cur);
}

uint64_t DefaultMaxConnections(uint64_t descriptor_limit, unsigned threads) {
  const uint64_t reserve = kProgramReserve + kReservePerCall * threads;
  return descriptor_limit > reserve ? descriptor_limit - reserve : 1;
}
