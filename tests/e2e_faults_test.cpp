// The real binary against inputs that misbehave: huge sparse dumps, a dump
// that shrinks while it is read, and a dump that arrives through a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "e2e_support.h"
#include "same_text.h"

namespace zk::e2e {
namespace {

void plant(const std::string& path, uint64_t offset, uint8_t value) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, &value, 1, static_cast<off_t>(offset)), 1);
  close(fd);
}

// Writes all of the bytes to a FIFO and waits until the reader has taken them.
void feed_and_wait(int fifo, const std::string& bytes) {
  ASSERT_EQ(write(fifo, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  for (int waited = 0;; ++waited) {
    int unread = 0;
    ASSERT_EQ(ioctl(fifo, FIONREAD, &unread), 0);
    if (unread == 0) return;
    ASSERT_LT(waited, 20000) << "the reader never took the bytes";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(Faults, SparseDumpsPast4GiBReportTrueOffsets) {
  Folder folder;
  const uint64_t size = (4ull << 30) + 65536;
  struct statvfs room;
  ASSERT_EQ(statvfs(folder.path().c_str(), &room), 0);
  for (int n = 0; n < 2; ++n) {
    const int fd = open(folder.at(series_name(n)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const bool sized = ftruncate(fd, static_cast<off_t>(size)) == 0;
    close(fd);
    if (!sized) GTEST_SKIP() << "this disk has no room for sparse files of 4 GiB";
  }
  // F0 lies above F1 at four offsets, three of them past 2^32.
  for (uint64_t at : std::vector<uint64_t>{0x1234, (1ull << 32) + 5, (1ull << 32) + 0xABCD, size - 1}) {
    plant(folder.at(series_name(0)), at, 0x80);
  }
  plant(folder.at(series_name(1)), (1ull << 32) + 0xABCD, 0x7F);
  const Outcome outcome = run_tool(folder, {series_name(0), "out.txt"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.out.ends_with(size_buffer(60))) << outcome.out;
  EXPECT_SAME_TEXT(folder.read("out.txt"),
                   "001234  80(128) 00(000)\n"
                   "100000005  80(128) 00(000)\n"
                   "10000ABCD  80(128) 7F(127)\n"
                   "10000FFFF  80(128) 00(000)\n");
}

// The first dump is cut short while the scan waits on the second, a FIFO, in
// its first block: the second block then ends at the first dump's new end, and
// nothing of the first block's bytes is reported again.
TEST(Faults, ADumpThatShrinksEndsTheScanAtItsNewEnd) {
  ZK_LINUX_ONLY("Unix FIFO that waits for its writer: Wine opens one without waiting");
  signal(SIGPIPE, SIG_IGN);  // a tool that ends early must fail the test, not kill it
  Folder folder;
  const size_t block = 61440;
  folder.write(series_name(0), std::string(3 * block, '\x09'));
  ASSERT_EQ(mkfifo(folder.at(series_name(1)).c_str(), 0600), 0);
  Outcome outcome;
  std::jthread tool([&] { outcome = run_tool(folder, {series_name(0), "out.txt"}); });
  const int fifo = open_fifo_for_writing(folder.at(series_name(1)));
  ASSERT_GE(fifo, 0);
  feed_and_wait(fifo, std::string(block / 2, '\x08'));  // the tool now waits in block 1
  ASSERT_EQ(truncate(folder.at(series_name(0)).c_str(), block + 1000), 0);
  feed_and_wait(fifo, std::string(block / 2, '\x08'));
  // The second block of the FIFO, which the tool reads whole before it ends.
  const std::string second_block(block, '\x08');
  EXPECT_EQ(write(fifo, second_block.data(), second_block.size()), static_cast<ssize_t>(block));
  close(fifo);
  tool.join();
  const std::string report = folder.read("out.txt");
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), static_cast<long>(block + 1000));
  EXPECT_TRUE(report.ends_with("00F3E7  09(009) 08(008)\n"));
  EXPECT_EQ(outcome.status, 0);
}

TEST(Faults, APipeFedInSmallPiecesReadsLikeAFile) {
  ZK_LINUX_ONLY("Unix FIFO that waits for its writer: Wine opens one without waiting");
  Folder folder;
  std::string first(150000, '\0'), second(150000, '\0');
  for (size_t i = 0; i < first.size(); ++i) {
    first[i] = static_cast<char>(i * 13 + i / 7);
    second[i] = static_cast<char>(i * 11);
  }
  folder.write(series_name(0), first);
  folder.write(series_name(1), second);
  const Outcome from_files = run_tool(folder, {series_name(0), "files.txt"});
  ASSERT_EQ(from_files.status, 0);
  ASSERT_EQ(unlink(folder.at(series_name(1)).c_str()), 0);
  ASSERT_EQ(mkfifo(folder.at(series_name(1)).c_str(), 0600), 0);
  std::jthread feeder([&] {
    const int fifo = open_fifo_for_writing(folder.at(series_name(1)));
    if (fifo < 0) return;
    for (size_t at = 0; at < second.size(); at += 4999) {
      const size_t piece = std::min<size_t>(4999, second.size() - at);
      if (write(fifo, second.data() + at, piece) != static_cast<ssize_t>(piece)) break;
      if (at % (10 * 4999) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    close(fifo);
  });
  const Outcome from_pipe = run_tool(folder, {series_name(0), "pipe.txt"});
  feeder.join();
  EXPECT_SAME_TEXT(mask_memory(from_pipe.out), mask_memory(from_files.out));
  EXPECT_FALSE(folder.read("files.txt").empty());
  EXPECT_SAME_TEXT(folder.read("pipe.txt"), folder.read("files.txt"));
}

// Condition files no one would write on purpose: each run ends cleanly, with
// the number of valid lines that the file really holds.
TEST(Faults, HostileConditionFilesLoadCleanly) {
  std::string garbage;
  uint32_t seed = 7;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Bytes from 128 up never make a valid line, nor a line end or a Ctrl-Z.
    garbage.push_back(static_cast<char>(128 + (seed >> 16) % 128));
    if (i % 997 == 0) garbage += "\n";
  }
  std::string ten_thousand;
  for (int i = 0; i < 10000; ++i) ten_thousand += i % 2 ? "F0 > F1\n" : "F0 >> F1 >\n";
  const auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '(') + "F0" +
           std::string(static_cast<size_t>(depth), ')') + " > F1\n";
  };
  struct Case {
    const char* what;
    std::string text;
    int conditions;
  };
  const std::vector<Case> cases = {
      {"binary garbage", garbage, 0},
      {"binary garbage, then a line", garbage + "\nF0 > F1\n", 1},
      {"NUL bytes", std::string(5000, '\0'), 0},
      {"NUL bytes, then a line", std::string(5000, '\0') + "\nF0>F1", 1},
      {"10,000 lines", ten_thousand, 50},
      {"a line of 100,000 blanks ending in a condition", std::string(100000, ' ') + "F0>F1\n", 1},
      {"a line of 100,000 letters", std::string(100000, 'x') + "\n", 0},
      {"200 nested parentheses", nested(200), 0},
      {"100 and 101 nested parentheses", nested(100) + nested(101), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    folder.write(series_name(0), std::string("\x05\x03\x09", 3));
    folder.write(series_name(1), std::string("\x04\x03\x01", 3));
    folder.write("zk_comp.ini", c.text);
    const Outcome outcome = run_tool(folder, {series_name(0), "out.txt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_NE(outcome.out.find(correct_conditions(c.conditions)), std::string::npos) << outcome.out;
    // "F0 > F1" holds at offsets 0 and 2; no condition at all holds everywhere.
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"out.txt", "zk_comp.ini", series_name(0), series_name(1)}));
    EXPECT_EQ(folder.read("zk_comp.ini"), c.text);
    EXPECT_EQ(folder.read("out.txt"), c.conditions == 0 ? "000000  05(005) 04(004)\n"
                                                          "000001  03(003) 03(003)\n"
                                                          "000002  09(009) 01(001)\n"
                                                        : "000000  05(005) 04(004)\n"
                                                          "000002  09(009) 01(001)\n");
  }
}

}  // namespace
}  // namespace zk::e2e
