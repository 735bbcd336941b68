// The free-memory query and the block buffers' allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zk {

class Memory {
 public:
  virtual ~Memory() = default;
  // Bytes this process can still allocate.
  virtual uint64_t free_memory() = 0;
  // A buffer of size bytes, or nullptr when none can be had.
  virtual uint8_t* allocate(size_t size) = 0;
  virtual void release(uint8_t* buffer) = 0;
};

}  // namespace zk
