// The scan on several threads against the scan on one, through the fake
// platform with real threads: the same report, messages and polls on random
// series and at every end (a failed read at each block of each file, a failed
// write at each write, Esc at each poll, files that end early).
#include "driver/parallel_scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "cond/conditions.h"
#include "driver/block_scan.h"
#include "expected_output.h"
#include "fakes.h"

namespace zk {
namespace {

using test::FakeWorld;

// Every scan on several threads has the largest blocks: smaller ones leave
// room for no second set of buffers.
constexpr uint64_t B = BUF_MAX;

struct Outcome {
  std::string screen;
  std::string report;
  unsigned polls = 0;
  unsigned reads_at_offsets = 0;  // read_at calls: the parallel scan's reads
};

using WorldMaker = std::function<void(FakeWorld&)>;

// Runs the tool on the world that setup makes, with ZK_COMP_THREADS set to
// threads, and checks that every buffer and handle is given back.
Outcome run_scan(const WorldMaker& setup, const std::string& threads) {
  FakeWorld world;
  test::FakeProcessors processors;
  world.platform.processors = &processors;
  world.platform.thread_setting = threads.c_str();
  world.memory.figure = 1ull << 30;
  setup(world);
  world.run({"zk~~~~~a.dmp", "out.txt"});
  EXPECT_TRUE(world.memory.live.empty());
  EXPECT_EQ(world.memory.wrong_size_releases, 0u);
  EXPECT_EQ(world.files.open_handles(), 0u);
  EXPECT_FALSE(world.keyboard.in_scan);
  return {world.screen, world.text_of(), world.keyboard.polls, world.files.read_at_calls};
}

// Expects the scan on threads threads to give what the scan on one gives:
// the same report and messages, and but for a failed write, which the scan on
// one thread meets in the middle of a block's lines, the same polls.
void expect_same_as_one_thread(const WorldMaker& setup, unsigned threads, const std::string& what,
                               bool same_polls = true) {
  const Outcome one = run_scan(setup, "1");
  const Outcome many = run_scan(setup, std::to_string(threads));
  EXPECT_EQ(one.reads_at_offsets, 0u) << what;
  EXPECT_GT(many.reads_at_offsets, 0u) << what;  // the threads did run
  EXPECT_EQ(many.screen, one.screen) << what;
  EXPECT_TRUE(many.report == one.report)
      << what << ": reports of " << many.report.size() << " and " << one.report.size() << " bytes differ";
  if (same_polls) {
    EXPECT_EQ(many.polls, one.polls) << what;
  }
}

// A dump of size bytes of one fill byte, with bytes planted at the offsets.
test::FakeFile& add_dump(FakeWorld& world, int n, uint64_t size, uint8_t fill,
                         const std::map<uint64_t, uint8_t>& planted = {}) {
  test::FakeFile& file = world.files.add(test::series_name(n));
  file.generated_size = size;
  file.fill = fill;
  file.planted = planted;
  if (size == 0) file.generated_size = 0;  // no bytes at all
  return file;
}

// Offsets from step / 2 on, every step bytes below size, all with value.
std::map<uint64_t, uint8_t> every(uint64_t step, uint64_t size, uint8_t value) {
  std::map<uint64_t, uint8_t> planted;
  for (uint64_t at = step / 2; at < size; at += step) planted[at] = value;
  return planted;
}

// One random series: 1 to 18 dumps whose lengths lie around the block and
// run boundaries, random bytes planted in a fill, and random conditions, most
// of them behind a gate that keeps the matches sparse.
struct RandomCase {
  unsigned file_count = 0;
  std::vector<uint64_t> sizes;
  std::vector<uint8_t> fills;
  std::vector<std::map<uint64_t, uint8_t>> planted;
  std::string conditions;  // empty: no condition file
  unsigned threads = 0;

  explicit RandomCase(std::mt19937_64& random) {
    auto pick = [&](uint64_t below) { return static_cast<uint64_t>(random() % below); };
    file_count = 1 + static_cast<unsigned>(pick(18));
    const bool gated = pick(6) != 0;
    const uint64_t lengths[] = {0,      1,          B - 1,        B,         B + 1, 2 * B + 7,
                                16 * B, 16 * B + 1, 17 * B + 300, 40 * B + 5};
    const unsigned choices = gated ? 10 : 6;  // dense reports only on short dumps
    for (unsigned n = 0; n < file_count; ++n) {
      sizes.push_back(lengths[pick(choices)]);
      fills.push_back(static_cast<uint8_t>(pick(4)));
      std::map<uint64_t, uint8_t> bytes;
      const uint64_t count = sizes[n] == 0 ? 0 : 1 + pick(300);
      for (uint64_t i = 0; i < count; ++i) bytes[pick(sizes[n])] = static_cast<uint8_t>(pick(6));
      planted.push_back(bytes);
    }
    const auto file = [&] {
      std::string name(1, 'F');
      name += std::to_string(pick(file_count));
      return name;
    };
    const char* relations[] = {"<", "=", ">", "<=", ">=", "<>"};
    if (gated) conditions += file() + " = 5\n";
    const unsigned lines = static_cast<unsigned>(pick(4));
    for (unsigned i = 0; i < lines; ++i) {
      switch (pick(4)) {
        case 0: conditions += file() + " " + relations[pick(6)] + " " + file() + "\n"; break;
        case 1:
          conditions +=
              file() + " + " + std::to_string(pick(4)) + " " + relations[pick(6)] + " " + file() + "\n";
          break;
        case 2: conditions += file() + " ^ " + file() + "\n"; break;
        default:
          conditions.append(1, '(').append(file()).append(" & 3) ").append(relations[pick(6)]);
          conditions.append(1, ' ').append(std::to_string(pick(4))).append(1, '\n');
      }
    }
    threads = 2 + static_cast<unsigned>(pick(7));
  }

  void set_up(FakeWorld& world) const {
    for (unsigned n = 0; n < file_count; ++n)
      add_dump(world, static_cast<int>(n), sizes[n], fills[n], planted[n]);
    if (!conditions.empty())
      world.files.add("zk_comp.ini", std::vector<uint8_t>(conditions.begin(), conditions.end()));
  }

  std::string describe() const {
    std::string text = std::to_string(threads) + " threads, sizes";
    for (uint64_t size : sizes) text.append(1, ' ').append(std::to_string(size));
    return text + ", conditions:\n" + conditions;
  }
};

TEST(ParallelScan, GivesTheReportOfOneThreadOnRandomSeries) {
  std::mt19937_64 random(20261221);
  for (int round = 0; round < 60; ++round) {
    const RandomCase c(random);
    expect_same_as_one_thread([&](FakeWorld& world) { c.set_up(world); }, c.threads, c.describe());
  }
}

// Lines that turn dense after sparse blocks and sparse again: runs that have
// grown are cut short by their line room and go on, and fewer workers take
// the dense blocks.
TEST(ParallelScan, GivesTheReportOfOneThreadWhereLinesTurnDenseAndSparse) {
  std::vector<uint8_t> first(40 * B + 123, 0);
  for (uint64_t at = 100; at < 20 * B; at += 7000) first[at] = 7;
  for (uint64_t at = 20 * B; at < 26 * B + 5; ++at) first[at] = 7;
  for (uint64_t at = 26 * B + 5; at < first.size(); at += 5000) first[at] = 7;
  for (unsigned threads : {2u, 5u, 8u}) {
    const WorldMaker setup = [&](FakeWorld& world) {
      world.files.add(test::series_name(0), first);
      add_dump(world, 1, 40 * B + 123, 3);
      world.files.add("zk_comp.ini", {'F', '0', ' ', '=', ' ', '7', '\n'});
    };
    expect_same_as_one_thread(setup, threads, std::to_string(threads) + " threads");
  }
}

// Three dumps of five blocks and a piece, the last shorter, with a match in
// F0 every 3000 bytes.
void sparse_three(FakeWorld& world) {
  add_dump(world, 0, 5 * B + 100, 1, every(3000, 5 * B + 100, 7));
  add_dump(world, 1, 5 * B + 100, 2);
  add_dump(world, 2, 4 * B + 7, 3);
  world.files.add("zk_comp.ini", {'F', '0', ' ', '=', ' ', '7', '\n'});
}

TEST(ParallelScan, AFailedReadAtEachBlockOfEachFileEndsAsOnOneThread) {
  for (int file = 0; file < 3; ++file) {
    for (uint64_t block = 0; block <= 6; ++block) {
      const WorldMaker setup = [&](FakeWorld& world) {
        sparse_three(world);
        world.files.file(test::series_name(file)).fail_read_from = block * B;
      };
      expect_same_as_one_thread(setup, 4,
                                "file " + std::to_string(file) + ", block " + std::to_string(block));
      if (block == 0) {
        EXPECT_TRUE(run_scan(setup, "4").screen.ends_with(test::cant_read(test::series_name(file))));
      }
    }
  }
}

TEST(ParallelScan, AFailedWriteAtEachWriteEndsAsOnOneThread) {
  // One dump and no condition: every offset is a line of 16 bytes, some 30
  // writes of the report in all.
  const auto dense = [](FakeWorld& world) { add_dump(world, 0, 2 * B + 5, 9); };
  FakeWorld counting;
  dense(counting);
  counting.run({"zk~~~~~a.dmp", "out.txt"});
  const unsigned writes = counting.files.write_calls;
  ASSERT_GT(writes, 20u);
  for (unsigned failing = 1; failing <= writes; ++failing) {
    const WorldMaker setup = [&](FakeWorld& world) {
      dense(world);
      world.files.fail_write_call = failing;
      world.files.write_fail_keeps = 1000;  // a piece of a line written before the failure
    };
    expect_same_as_one_thread(setup, 3, "write " + std::to_string(failing), false);
  }
}

TEST(ParallelScan, EscAtEachPollStopsAsOnOneThread) {
  const auto sparse = [](FakeWorld& world) {
    add_dump(world, 0, 3 * B + 100, 1, every(9000, 3 * B + 100, 7));
    add_dump(world, 1, 3 * B + 100, 2);
    world.files.add("zk_comp.ini", {'F', '0', ' ', '=', ' ', '7', '\n'});
  };
  const unsigned polls = run_scan(sparse, "1").polls;
  ASSERT_GT(polls, 25u);  // 8 reads and 21 lines
  for (unsigned esc_at = 1; esc_at <= polls; ++esc_at) {
    const WorldMaker setup = [&](FakeWorld& world) {
      sparse(world);
      world.keyboard.keys[esc_at] = KEY_ESC;
    };
    expect_same_as_one_thread(setup, 4, "Esc at poll " + std::to_string(esc_at));
  }
}

// The scan ends with the shortest dump, wherever it stands in the series:
// two dumps where every offset matches, in either order of lengths.
TEST(ParallelScan, EndsWithTheShortestDump) {
  const uint64_t cases[][2] = {
      {100, 200}, {200, 100}, {B + 100, B + 200},       {B + 200, B + 100},  {B, B + 5},
      {B + 5, B}, {0, 5},     {17 * B + 3, 17 * B + 9}, {16 * B, 16 * B + 1}};
  for (const auto& sizes : cases) {
    const WorldMaker setup = [&](FakeWorld& world) {
      add_dump(world, 0, sizes[0], 2);
      add_dump(world, 1, sizes[1], 1);
    };
    const std::string expected = test::report_lines(0, std::min(sizes[0], sizes[1]), {2, 1});
    for (const char* threads : {"1", "4"}) {
      const Outcome outcome = run_scan(setup, threads);
      EXPECT_TRUE(outcome.report == expected)
          << sizes[0] << " and " << sizes[1] << " on " << threads << " threads: " << outcome.report.size()
          << " bytes against " << expected.size();
    }
  }
}

// A worker whose read takes long: the scan's thread polls while it waits,
// and Esc there stops the scan with whole lines of the blocks before it.
TEST(ParallelScan, EscWhileTheScanWaitsForASlowReadStopsIt) {
  const WorldMaker setup = [](FakeWorld& world) {
    add_dump(world, 0, 8 * B, 1, every(3000, 8 * B, 7));
    add_dump(world, 1, 8 * B, 2);
    world.files.file(test::series_name(1)).slow_read_from = 5 * B;
    world.files.file(test::series_name(1)).slow_read_ms = 300;
    world.files.add("zk_comp.ini", {'F', '0', ' ', '=', ' ', '7', '\n'});
  };
  FakeWorld world;
  test::FakeProcessors processors;
  world.platform.processors = &processors;
  world.platform.thread_setting = "4";
  setup(world);
  world.keyboard.esc_from_waiting_poll = 1;
  world.run({"zk~~~~~a.dmp", "out.txt"});
  const std::string report = world.text_of();
  const std::string all = test::report_lines(1500, 8 * B, {7, 2}, 3000);
  // Whole lines from the start, none of the slow block or after it.
  EXPECT_TRUE(all.starts_with(report));
  EXPECT_TRUE(report.empty() || report.ends_with("\n"));
  EXPECT_LE(report.size(), test::report_lines(1500, 5 * B, {7, 2}, 3000).size());
  EXPECT_GE(world.keyboard.waiting_polls, 1u);
  EXPECT_TRUE(world.screen.ends_with(test::size_buffer(60)));  // no message
  EXPECT_TRUE(world.memory.live.empty());
}

TEST(ParallelScan, AnInputThatCannotBeReadAtAnOffsetKeepsTheScanOnOneThread) {
  const WorldMaker setup = [](FakeWorld& world) {
    add_dump(world, 0, 3 * B, 2);
    add_dump(world, 1, 3 * B, 1).is_pipe = true;
  };
  const Outcome outcome = run_scan(setup, "8");
  EXPECT_EQ(outcome.reads_at_offsets, 0u);
  EXPECT_TRUE(outcome.report == test::report_lines(0, 3 * B, {2, 1}));
}

// Workers that cannot be started leave the scan to those that could, or to
// the scan's own thread.
TEST(ParallelScan, RunsOnTheWorkersThatCouldStart) {
  for (unsigned allowed : {0u, 1u, 2u}) {
    FakeWorld world;
    test::FakeProcessors processors;
    processors.starts_allowed = allowed;
    world.platform.processors = &processors;
    world.platform.thread_setting = "6";
    add_dump(world, 0, 20 * B + 3, 1, every(5000, 20 * B + 3, 7));
    add_dump(world, 1, 20 * B + 3, 2);
    world.files.add("zk_comp.ini", {'F', '0', ' ', '=', ' ', '7', '\n'});
    world.run({"zk~~~~~a.dmp", "out.txt"});
    EXPECT_EQ(world.text_of(), test::report_lines(2500, 20 * B + 3, {7, 2}, 5000)) << allowed;
    EXPECT_EQ(world.files.read_at_calls > 0, allowed > 0) << allowed;
    EXPECT_TRUE(world.memory.live.empty());
  }
}

// The threads' buffers come from one region, one room per worker, as many
// workers as the free memory has room for.
TEST(ParallelScan, TakesAsManyThreadsAsTheMemoryHasRoomFor) {
  ConditionSet conditions;
  conditions.cond_count = 0;
  const WorkerNeeds needs = worker_needs(conditions, 2, BUF_MAX);
  for (unsigned fitting : {1u, 2u, 3u}) {
    FakeWorld world;
    test::FakeProcessors processors;
    world.platform.processors = &processors;
    world.memory.figure = fitting * needs.total() + 100;
    add_dump(world, 0, 3 * B, 2);
    add_dump(world, 1, 3 * B, 1);
    world.files.add("zk_comp.ini");  // no condition: the evaluator needs no scratch room
    world.run({"zk~~~~~a.dmp", "out.txt"});
    ASSERT_EQ(world.memory.sizes.size(), 2u);
    EXPECT_EQ(world.memory.sizes[1], fitting == 1 ? 2 * size_t{BUF_MAX} : fitting * needs.total()) << fitting;
    EXPECT_EQ(processors.started, fitting == 1 ? 0 : fitting) << fitting;
    EXPECT_TRUE(world.text_of() == test::report_lines(0, 3 * B, {2, 1}));
  }
}

TEST(ScanThreadCount, FollowsTheSettingTheCpusAndTheMemory) {
  struct Case {
    const char* setting;
    unsigned cpus;
    uint64_t free_memory;
    unsigned threads;
  };
  const uint64_t lots = 1ull << 40;
  const Case cases[] = {
      {nullptr, 15, lots, 8}, {nullptr, 4, lots, 4}, {nullptr, 1, lots, 1},
      {"", 4, lots, 4},       {"1", 15, lots, 1},    {"3", 15, lots, 3},
      {"12", 2, lots, 12},    {"64", 2, lots, 64},   {"65", 6, lots, 6},
      {"0", 6, lots, 6},      {"x", 6, lots, 6},     {"4x", 6, lots, 6},
      {" 4", 6, lots, 6},     {"-2", 6, lots, 6},    {"99999999999", 6, lots, 6},
      {nullptr, 15, 3000, 3}, {"8", 15, 2999, 2},    {nullptr, 15, 1999, 1},
      {"8", 15, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan_thread_count(c.setting, c.cpus, c.free_memory, 1000), c.threads)
        << (c.setting ? c.setting : "unset") << ", " << c.cpus << " CPUs, " << c.free_memory;
  }
}

}  // namespace
}  // namespace zk
