// The real free-memory query.
#include "platform/linux/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "sanitizer.h"

namespace zk {
namespace {

// The name must match whole: "Mem" begins all three lines yet gives nothing. Kilobytes come back
// as bytes, so 2048 kB gives 2097152.
TEST(ProcFigure, ReadsKilobyteLines) {
  const char* text = "MemTotal:       24000000 kB\nMemFree:         1000 kB\nMemAvailable:   2048 kB\n";
  EXPECT_EQ(proc_figure(text, "MemAvailable"), 2048u * 1024);
  EXPECT_EQ(proc_figure(text, "MemFree"), 1000u * 1024);
  EXPECT_EQ(proc_figure(text, "Mem"), std::nullopt);
  EXPECT_EQ(proc_figure(text, "VmSize"), std::nullopt);
}

// The figure from given /proc texts and limits: which line counts, and which
// use each limit is set against.
TEST(FreeMemoryFigure, TakesTheRightFieldForEachSource) {
  // The amounts all differ, so a figure taken from the wrong line shows up as a wrong number.
  const std::string meminfo =
      "MemTotal:  64000 kB\nMemFree:  3000 kB\nMemAvailable:  5000 kB\nSwapFree: 90000 kB\n";
  const std::string old_meminfo = "MemTotal:  64000 kB\nMemFree:  3000 kB\nBuffers:  800 kB\n";
  const std::string status =
      "VmPeak:  9000 kB\nVmSize:  2000 kB\nVmRSS:  300 kB\nVmData:  700 kB\nVmStk: 100 kB\n";
  constexpr uint64_t KB = 1024;
  struct Case {
    const char* what;
    MemorySources sources;
    uint64_t figure;
  };
  // Each limit counts only by what is left under it. For the tighter of two, 2500 - 2000 leaves
  // 500 kB of address space and 1700 - 700 leaves 1000 kB of data, so 500 kB wins. A limit below
  // its use, 600 against 700, gives 0 and must not wrap around.
  const Case cases[] = {
      {"the available memory, not the free", {meminfo, status, {}, {}}, 5000 * KB},
      {"the free memory where none is said to be available", {old_meminfo, status, {}, {}}, 3000 * KB},
      {"no figure at all", {"", status, {}, {}}, 0},
      {"the address-space limit less the mapped size", {meminfo, status, 3000 * KB, {}}, 1000 * KB},
      {"the data limit less the data", {meminfo, status, {}, 1700 * KB}, 1000 * KB},
      {"the tighter of the two limits", {meminfo, status, 2500 * KB, 1700 * KB}, 500 * KB},
      {"a limit above the memory there is", {meminfo, status, 90000 * KB, 90000 * KB}, 5000 * KB},
      {"a data limit already used up", {meminfo, status, {}, 600 * KB}, 0},
      {"an address-space limit already used up", {meminfo, status, 2000 * KB, {}}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(free_memory_figure(c.sources), c.figure) << c.what;
}

TEST(LinuxMemory, IsLoweredUnderAnAddressSpaceLimit) {
  if (test::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << test::NO_LIMIT_UNDER_ASAN;
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  LinuxMemory memory;
  const uint64_t unlimited = memory.free_memory();
  // Only the soft limit changes below; the hard limit stays as saved, so the soft one can be
  // raised again.
  struct rlimit limit = saved;
  uint64_t in_use = 0;
  {
    FILE* status = fopen("/proc/self/status", "r");
    ASSERT_NE(status, nullptr);
    char line[256];
    while (fgets(line, sizeof line, status)) {
      // The value is already in bytes, the unit rlim_cur takes.
      if (auto kb = proc_figure(line, "VmSize")) in_use = *kb;
    }
    fclose(status);
  }
  ASSERT_GT(in_use, 0u);
  // Allow 32 MiB above what the process maps now.
  limit.rlim_cur = in_use + (32ull << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  const uint64_t limited = memory.free_memory();
  // Restored before the figures are checked, so a failed check cannot leave the limit on later
  // tests.
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_LE(limited, 32ull << 20);
  // The slack of 16 MiB allows for memory mapped after VmSize was read.
  EXPECT_GT(limited, 16ull << 20);
  EXPECT_LT(limited, unlimited);
}

}  // namespace
}  // namespace zk
