#include "platform/cpu.h"

namespace zk {

namespace {

bool cpu_has_avx2() {
  // Called before any constructor may have run the compiler's own set-up.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

}  // namespace

bool cpu_runs(Kernel kernel) {
  static const bool avx2 = cpu_has_avx2();
  return kernel == Kernel::baseline || avx2;
}

Kernel fastest_kernel() { return cpu_runs(Kernel::avx2) ? Kernel::avx2 : Kernel::baseline; }

}  // namespace zk
