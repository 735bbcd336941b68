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
  // A region of size bytes, taken from the system whole, so that a region the
  // free-memory figure has room for can be had: nothing of the figure goes to
  // an allocator's own bookkeeping. nullptr when none can be had.
  virtual uint8_t* allocate(size_t size) = 0;
  // Gives back a region that allocate returned for size bytes.
  virtual void release(uint8_t* region, size_t size) = 0;
};

}  // namespace zk
