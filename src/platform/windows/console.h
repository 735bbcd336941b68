// The console on Windows: the standard output handle, written with WriteFile
// so that the bytes reach a console, a file or a pipe unchanged.
#pragma once

#include "platform/console.h"

namespace zk {

class WindowsConsole final : public Console {
 public:
  bool write(std::string_view text) override;
  bool is_terminal() override;
  unsigned terminal_columns() override;
};

// Writes all the bytes to the handle, however many calls that takes; false
// when a write fails.
bool write_all_to(void* handle, const void* data, size_t count);

}  // namespace zk
