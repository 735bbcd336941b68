/*
 * Counts milliseconds since the system started, in 64 bits, so wrap-around is no concern.
 */
#include "platform/windows/clock.h"

#include "platform/windows/windows_api.h"

namespace zk {

uint64_t WindowsClock::now_ms() { return GetTickCount64(); }

}  // namespace zk
