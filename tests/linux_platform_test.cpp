// The Linux side of the platform layer where the scan's threads meet it:
// reads at an offset, which handles allow them, and the workers' start; and
// the status line as a stop signal's handler erases it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "platform/linux/console.h"
#include "platform/linux/files.h"
#include "platform/linux/processors.h"
#include "platform/linux/status_line.h"
#include "platform/linux/terminal_keyboard.h"
#include "platform/stop_request.h"

namespace zk {
namespace {

// A temporary folder with one file of ten bytes, 0 to 9; removed at every end.
class TenBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zk_platform_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    name_ = folder_ + "/ten";
    const int fd = ::open(name_.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(::write(fd, bytes, sizeof bytes), 10);
    ::close(fd);
  }
  void TearDown() override {
    ::unlink(name_.c_str());
    ::rmdir(folder_.c_str());
  }
  std::string folder_, name_;
  LinuxFiles files_;
};

TEST_F(TenBytes, ReadAtTakesTheOffsetAndLeavesThePositionAlone) {
  const int handle = files_.open_read(name_.c_str());
  ASSERT_GE(handle, 0);
  uint8_t buffer[8] = {};
  EXPECT_EQ(files_.read_at(handle, 6, buffer, 3), 3);
  EXPECT_EQ(buffer[0], 6);
  EXPECT_EQ(buffer[2], 8);
  EXPECT_EQ(files_.read_at(handle, 7, buffer, 8), 3);  // short only at the end of the file
  EXPECT_EQ(buffer[2], 9);
  EXPECT_EQ(files_.read_at(handle, 10, buffer, 8), 0);
  EXPECT_EQ(files_.read_at(handle, 1ull << 40, buffer, 8), 0);
  EXPECT_EQ(files_.read_block(handle, buffer, 2), 2);  // still at the start
  EXPECT_EQ(buffer[1], 1);
  files_.close(handle);
}

TEST_F(TenBytes, OnlyFilesAndBlockDevicesCanBeReadAtAnOffset) {
  const int file = files_.open_read(name_.c_str());
  const int folder = files_.open_read(folder_.c_str());
  const int null_device = files_.open_read("/dev/null");
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_TRUE(files_.can_read_at(file));
  EXPECT_FALSE(files_.can_read_at(folder));
  EXPECT_FALSE(files_.can_read_at(null_device));
  EXPECT_FALSE(files_.can_read_at(pipe_ends[0]));
  uint8_t buffer[4];
  EXPECT_EQ(files_.read_at(folder, 0, buffer, 4), -1);  // a failed read, not an end
  for (int handle : {file, folder, null_device, pipe_ends[0], pipe_ends[1]}) ::close(handle);
}

TEST(LinuxProcessors, CountsTheCpusOfTheAffinityMask) {
  LinuxProcessors processors;
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(processors.usable_count(), static_cast<unsigned>(CPU_COUNT(&saved)));
  // Narrowed to one CPU, the process may use just that one.
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned narrowed = processors.usable_count();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(narrowed, 1u);
}

TEST(LinuxProcessors, WorkersStartWithEverySignalBlocked) {
  LinuxProcessors processors;
  sigset_t before, in_worker, after;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  std::thread worker = processors.start_worker([&] { pthread_sigmask(SIG_SETMASK, nullptr, &in_worker); });
  worker.join();
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGPIPE, SIGWINCH}) {
    EXPECT_EQ(sigismember(&in_worker, signal), 1) << signal;
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}

// What standard output receives while the body runs, through a pipe.
template <typename Body>
std::string captured_stdout(Body body) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "pipe failed";
  const int saved = dup(STDOUT_FILENO);
  dup2(pipe_ends[1], STDOUT_FILENO);
  body();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(pipe_ends[1]);
  std::string bytes;
  char chunk[512];
  for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<size_t>(n));
  close(pipe_ends[0]);
  return bytes;
}

TEST(StatusLine, AStopSignalsHandlerErasesTheLineTheConsoleDrew) {
  // The console tells the width it draws; a handler, as Ctrl-Z's is, erases
  // that many columns once, and nothing when no line is shown.
  LinuxConsole console;
  struct sigaction action = {}, before;
  action.sa_handler = [](int) { erase_status_line(); };
  sigaction(SIGUSR1, &action, &before);
  const std::string bytes = captured_stdout([&] {
    console.note_status_line(7);
    console.write("\r status");
    raise(SIGUSR1);
    raise(SIGUSR1);
    console.note_status_line(7);
    console.note_status_line(0);
    raise(SIGUSR1);
  });
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(bytes, "\r status\r       \r");
}

// With a stop asked for, every check reads as Esc: both ways of polling after
// lines must find it at the same lines.
bool batched_polls_stop_where_single_ones_do() {
  request_stop(SIGTERM);
  TerminalKeyboard batched;
  TerminalKeyboard single;
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    const uint64_t count = random() % 200;
    uint64_t one_by_one = 0;
    for (uint64_t line = 1; line <= count && one_by_one == 0; ++line)
      if (single.poll_key_after_line() == KEY_ESC) one_by_one = line;
    if (batched.poll_after_lines_until_esc(count) != one_by_one) return false;
  }
  return true;
}

// The polls after many report lines at once give Esc at the very line that
// the polls one by one would: every so many lines check for a stop. The stop
// asked for stays for the process, so the test runs in a child.
TEST(TerminalKeyboard, PollsAfterManyLinesStopWhereOneByOneWould) {
  EXPECT_EXIT(std::exit(batched_polls_stop_where_single_ones_do() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zk
