// The status line of long scans on a real pseudo-terminal. The last dump of
// the series is a FIFO that the test feeds slowly, so the scan takes about
// two seconds on any machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

#include "e2e_support.h"
#include "same_text.h"
#include "screen.h"

namespace zk::e2e {
namespace {

using test::rendered;

constexpr size_t DUMP_SIZE = 2 << 20;
constexpr size_t PIECE = 64 << 10;
constexpr unsigned PAUSE_MS = 60;
constexpr size_t MATCH_EVERY = 4096;  // the FIFO's byte falls below the file's here

const std::string SCAN_HEAD = std::string(HEAD) +
                              " Comparing 2 files. \n"
                              " I don't find 'zk_comp.ini', I use default compare.\n"
                              " Correct condition : 1. \n"
                              " Available memory : # Kb.\n"
                              " Size buffer : 60 Kb.\n";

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
      for (size_t done = 0; done < piece.size();) {
        const ssize_t n = write(fifo, piece.data() + done, piece.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      usleep(PAUSE_MS * 1000);
    }
    close(fifo);
  });
}

std::string expected_report() {
  std::string report;
  for (size_t at = 0; at < DUMP_SIZE; at += MATCH_EVERY) {
    char line[64];
    snprintf(line, sizeof line, "%06zX  05(005) 04(004)\n", at);
    report += line;
  }
  return report;
}

// Runs zk_comp in the folder with a pseudo-terminal as its standard input,
// output and error and as its controlling terminal; returns every byte it
// wrote there. Output processing is off, so the bytes are the tool's own.
Outcome run_on_terminal(const Folder& folder, const std::vector<std::string>& args) {
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = 80;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty failed");
  if (child == 0) {
    struct termios settings;
    if (tcgetattr(STDIN_FILENO, &settings) == 0) {
      settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    }
    if (chdir(folder.path().c_str()) != 0) _exit(120);
    exec_tool(args);
  }
  Outcome outcome;
  char chunk[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RUN_TIME_LIMIT_MS);
  for (;;) {
    pollfd readable = {master, POLLIN, 0};
    if (poll(&readable, 1, 100) == 0) {
      if (std::chrono::steady_clock::now() < deadline) continue;
      ADD_FAILURE() << "the run took longer than " << RUN_TIME_LIMIT_MS << " ms and was killed";
      kill(child, SIGKILL);
      break;
    }
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n > 0) {
      outcome.out.append(chunk, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the tool has closed its side
    }
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

TEST(ProgressOnATerminal, AppearsDuringALongScanAndLeavesTheNormalOutput) {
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
