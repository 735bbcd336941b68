// Processors on Windows: the CPUs of the process's affinity mask.
#pragma once

#include "platform/processors.h"

namespace zk {

class WindowsProcessors final : public Processors {
 public:
  unsigned usable_count() override;
};

}  // namespace zk
