// The real free-memory query.
#include "platform/linux/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace zk {
namespace {

TEST(ProcFigure, ReadsKilobyteLines) {
  const char* text = "MemTotal:       24000000 kB\nMemFree:         1000 kB\nMemAvailable:   2048 kB\n";
  EXPECT_EQ(proc_figure(text, "MemAvailable"), 2048u * 1024);
  EXPECT_EQ(proc_figure(text, "MemFree"), 1000u * 1024);
  EXPECT_EQ(proc_figure(text, "Mem"), std::nullopt);
  EXPECT_EQ(proc_figure(text, "VmSize"), std::nullopt);
}

TEST(LinuxMemory, GivesASaneFigure) {
  LinuxMemory memory;
  const uint64_t figure = memory.free_memory();
  EXPECT_GT(figure, 1ull << 20);
  EXPECT_LT(figure, 1ull << 50);
}

#if defined(__SANITIZE_ADDRESS__)
#define ZK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_UNDER_ASAN 1
#endif
#endif

TEST(LinuxMemory, IsLoweredUnderAnAddressSpaceLimit) {
#ifdef ZK_UNDER_ASAN
  GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  LinuxMemory memory;
  const uint64_t unlimited = memory.free_memory();
  struct rlimit limit = saved;
  uint64_t in_use = 0;
  {
    FILE* status = fopen("/proc/self/status", "r");
    ASSERT_NE(status, nullptr);
    char line[256];
    while (fgets(line, sizeof line, status)) {
      if (auto kb = proc_figure(line, "VmSize")) in_use = *kb;
    }
    fclose(status);
  }
  ASSERT_GT(in_use, 0u);
  // Allow 32 MiB above what the process maps now.
  limit.rlim_cur = in_use + (32ull << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  const uint64_t limited = memory.free_memory();
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_LE(limited, 32ull << 20);
  EXPECT_GT(limited, 16ull << 20);
  EXPECT_LT(limited, unlimited);
#endif
}

}  // namespace
}  // namespace zk
