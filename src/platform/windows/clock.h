// The clock on Windows: the tick count, monotonic, read without a call into
// the kernel; its grain of about 16 ms is plenty for a status line.
#pragma once

#include "platform/clock.h"

namespace zk {

class WindowsClock final : public Clock {
 public:
  uint64_t now_ms() override;
};

}  // namespace zk
