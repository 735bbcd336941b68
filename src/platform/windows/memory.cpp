/*
 * Reads the system's memory figures and maps whole regions, with no allocator between.
 */
#include "platform/windows/memory.h"

#include <algorithm>

#include "platform/windows/windows_api.h"

namespace zk {

uint64_t WindowsMemory::free_memory() {
  MEMORYSTATUSEX status;
  // The call fails unless the structure's size is filled in first.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return std::min(
      {uint64_t{status.ullAvailPhys}, uint64_t{status.ullAvailPageFile}, uint64_t{status.ullAvailVirtual}});
}

uint8_t* WindowsMemory::allocate(size_t size) {
  // Committed at once, so a shortage shows here as nullptr and not at first use.
  return static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void WindowsMemory::release(uint8_t* region, size_t size) {
  (void)size;  // a whole region is released by its address
  // MEM_RELEASE requires a size of 0 and the address VirtualAlloc returned.
  VirtualFree(region, 0, MEM_RELEASE);
}

}  // namespace zk
