// A monotonic clock, read at the scan's poll points to pace its progress line.
#pragma once

#include <cstdint>

namespace zk {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since some fixed moment; never goes back.
  virtual uint64_t now_ms() = 0;
};

}  // namespace zk
