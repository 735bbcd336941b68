/*
 * Reads monotonic time in nanoseconds, which the clock cuts down to whole milliseconds.
 */
#include "platform/linux/clock.h"

#include <time.h>

namespace zk {

int64_t monotonic_ns() {
  timespec now;
  // The finer clock steps in when the coarse one cannot be read.
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

uint64_t LinuxClock::now_ms() { return static_cast<uint64_t>(monotonic_ns() / 1'000'000); }

}  // namespace zk
