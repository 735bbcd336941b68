// Tests that run once on each kernel of the scan: the baseline one and, where
// this CPU has it, the AVX2 one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/cpu.h"

namespace zk::test {

class OnEachKernel : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!cpu_runs(GetParam())) GTEST_SKIP() << "this CPU cannot run the AVX2 kernel";
  }
};

inline std::string kernel_name(const testing::TestParamInfo<Kernel>& info) {
  return info.param == Kernel::avx2 ? "Avx2" : "Baseline";
}

}  // namespace zk::test

// Runs every test of the fixture on both kernels.
#define ZK_ON_EACH_KERNEL(fixture)                                                                    \
  INSTANTIATE_TEST_SUITE_P(Kernels, fixture, testing::Values(zk::Kernel::baseline, zk::Kernel::avx2), \
                           zk::test::kernel_name)
