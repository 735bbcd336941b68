/*
 * Counts the CPUs set in the process's affinity mask, and answers 1 when the query fails or the
 * mask is empty.
 */
#include "platform/windows/processors.h"

#include <bit>

#include "platform/windows/windows_api.h"

namespace zk {

unsigned WindowsProcessors::usable_count() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  const int count = std::popcount(static_cast<uint64_t>(process_mask));
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace zk
