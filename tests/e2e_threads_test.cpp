// The real binary on one thread and on eight: the same report on the example
// and on random dumps, the one-thread scan where an input has no offsets (a
// FIFO), whole lines from a dump cut short during the scan; and under real
// address-space limits, a scan wherever the free-memory figure fits the
// buffers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e_support.h"

namespace zk::e2e {
namespace {

// Runs the tool on one thread and on eight; both must give exactly the same
// output and report.
void expect_same_on_one_and_eight(const Folder& folder, const std::vector<std::string>& args,
                                  const std::string& report_name) {
  RunOptions one, eight;
  one.threads = "1";
  eight.threads = "8";
  const Outcome first = run_tool(folder, args, one);
  const std::string first_report = folder.read(report_name);
  const Outcome second = run_tool(folder, args, eight);
  const std::string second_report = folder.read(report_name);
  EXPECT_EQ(mask_memory(second.out), mask_memory(first.out));
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(second.status, 0);
  EXPECT_GT(first_report.size(), 0u);
  EXPECT_TRUE(second_report == first_report)
      << "reports of " << second_report.size() << " and " << first_report.size() << " bytes differ";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ThreadsEndToEnd, OneAndEightThreadsReportTheExampleAlike) {
  for (bool with_conditions : {true, false}) {
    Folder folder;
    for (char c = 'a'; c <= 'e'; ++c) {
      const std::string name = std::string("game~~~") + c + ".dmp";
      folder.write(name, read_file(std::string(ZK_EXAMPLES_DIR) + "/" + name));
    }
    if (with_conditions)
      folder.write("zk_comp.ini", read_file(std::string(ZK_EXAMPLES_DIR) + "/zk_comp.ini"));
    expect_same_on_one_and_eight(folder, {"game~~~a.dmp", "out.txt"}, "out.txt");
  }
}

TEST(ThreadsEndToEnd, OneAndEightThreadsReportRandomDumpsAlike) {
  std::mt19937 random(11);
  // Sizes around the largest block (61440 bytes) and its runs of sixteen.
  const size_t sizes[] = {61439, 61440 * 16 + 1, 3 * 1000 * 1000 + 17, 61440 * 40};
  for (size_t size : sizes) {
    Folder folder;
    for (int n = 0; n < 3; ++n) {
      std::string dump(size - static_cast<size_t>(n) * 7, '\0');
      for (char& byte : dump) byte = static_cast<char>(random() & 0x0F);
      folder.write(series_name(n), dump);
    }
    folder.write("zk_comp.ini", std::string("F0 > F1\nF1 > F2\n"));
    expect_same_on_one_and_eight(folder, {series_name(0), "out.txt"}, "out.txt");
  }
}

// A FIFO has no offsets to read at: the whole scan is the one-thread scan,
// and the dump that comes through it in pieces gives the full report.
TEST(ThreadsEndToEnd, AFifoInTheSeriesGivesTheOneThreadReport) {
  ZK_LINUX_ONLY("Unix FIFO that waits for its writer: Wine opens one without waiting");
  Folder folder;
  const size_t size = 200000;
  std::string first(size, '\x04');
  for (size_t at = 500; at < size; at += 1000) first[at] = '\x05';
  folder.write(series_name(0), first);
  ASSERT_EQ(mkfifo(folder.at(series_name(1)).c_str(), 0600), 0);
  std::thread feeder([&] {
    const int fd = open_fifo_for_writing(folder.at(series_name(1)));
    if (fd < 0) return;
    const std::string piece(1000, '\x04');
    for (size_t sent = 0; sent < size; sent += piece.size())
      if (write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
    close(fd);
  });
  RunOptions eight;
  eight.threads = "8";
  const Outcome outcome = run_tool(folder, {series_name(0), "out.txt"}, eight);
  feeder.join();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(mask_memory(outcome.out), default_scan_head(2));
  EXPECT_TRUE(folder.read("out.txt") == report_lines(500, size, {5, 4}, 1000));
}

// A dump cut short while the scan runs: the report holds every line below
// the cut, and nothing else. The report goes into a FIFO, so that the scan
// waits for the test to read it and the cut comes while the scan, and its
// workers' runs in flight (at most 8 MiB ahead), are far from it.
TEST(ThreadsEndToEnd, ADumpCutShortDuringTheScanGivesTheLinesBeforeTheCut) {
  const uint64_t size = 32ull << 20, step = 256, cut = (24ull << 20) + 1000;
  for (const char* threads : {"1", "8"}) {
    Folder folder;
    for (int n = 0; n < 2; ++n) {
      const int fd = open(folder.at(series_name(n)).c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);  // zeros, on no disk space
      if (n == 0) {
        const char one = 1;
        for (uint64_t at = step / 2; at < size; at += step)
          ASSERT_EQ(pwrite(fd, &one, 1, static_cast<off_t>(at)), 1);
      }
      close(fd);
    }
    ASSERT_EQ(mkfifo(folder.at("out.fifo").c_str(), 0600), 0);
    std::string report;
    std::thread reader([&] {
      const int fd = open(folder.at("out.fifo").c_str(), O_RDONLY);
      if (fd < 0) return;
      char chunk[4096];
      ssize_t n;
      bool cut_done = false;
      while ((n = read(fd, chunk, sizeof chunk)) > 0) {
        report.append(chunk, static_cast<size_t>(n));
        if (!cut_done && report.size() > (200 << 10)) {
          EXPECT_EQ(truncate(folder.at(series_name(1)).c_str(), static_cast<off_t>(cut)), 0);
          cut_done = true;
        }
      }
      close(fd);
    });
    RunOptions options;
    options.threads = threads;
    const Outcome outcome = run_tool(folder, {series_name(0), "out.fifo"}, options);
    reader.join();
    EXPECT_EQ(outcome.status, 0) << threads;
    EXPECT_EQ(mask_memory(outcome.out), default_scan_head(2)) << threads;
    EXPECT_TRUE(report == report_lines(step / 2, cut, {1, 0}, step))
        << threads << " threads: " << report.size() << " bytes of report";
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZK_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZK_UNDER_SANITIZER 1
#endif
#endif

// Under an address-space limit the figure is what the buffers can have: at
// every limit whose figure fits 2 KiB for each of 18 dumps, the scan runs and
// reports; below that it says " Not enough memory.". Limits far above the
// tightest let the scan take threads too.
TEST(MemoryEndToEnd, AFigureThatFitsTheBuffersScans) {
  ZK_LINUX_ONLY("address-space limit (ulimit -v)");
#ifdef ZK_UNDER_SANITIZER
  GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
#else
  Folder folder;
  // Bytes that fall from each dump to the next at offset 0 only.
  for (int n = 0; n < 18; ++n) folder.write(series_name(n), bytes({18 - n, 0, 0}));
  std::vector<uint8_t> falling;
  for (int n = 0; n < 18; ++n) falling.push_back(static_cast<uint8_t>(18 - n));
  const std::string line = report_line(0, falling);
  const std::vector<std::string> args = {series_name(0), "out.txt"};
  const auto starts = [&](uint64_t limit) {
    return run_tool(folder, args, limited(&RunOptions::address_space_limit, limit))
               .out.find(correct_conditions(17)) != std::string::npos;
  };
  uint64_t low = 1 << 20, high = 256 << 20;
  ASSERT_TRUE(starts(high));
  while (high - low > 4096) {
    const uint64_t middle = (low + high) / 2;
    (starts(middle) ? high : low) = middle;
  }
  std::vector<uint64_t> limits;
  for (uint64_t limit = high; limit < high + (3 << 20); limit += 16 << 10) limits.push_back(limit);
  for (uint64_t above : {16ull << 20, 64ull << 20, 200ull << 20}) limits.push_back(high + above);
  const std::regex figure(" Available memory : ([0-9]+) Kb\\.\n");
  unsigned scanned = 0, short_of_memory = 0;
  for (uint64_t limit : limits) {
    const Outcome outcome = run_tool(folder, args, limited(&RunOptions::address_space_limit, limit));
    ASSERT_EQ(outcome.status, 0) << limit;
    std::smatch kb;
    ASSERT_TRUE(std::regex_search(outcome.out, kb, figure)) << limit << ": " << outcome.out;
    if (std::stoull(kb[1]) * 1024 >= 18 * 2048) {
      EXPECT_TRUE(std::regex_search(outcome.out, std::regex(" Size buffer : [0-9]+ Kb\\.\n$")))
          << limit << ": " << outcome.out;
      EXPECT_EQ(folder.read("out.txt"), line) << limit;
      ++scanned;
    } else {
      EXPECT_TRUE(outcome.out.ends_with(" Kb.\n" + NOT_ENOUGH_MEMORY)) << limit << ": " << outcome.out;
      ++short_of_memory;
    }
  }
  EXPECT_GT(scanned, 0u);
  EXPECT_GT(short_of_memory, 0u);
#endif
}

}  // namespace
}  // namespace zk::e2e
