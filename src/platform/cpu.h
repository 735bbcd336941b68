// The instruction sets the scan's kernels are built for, and the one this CPU
// runs best. One check of the CPU at start-up picks it; tests pick either.
#pragma once

namespace zk {

enum class Kernel {
  baseline,  // any x86-64
  avx2,      // Haswell and later
};

// The fastest kernel this CPU can run; the CPU is asked once.
Kernel fastest_kernel();

// True when this CPU can run the kernel.
bool cpu_runs(Kernel kernel);

}  // namespace zk
