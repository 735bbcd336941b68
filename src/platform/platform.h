// The operating system as the driver is given it.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/processors.h"

namespace zk {

struct Platform {
  Console& console;
  Files& files;
  Memory& memory;
  Keyboard& keyboard;
  Clock* clock = nullptr;                // paces the progress line of long scans; none is drawn without it
  Processors* processors = nullptr;      // spreads the scan over threads; it runs on one without
  const char* thread_setting = nullptr;  // ZK_COMP_THREADS as the user set it, null when unset
  Kernel kernel = fastest_kernel();      // the instruction set the scan's kernels are run in
};

}  // namespace zk
