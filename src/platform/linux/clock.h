// The clock on Linux: the coarse monotonic clock, which the vDSO reads without
// a system call; its few milliseconds of grain are plenty for a status line.
#pragma once

#include "platform/clock.h"

namespace zk {

class LinuxClock final : public Clock {
 public:
  uint64_t now_ms() override;
};

}  // namespace zk
