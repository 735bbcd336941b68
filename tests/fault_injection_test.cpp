// Every read and every write of a scan failed in turn, and the memory figure
// at its edges: each run ends with its one message, a report of whole lines,
// and nothing left allocated or open.
#include <gtest/gtest.h>

#include "expected_output.h"
#include "fakes.h"

namespace zk {
namespace {

using test::FakeWorld;

constexpr const char* READ_FAILED = " I can't read file ";
const std::string WRITE_FAILED = test::cant_write("out.txt");

size_t count_of(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// Three files of 5 blocks of 2048 bytes and a bit; every offset where the
// bytes fall is reported, so report lines span many writes.
void add_series(FakeWorld& world) {
  const size_t size = 5 * 2048 + 100;
  std::vector<uint8_t> a(size), b(size), c(size);
  for (size_t i = 0; i < size; ++i) {
    a[i] = static_cast<uint8_t>(i * 7);
    b[i] = static_cast<uint8_t>(i % 3 == 0 ? a[i] - 1 : a[i]);
    c[i] = static_cast<uint8_t>(b[i] - 1);
  }
  world.files.add("zk~~~~~a.dmp", a);
  world.files.add("zk~~~~~b.dmp", b);
  world.files.add("zk~~~~~c.dmp", c);
  world.memory.figure = 3 * 2048;
}

std::string full_report() {
  FakeWorld world;
  add_series(world);
  world.run({"zk~~~~~a.dmp", "out.txt"});
  return world.text_of();
}

// The lines of a report whose offsets lie below the limit.
std::string lines_below(const std::string& report, uint64_t limit) {
  size_t end = 0;
  while (end < report.size() && std::stoull(report.substr(end, 16), nullptr, 16) < limit) {
    end = report.find('\n', end) + 1;
  }
  return report.substr(0, end);
}

struct FaultRun {
  std::string screen, report;
  bool completed;
};

FaultRun run_with_fault(unsigned fail_read, unsigned fail_write, size_t keeps) {
  FakeWorld world;
  add_series(world);
  world.files.fail_read_call = fail_read;
  world.files.fail_write_call = fail_write;
  world.files.write_fail_keeps = keeps;
  EXPECT_EQ(world.run({"zk~~~~~a.dmp", "out.txt"}), 0);
  EXPECT_TRUE(world.memory.live.empty());
  EXPECT_EQ(world.files.open_handles(), 0u);
  EXPECT_FALSE(world.keyboard.in_scan);
  const bool completed = (fail_read == 0 || world.files.read_calls < fail_read) &&
                         (fail_write == 0 || world.files.write_calls < fail_write);
  return {world.screen, world.text_of(), completed};
}

TEST(FaultInjection, EachFailedReadEndsTheScanWithItsMessage) {
  const std::string full = full_report();
  ASSERT_GT(std::count(full.begin(), full.end(), '\n'), 3000);
  for (unsigned n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "read " << n);
    const FaultRun outcome = run_with_fault(n, 0, 0);
    if (outcome.completed) {
      EXPECT_EQ(outcome.report, full);
      EXPECT_EQ(count_of(outcome.screen, READ_FAILED), 0u);
      EXPECT_GE(n, 18u);  // six blocks of three reads each
      break;
    }
    // The failed read's block is not examined: the report holds exactly the
    // blocks before it.
    const unsigned whole_blocks = (n - 1) / 3;
    EXPECT_TRUE(outcome.screen.ends_with(test::cant_read(test::series_name(static_cast<int>((n - 1) % 3)))));
    EXPECT_EQ(count_of(outcome.screen, READ_FAILED), 1u);
    EXPECT_EQ(outcome.report, lines_below(full, whole_blocks * 2048ull));
  }
}

TEST(FaultInjection, EachFailedWriteKeepsWholeLines) {
  const std::string full = full_report();
  for (size_t keeps : {size_t{0}, size_t{1}, size_t{33}}) {
    for (unsigned n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "write " << n << " keeping " << keeps);
      const FaultRun outcome = run_with_fault(0, n, keeps);
      if (outcome.completed) {
        EXPECT_EQ(outcome.report, full);
        EXPECT_EQ(count_of(outcome.screen, " I can't write"), 0u);
        break;
      }
      EXPECT_TRUE(outcome.screen.ends_with(WRITE_FAILED));
      EXPECT_EQ(count_of(outcome.screen, " I can't write"), 1u);
      EXPECT_TRUE(full.starts_with(outcome.report));
      EXPECT_TRUE(outcome.report.empty() || outcome.report.back() == '\n');
      EXPECT_LT(outcome.report.size(), full.size());
    }
  }
}

TEST(FaultInjection, MemoryAtTheThreshold) {
  struct Case {
    uint64_t figure;
    bool enough;
  };
  // Three files need 3 * 2048 bytes.
  for (const Case& c : {Case{0, false}, Case{3 * 2048 - 1, false}, Case{3 * 2048, true}}) {
    FakeWorld world;
    add_series(world);
    world.memory.figure = c.figure;
    world.run({"zk~~~~~a.dmp", "out.txt"});
    EXPECT_EQ(world.screen.ends_with(test::NOT_ENOUGH_MEMORY), !c.enough) << c.figure;
    EXPECT_EQ(world.files.file("out.txt").data.empty(), !c.enough) << c.figure;
    EXPECT_TRUE(world.memory.live.empty());
    EXPECT_EQ(world.files.open_handles(), 0u);
  }
}

}  // namespace
}  // namespace zk
