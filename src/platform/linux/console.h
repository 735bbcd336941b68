// The console on Linux: standard output, written with write(2).
#pragma once

#include "platform/console.h"

namespace zk {

class LinuxConsole final : public Console {
 public:
  bool write(std::string_view text) override;
  bool is_terminal() override;
  unsigned terminal_columns() override;
  bool in_foreground() override;
  void note_status_line(unsigned width) override;
};

}  // namespace zk
