// Free memory on Windows: the least of the physical memory, the page file and
// the address space still available; the block buffers' region taken whole
// from the system with VirtualAlloc.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace zk {

class WindowsMemory final : public Memory {
 public:
  uint64_t free_memory() override;
  uint8_t* allocate(size_t size) override;
  void release(uint8_t* region, size_t size) override;
};

}  // namespace zk
