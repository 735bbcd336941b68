// The run and its scan through the fake platform: sizing, key polls, read and
// write failures, and offsets past 4 GiB.
#include <gtest/gtest.h>

#include <regex>

#include "driver/block_scan.h"
#include "driver/run.h"
#include "expected_output.h"
#include "fakes.h"
#include "kernels.h"

namespace zk {
namespace {

using test::available_memory;
using test::cant_read;
using test::cant_write;
using test::correct_conditions;
using test::FakeWorld;
using test::NOT_ENOUGH_MEMORY;
using test::size_buffer;

// Two files where F0 > F1 at offsets 1 and 3 of 5.
void add_pair(FakeWorld& world) {
  world.files.add("zk~~~~~a.dmp", {1, 9, 1, 9, 1});
  world.files.add("zk~~~~~b.dmp", {5, 2, 5, 8, 5});
}

constexpr const char* PAIR_REPORT =
    "000001  09(009) 02(002)\n"
    "000003  09(009) 08(008)\n";

TEST(Sizing, FollowsTheFreeMemory) {
  struct Case {
    uint64_t free_memory;
    uint16_t file_count;
    uint32_t buf_size;
  };
  const Case cases[] = {
      {563200, 4, 61440},
      {563200, 18, 30720},
      {36000, 18, 0},
      {36863, 18, 0},
      {36864, 18, 2048},
      {2047, 1, 0},
      {2048, 1, 2048},
      {4095, 1, 2048},
      {8ull << 30, 1, 61440},
      {(1ull << 32) + 4096, 2, 61440},
      {0, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buffer_size_for(c.free_memory, c.file_count), c.buf_size)
        << c.free_memory << "/" << c.file_count;
  }
}

class Scan : public test::OnEachKernel {};
ZK_ON_EACH_KERNEL(Scan);

TEST_P(Scan, PrintsItsMessagesAndTheSizedBuffers) {
  FakeWorld world(GetParam());
  for (const char* name : {"zk~~~~~a.dmp", "zk~~~~~b.dmp", "zk~~~~~c.dmp", "zk~~~~~d.dmp"})
    world.files.add(name);
  world.memory.figure = 563200;
  EXPECT_EQ(world.run({"zk~~~~~a.dmp"}), 0);
  EXPECT_EQ(world.screen, test::default_scan_head(4, "550"));
  // The evaluator's scratch room (two tiles for the one stack entry that
  // F0 > F1 writes), then one region for every block buffer.
  EXPECT_EQ(world.memory.sizes, (std::vector<size_t>{2 * 2048, 4 * 61440}));
  EXPECT_EQ(world.memory.wrong_size_releases, 0u);
  EXPECT_TRUE(world.memory.live.empty());
  EXPECT_EQ(world.files.open_handles(), 0u);
}

TEST_P(Scan, TooLittleMemoryLeavesAnEmptyReport) {
  FakeWorld world(GetParam());
  for (int n = 0; n < 18; ++n) world.files.add(test::series_name(n), {9, 9});
  world.memory.figure = 36000;
  world.run({"zk~~~~~a.dmp", "out.txt"});
  EXPECT_TRUE(world.screen.ends_with(available_memory("35") + NOT_ENOUGH_MEMORY));
  EXPECT_EQ(world.memory.allocations, 1u);  // the evaluator's room only, no block buffer
  EXPECT_EQ(world.text_of(), "");
}

TEST_P(Scan, AFailedAllocationIsTooLittleMemory) {
  for (unsigned failing : {1u, 2u}) {  // the evaluator's room, the block buffers
    FakeWorld world(GetParam());
    add_pair(world);
    world.memory.fail_allocation_call = failing;
    world.run({"zk~~~~~a.dmp", "out.txt"});
    EXPECT_TRUE(world.screen.ends_with(failing == 1 ? correct_conditions(1) + NOT_ENOUGH_MEMORY
                                                    : size_buffer(60) + NOT_ENOUGH_MEMORY))
        << failing;
    EXPECT_TRUE(world.memory.live.empty());
    EXPECT_EQ(world.memory.wrong_size_releases, 0u);
    EXPECT_EQ(world.text_of(), "");
    EXPECT_EQ(world.keyboard.scans, 0u);
  }
}

TEST_P(Scan, ReportsToStandardOutputAfterTheMessages) {
  FakeWorld world(GetParam());
  add_pair(world);
  world.run({"zk~~~~~a.dmp"});
  EXPECT_TRUE(world.screen.ends_with(size_buffer(60) + std::string(PAIR_REPORT)));
}

// The polls come after each file read and after each report line; with 5
// bytes per file there is one block: polls 1 and 2 are the reads, 3 and 4
// follow the two lines.
TEST_P(Scan, EscStopsAtThePollItComesAt) {
  struct Case {
    std::map<unsigned, uint16_t> keys;
    size_t lines;
    unsigned polls;
  };
  const Case cases[] = {
      {{}, 2, 4},
      {{{1, KEY_ESC}}, 0, 1},  // while the block is read: none of it is examined
      {{{2, KEY_ESC}}, 0, 2},
      {{{3, KEY_ESC}}, 1, 3},  // right after the first line
      {{{4, KEY_ESC}}, 2, 4},
      {{{2, 'x'}, {3, KEY_ESC}}, 1, 3},  // another key is consumed and lost
      {{{3, 0x4800}}, 2, 4},             // an arrow key does not stop
  };
  for (const Case& c : cases) {
    FakeWorld world(GetParam());
    add_pair(world);
    world.keyboard.keys = c.keys;
    world.run({"zk~~~~~a.dmp", "out.txt"});
    const std::string report = world.text_of();
    EXPECT_EQ(report, std::string(PAIR_REPORT).substr(0, c.lines * 24));
    EXPECT_EQ(world.keyboard.polls, c.polls);
    EXPECT_FALSE(world.keyboard.in_scan);
    EXPECT_TRUE(world.memory.live.empty());
  }
}

// Matches in several tiles of one block, among them the last and first
// offsets of neighbouring tiles: lines in offset order, a poll after each, and
// Esc at the third line's poll ends the scan there.
TEST_P(Scan, LinesAndPollsFollowTheOffsetsAcrossTiles) {
  const std::vector<size_t> matches = {5, 2047, 2048, 4095, 4999};
  std::vector<uint8_t> a(5000, 3), b(5000, 3);
  for (size_t at : matches) a[at] = 4;
  std::string all_lines;
  for (size_t at : matches) all_lines += test::report_line(at, {4, 3});
  for (unsigned esc_at : {0u, 5u}) {  // 0: never; poll 5 follows the third line
    FakeWorld world(GetParam());
    world.files.add("zk~~~~~a.dmp", a);
    world.files.add("zk~~~~~b.dmp", b);
    if (esc_at != 0) world.keyboard.keys = {{esc_at, KEY_ESC}};
    world.run({"zk~~~~~a.dmp", "out.txt"});
    const size_t lines = esc_at != 0 ? 3 : matches.size();
    EXPECT_EQ(world.text_of(), all_lines.substr(0, lines * 24));
    EXPECT_EQ(world.keyboard.polls, 2 + lines);
  }
}

TEST_P(Scan, ReadsEveryBlockAndStopsAtTheShortestFile) {
  FakeWorld world(GetParam());
  // 2 blocks of 2048 bytes and 5 more; the second file is 3 bytes shorter.
  std::vector<uint8_t> a(2 * 2048 + 5, 1), b(2 * 2048 + 2, 0);
  world.files.add("zk~~~~~a.dmp", a);
  world.files.add("zk~~~~~b.dmp", b);
  world.memory.figure = 4096;
  world.run({"zk~~~~~a.dmp", "out.txt"});
  const std::string report = world.text_of();
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2 * 2048 + 2);
  EXPECT_TRUE(report.ends_with("001001  01(001) 00(000)\n"));
  // Three blocks of reads, 4098 lines: every line and read is polled.
  EXPECT_EQ(world.keyboard.polls, 6u + 4098u);
}

TEST_P(Scan, AFileOfWholeBlocksEndsWithAnEmptyRead) {
  FakeWorld world(GetParam());
  world.files.add("zk~~~~~a.dmp", std::vector<uint8_t>(61440 * 2, 7));
  world.files.add("zk~~~~~b.dmp", std::vector<uint8_t>(61440 * 2, 6));
  world.run({"zk~~~~~a.dmp", "out.txt"});
  const std::string report = world.text_of();
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 61440 * 2);
  EXPECT_TRUE(report.ends_with("01DFFF  07(007) 06(006)\n"));
  EXPECT_EQ(world.files.read_calls, 6u);
}

TEST_P(Scan, AnEmptyFileEndsTheScanAtOnce) {
  FakeWorld world(GetParam());
  world.files.add("zk~~~~~a.dmp", {9, 9, 9});
  world.files.add("zk~~~~~b.dmp", {});
  world.files.add("zk~~~~~c.dmp", {1, 1, 1});
  world.run({"zk~~~~~a.dmp", "out.txt"});
  EXPECT_EQ(world.text_of(), "");
  EXPECT_EQ(world.files.read_calls, 3u);
}

TEST_P(Scan, AFailedReadEndsTheScanBeforeItsBlock) {
  FakeWorld world(GetParam());
  world.files.add("zk~~~~~a.dmp", std::vector<uint8_t>(4096 + 10, 2));
  world.files.add("zk~~~~~b.dmp", std::vector<uint8_t>(4096 + 10, 1));
  world.memory.figure = 4096 * 2;
  world.files.fail_read_call = 4;  // the second file's second block
  world.run({"zk~~~~~a.dmp", "out.txt"});
  const std::string report = world.text_of();
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4096);
  EXPECT_TRUE(world.screen.ends_with(size_buffer(4) + cant_read("zk~~~~~b.dmp")));
  EXPECT_TRUE(world.memory.live.empty());
  EXPECT_EQ(world.files.open_handles(), 0u);
}

TEST_P(Scan, AFolderInTheSeriesCannotBeRead) {
  FakeWorld world(GetParam());
  add_pair(world);
  world.files.add("zk~~~~~c.dmp").is_folder = true;
  world.run({"zk~~~~~a.dmp"});
  EXPECT_TRUE(world.screen.ends_with(size_buffer(60) + cant_read("zk~~~~~c.dmp")));
}

TEST_P(Scan, AFailedWriteKeepsOnlyWholeLines) {
  // Lines are 24 bytes; the first write of the report stops 30 bytes in.
  FakeWorld world(GetParam());
  add_pair(world);
  world.files.fail_write_call = 1;
  world.files.write_fail_keeps = 30;
  world.run({"zk~~~~~a.dmp", "out.txt"});
  EXPECT_EQ(world.text_of(), std::string(PAIR_REPORT).substr(0, 24));
  EXPECT_TRUE(world.screen.ends_with(size_buffer(60) + cant_write("out.txt")));
  EXPECT_TRUE(world.memory.live.empty());
}

TEST_P(Scan, AFailedWriteStopsALongScan) {
  // Enough lines to fill the report's buffer many times over.
  FakeWorld world(GetParam());
  world.files.add("zk~~~~~a.dmp", std::vector<uint8_t>(200000, 1));
  world.files.fail_write_call = 2;
  world.files.write_fail_keeps = 1000;
  world.run({"zk~~~~~a.dmp", "out.txt"});
  const std::string report = world.text_of();
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back(), '\n');
  EXPECT_EQ(report.size() % 16, 0u);  // "000000  01(001)\n"
  EXPECT_LT(report.size(), 200000u * 16);
  EXPECT_LT(world.files.read_calls, 4u);  // the scan stopped soon after
  EXPECT_TRUE(world.screen.ends_with(size_buffer(60) + cant_write("out.txt")));
}

TEST_P(Scan, OffsetsPast4GiBDoNotWrap) {
  FakeWorld world(GetParam());
  constexpr uint64_t size = (6ull << 30) + 100;
  auto& a = world.files.add("zk~~~~~a.dmp");
  auto& b = world.files.add("zk~~~~~b.dmp");
  a.generated_size = b.generated_size = size;
  a.fill = b.fill = 5;
  for (uint64_t at : std::vector<uint64_t>{0x10, (1ull << 32) - 1, 1ull << 32, (5ull << 30) + 7, size - 1}) {
    a.planted[at] = 6;
  }
  world.run({"zk~~~~~a.dmp", "out.txt"});
  EXPECT_EQ(world.text_of(),
            "000010  06(006) 05(005)\n"
            "FFFFFFFF  06(006) 05(005)\n"
            "100000000  06(006) 05(005)\n"
            "140000007  06(006) 05(005)\n"
            "180000063  06(006) 05(005)\n");
}

}  // namespace
}  // namespace zk
