// A whole write to a descriptor, taken up again after each signal that
// interrupts it.
#pragma once

#include <cstddef>

namespace zk {

// Writes the bytes; returns how many went out, fewer only when a write failed.
// Uses write(2) alone, so a signal handler may call it.
size_t write_all(int fd, const void* data, size_t size);

}  // namespace zk
