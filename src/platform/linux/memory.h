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

}  // namespace zk
