// The console on Linux: standard output, written with write(2).
#pragma once

#include "platform/console.h"

namespace zk {

class LinuxConsole final : public Console {
 public:
  bool write(std::string_view text) override;
};

}  // namespace zk
