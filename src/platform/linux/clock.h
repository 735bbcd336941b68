// The clock on Linux: the coarse monotonic clock, which the vDSO reads without
// a system call; its few milliseconds of grain are plenty for a status line.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace zk {

// Nanoseconds on the monotonic clock, coarse where the system has it.
int64_t monotonic_ns();

class LinuxClock final : public Clock {
 public:
  uint64_t now_ms() override;
};

}  // namespace zk
