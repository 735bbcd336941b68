// Processors on Linux: the CPUs of the process's affinity mask, and workers
// that start with every signal blocked.
#pragma once

#include "platform/processors.h"

namespace zk {

class LinuxProcessors final : public Processors {
 public:
  unsigned usable_count() override;
  uint64_t worker_reservation() override;
  std::thread start_worker(std::function<void()> work) override;
};

}  // namespace zk
