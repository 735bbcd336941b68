// Free memory on Linux: what the system has available, lowered to the room
// left under this process's own limits.
#pragma once

#include <optional>
#include <string_view>

#include "platform/memory.h"

namespace zk {

class LinuxMemory final : public Memory {
 public:
  uint64_t free_memory() override;
  uint8_t* allocate(size_t size) override;
  void release(uint8_t* region, size_t size) override;
};

// The figure of a "Name:   1234 kB" line of a /proc file's text, in bytes.
std::optional<uint64_t> proc_figure(std::string_view text, std::string_view name);

// What the free-memory figure is worked out from.
struct MemorySources {
  std::string_view meminfo;                     // the text of /proc/meminfo
  std::string_view status;                      // the text of /proc/self/status
  std::optional<uint64_t> address_space_limit;  // RLIMIT_AS in bytes, nothing when unlimited
  std::optional<uint64_t> data_limit;           // RLIMIT_DATA in bytes, nothing when unlimited
};

// The system's available memory (MemFree on kernels without MemAvailable),
// lowered to the room left under each limit: the address-space limit less
// the process's mapped size (VmSize), the data limit less its data (VmData).
uint64_t free_memory_figure(const MemorySources& sources);

}  // namespace zk
