// The status line of long scans on a real pseudo-terminal. The last dump of
// the series is a FIFO that the test feeds slowly, so the scan takes about
// two seconds on any machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "e2e_support.h"
#include "platform/linux/write_all.h"
#include "pty_job.h"
#include "same_text.h"
#include "screen.h"

namespace zk::e2e {
namespace {

using test::rendered;

constexpr size_t DUMP_SIZE = 2 << 20;
constexpr size_t PIECE = 64 << 10;
constexpr unsigned PAUSE_MS = 60;
constexpr size_t MATCH_EVERY = 4096;  // the FIFO's byte falls below the file's here

const std::string SCAN_HEAD = default_scan_head(2);

// zk~~~~~a.dmp a regular file of fives, zk~~~~~b.dmp a FIFO of fives with a
// four at every MATCH_EVERY bytes.
void make_series(const Folder& folder) {
  folder.write("zk~~~~~a.dmp", std::string(DUMP_SIZE, '\x05'));
  ASSERT_EQ(mkfifo(folder.at("zk~~~~~b.dmp").c_str(), 0600), 0);
}

std::jthread feed_slowly(const Folder& folder) {
  return std::jthread([path = folder.at("zk~~~~~b.dmp")] {
    const int fifo = open_fifo_for_writing(path);
    if (fifo < 0) return;
    std::string piece(PIECE, '\x05');
    for (size_t at = 0; at < PIECE; at += MATCH_EVERY) piece[at] = '\x04';
    for (size_t sent = 0; sent < DUMP_SIZE; sent += PIECE) {
      if (write_all(fifo, piece.data(), piece.size()) != piece.size()) break;
      usleep(PAUSE_MS * 1000);
    }
    close(fifo);
  });
}

std::string expected_report() { return report_lines(0, DUMP_SIZE, {5, 4}, MATCH_EVERY); }

// Runs zk_comp in the folder with a pseudo-terminal of 80 columns as its
// standard input, output and error and as its controlling terminal; returns
// every byte it wrote there.
Outcome run_on_terminal(const Folder& folder, const std::vector<std::string>& args) {
  PtyJob job(folder, args);
  Outcome outcome;
  if (!job.wait_for_end()) {
    ADD_FAILURE() << "the scan did not end";
    return outcome;
  }
  outcome.out = job.output();
  outcome.status = WIFEXITED(job.status()) ? WEXITSTATUS(job.status()) : 128 + WTERMSIG(job.status());
  return outcome;
}

TEST(ProgressOnATerminal, AppearsDuringALongScanAndLeavesTheNormalOutput) {
  ZK_LINUX_ONLY("terminal output of its own: Wine's console redraws the screen in its own sequences");
  Folder folder;
  make_series(folder);
  std::jthread feeder = feed_slowly(folder);
  const Outcome outcome = run_on_terminal(folder, {"zk~~~~~a.dmp", "out.txt"});
  feeder.join();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_SAME_TEXT(folder.read("out.txt"), expected_report());

  const std::string& bytes = outcome.out;
  static const std::regex status_line(
      "\r [0-9]+%, [0-9]+\\.[0-9] MB scanned, [0-9]+\\.[0-9] MB/s, [0-9]+ match(es)?");
  const auto draws =
      std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), status_line), std::sregex_iterator());
  EXPECT_GE(draws, 2) << "the line is redrawn as the scan goes on";
  // What stays on the screen is the normal output, and the last thing written is the erase.
  EXPECT_SAME_TEXT(mask_memory(rendered(bytes)), rendered(SCAN_HEAD));
  EXPECT_TRUE(std::regex_search(bytes, std::regex("\r +\r$")))
      << bytes.substr(bytes.size() - std::min<size_t>(80, bytes.size()));
  // Everything before the first status line is the normal output, byte for byte.
  EXPECT_EQ(mask_memory(bytes.substr(0, bytes.find('\r'))), SCAN_HEAD);
}

TEST(ProgressOnATerminal, NoneWhenTheReportIsOnTheScreen) {
  ZK_LINUX_ONLY("/dev/tty or /dev/stdout");
  Folder folder;
  make_series(folder);
  std::jthread feeder = feed_slowly(folder);
  const Outcome on_screen = run_on_terminal(folder, {"zk~~~~~a.dmp"});
  feeder.join();
  EXPECT_EQ(on_screen.status, 0);
  EXPECT_SAME_TEXT(mask_memory(on_screen.out), SCAN_HEAD + expected_report());

  // A report to the terminal by its name shares the screen as well.
  for (const char* terminal_name : {"/dev/tty", "/dev/stdout"}) {
    feeder = feed_slowly(folder);
    const Outcome by_name = run_on_terminal(folder, {"zk~~~~~a.dmp", terminal_name});
    feeder.join();
    EXPECT_SAME_TEXT(mask_memory(by_name.out), SCAN_HEAD + expected_report()) << terminal_name;
  }
}

TEST(ProgressOnATerminal, NoneWhenTheOutputIsAPipe) {
  Folder folder;
  make_series(folder);
  std::jthread feeder = feed_slowly(folder);
  const Outcome piped = run_tool(folder, {"zk~~~~~a.dmp", "out.txt"});
  feeder.join();
  EXPECT_EQ(mask_memory(piped.out), SCAN_HEAD);
  EXPECT_SAME_TEXT(folder.read("out.txt"), expected_report());
}

}  // namespace
}  // namespace zk::e2e
