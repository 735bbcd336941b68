// The real binary at a terminal: Esc and other keys, Ctrl-C, Ctrl-Z and fg,
// redirections, a background job and a closed pipe. The second file of the
// series is a FIFO that the test feeds, so the scan goes only as far as the
// test lets it and no outcome depends on the machine's speed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "e2e_support.h"
#include "pty_job.h"
#include "same_text.h"
#include "screen.h"

namespace zk::e2e {
namespace {

// Time enough for Wine's console to hand typed keys on to the tool.
constexpr int WINE_KEY_HANDOVER_MS = 300;

// The block of every file with two files in the series.
constexpr size_t BLOCK = 61440;

const std::string FIRST = "zk~~~~~a.dmp", SECOND = "zk~~~~~b.dmp";

// The report lines for offsets 0 to count - 1, where the first file holds 5
// and the second 4: every offset falls.
std::string falling_lines(size_t count) { return report_lines(0, count, {5, 4}); }

size_t line_count(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The FIFO end the test writes. Its room is cut to one page, so once a write
// has gone through, the scan has read all but that page of what came before.
class FeedEnd {
 public:
  explicit FeedEnd(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open the FIFO");
    fcntl(fd_, F_SETPIPE_SZ, 4096);
    room = static_cast<size_t>(fcntl(fd_, F_GETPIPE_SZ));
  }
  ~FeedEnd() { close_input(); }

  // Writes count bytes of the value; false when the scan stopped taking them.
  bool feed(size_t count, char value = '\x04') {
    const std::string bytes(count, value);
    size_t done = 0;
    while (done < count) {
      const ssize_t n = write(fd_, bytes.data() + done, count - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      pollfd writable = {fd_, POLLOUT, 0};
      if (poll(&writable, 1, WAIT_LIMIT_MS) != 1) return false;
    }
    fed += count;
    return true;
  }
  // Feeds the first block and one byte more than the room: the scan has then
  // examined the first block and waits in the read of the second.
  bool feed_first_block() { return feed(BLOCK + room + 1); }
  // The end of the file.
  void close_input() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  size_t room = 0;
  size_t fed = 0;

 private:
  int fd_ = -1;
};

// The series, its FIFO, the job and the terminal's state before the job.
class TerminalScan : public testing::Test {
 protected:
  void SetUp() override {
    folder_.write(FIRST, std::string(4 * BLOCK, '\x05'));
    ASSERT_EQ(mkfifo(folder_.at(SECOND).c_str(), 0600), 0);
  }

  // Starts the job; it opens the series, which waits for the FIFO's writer.
  void start(JobOptions options = {}, std::vector<std::string> args = {FIRST, "out.txt"}) {
    job_ = std::make_unique<PtyJob>(folder_, args, options);
    settings_before_ = job_->settings();
    flags_before_ = job_->status_flags();
    feed_ = std::make_unique<FeedEnd>(folder_.at(SECOND));
  }

  // Starts the job and feeds the first block: the scan has then examined it
  // and waits in the read of the second. False when it never got there.
  bool start_scanning(JobOptions options = {}) {
    start(options);
    return job_->wait_for_key_mode() && feed_->feed_first_block();
  }

  // The terminal as it was before the job: every setting and file flag.
  void expect_terminal_as_before() {
    const termios now = job_->settings();
    EXPECT_EQ(std::memcmp(&now, &settings_before_, sizeof now), 0) << "the terminal settings changed";
    EXPECT_EQ(job_->status_flags(), flags_before_);
  }

  void expect_ended_normally() {
    ASSERT_TRUE(job_->wait_for_end()) << "the scan did not end";
    ASSERT_TRUE(WIFEXITED(job_->status())) << "status " << job_->status();
    EXPECT_EQ(WEXITSTATUS(job_->status()), 0);
  }

  // True once the typed keys wait for the tool to take them. Wine's console
  // reads them off the terminal at once, in a process of its own, and nothing
  // tells when it has handed them on as key events: it is given a moment.
  bool typed_keys_wait_for_the_tool() {
    if (!tool_is_windows_build()) return job_->typed_keys_arrived();
    if (!job_->typed_keys_taken()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(WINE_KEY_HANDOVER_MS));
    return true;
  }

  void expect_ended_by(int signal_number) {
    ASSERT_TRUE(job_->wait_for_end()) << "the scan did not end";
    if (tool_is_windows_build()) {
      // Windows ends a program that Ctrl-C stopped with STATUS_CONTROL_C_EXIT;
      // Wine hands its low byte on as the exit status.
      ASSERT_EQ(signal_number, SIGINT);
      ASSERT_TRUE(WIFEXITED(job_->status())) << "status " << job_->status();
      EXPECT_EQ(WEXITSTATUS(job_->status()), 0xC000013A & 0xFF);
      return;
    }
    ASSERT_TRUE(WIFSIGNALED(job_->status())) << "status " << job_->status();
    EXPECT_EQ(WTERMSIG(job_->status()), signal_number);
  }

  std::string report() const { return folder_.read("out.txt"); }

  // A full run: the first block and what was fed beyond it.
  size_t full_run_lines() const { return feed_->fed; }

  Folder folder_;
  std::unique_ptr<PtyJob> job_;
  std::unique_ptr<FeedEnd> feed_;
  termios settings_before_{};
  int flags_before_ = -1;
};

TEST_F(TerminalScan, WithoutAKeyTheScanRunsToTheEnd) {
  ASSERT_TRUE(start_scanning());
  feed_->close_input();
  expect_ended_normally();
  EXPECT_SAME_TEXT(report(), falling_lines(full_run_lines()));
  expect_terminal_as_before();
}

TEST_F(TerminalScan, EscStopsTheScanWithTheLinesSoFar) {
  ASSERT_TRUE(start_scanning());
  job_->type("\x1b");
  ASSERT_TRUE(typed_keys_wait_for_the_tool());
  feed_->close_input();
  expect_ended_normally();
  // The second block was being read: none of it is examined.
  EXPECT_SAME_TEXT(report(), falling_lines(BLOCK));
  EXPECT_LT(BLOCK, full_run_lines());
  expect_terminal_as_before();
}

// Esc while the scan writes the many lines of one block: the polls after the
// lines see it, so the scan stops inside the block, long before its last line.
// The report is a FIFO that the test reads only once Esc is typed, and then
// slowly, so Esc comes while the first block's lines are being written.
TEST_F(TerminalScan, EscDuringABlockWithManyMatchesStopsInsideIt) {
  ZK_LINUX_ONLY("Unix FIFO as its report that waits for its reader: Wine opens one without waiting");
  ASSERT_EQ(mkfifo(folder_.at("out.fifo").c_str(), 0600), 0);
  // Open before the scan opens its end, so that its open does not wait.
  const int report_end = open(folder_.at("out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(report_end, 0);
  start({}, {FIRST, "out.fifo"});
  ASSERT_TRUE(job_->wait_for_key_mode());
  ASSERT_TRUE(feed_->feed(BLOCK));  // the first block: every offset falls
  // Lines in the FIFO: the block is read and examined, and its lines wait to
  // be written.
  pollfd lines_waiting = {report_end, POLLIN, 0};
  ASSERT_EQ(poll(&lines_waiting, 1, WAIT_LIMIT_MS), 1);
  // The scan is polling the terminal meanwhile, so it may take the Esc byte as
  // soon as the byte reaches the terminal: waiting to see the byte there
  // could wait for something already gone. The slow reading below leaves the
  // scan time enough to see it.
  job_->type("\x1b");
  // Read slowly: the scan looks at the terminal only every so many lines and
  // at most once a millisecond (a tick of the coarse clock), and Esc counts
  // 25 ms after it came; a quick reader would let it write the whole block
  // meanwhile.
  std::string lines;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(report_end, chunk, sizeof chunk);
    if (n > 0) {
      lines.append(chunk, static_cast<size_t>(n));
      usleep(1000);
    } else if (n == 0) {
      break;  // the scan closed the report
    } else {
      pollfd readable = {report_end, POLLIN, 0};
      if (errno != EAGAIN || poll(&readable, 1, WAIT_LIMIT_MS) != 1) break;
    }
  }
  close(report_end);
  feed_->close_input();
  expect_ended_normally();
  EXPECT_GT(line_count(lines), 0u);
  EXPECT_LT(line_count(lines), BLOCK / 2);
  EXPECT_SAME_TEXT(lines, falling_lines(line_count(lines)));
  expect_terminal_as_before();
}

TEST_F(TerminalScan, AnArrowKeyDoesNotStopTheScanButTheEscAfterItDoes) {
  ASSERT_TRUE(start_scanning());
  job_->type("\x1b[A");
  ASSERT_TRUE(typed_keys_wait_for_the_tool());
  // The arrow is read after the second block: the scan examines it and goes
  // on to read the third.
  ASSERT_TRUE(feed_->feed(BLOCK)) << "the scan stopped at the arrow";
  job_->type("\x1b");
  ASSERT_TRUE(typed_keys_wait_for_the_tool());
  feed_->close_input();
  expect_ended_normally();
  EXPECT_SAME_TEXT(report(), falling_lines(2 * BLOCK));
  expect_terminal_as_before();
}

TEST_F(TerminalScan, AKeyTypedBeforeEscIsTakenAtOnePollAndEscAtALaterOne) {
  ASSERT_TRUE(start_scanning());
  job_->type("x\x1b");
  ASSERT_TRUE(typed_keys_wait_for_the_tool());
  // The rest of the second block, which the waiting read takes, and one byte
  // of the third, which fits in the FIFO whether or not the scan goes on.
  ASSERT_TRUE(feed_->feed(BLOCK - feed_->room - 1));
  ASSERT_TRUE(feed_->feed(1));
  feed_->close_input();
  expect_ended_normally();
  // "x" was taken after the second block was read, so the scan examined at
  // least its first offset; Esc stopped it before the third block.
  const std::string lines = report();
  EXPECT_GT(line_count(lines), BLOCK);
  EXPECT_LE(line_count(lines), 2 * BLOCK);
  EXPECT_SAME_TEXT(lines, falling_lines(line_count(lines)));
  expect_terminal_as_before();
}

// A stop from outside while the scan waits in the read of the FIFO, which
// gets no more bytes: the lines so far, the terminal given back, and the end
// by the signal.
struct OutsideStop {
  const char* name;
  void (*send)(PtyJob& job);
  int signal_number;
};

void PrintTo(const OutsideStop& stop, std::ostream* out) { *out << stop.name; }

class OutsideStopOfAStalledScan : public TerminalScan, public testing::WithParamInterface<OutsideStop> {};

TEST_P(OutsideStopOfAStalledScan, EndsByTheSignal) {
  if (GetParam().signal_number != SIGINT) ZK_LINUX_ONLY("signals but Ctrl-C");
  ASSERT_TRUE(start_scanning());
  GetParam().send(*job_);
  expect_ended_by(GetParam().signal_number);
  EXPECT_SAME_TEXT(report(), falling_lines(BLOCK));
  expect_terminal_as_before();
}

INSTANTIATE_TEST_SUITE_P(
    TerminalScan, OutsideStopOfAStalledScan,
    testing::Values(OutsideStop{"CtrlC", [](PtyJob& job) { job.type("\x03"); }, SIGINT},
                    OutsideStop{"Sigterm", [](PtyJob& job) { job.send_signal(SIGTERM); }, SIGTERM}),
    [](const testing::TestParamInfo<OutsideStop>& info) { return std::string(info.param.name); });

TEST_F(TerminalScan, CtrlZGivesTheTerminalBackAndFgResumesThePolling) {
  ZK_LINUX_ONLY("job control (Ctrl-Z)");
  ASSERT_TRUE(start_scanning());
  job_->type("\x1a");
  ASSERT_TRUE(job_->wait_for_stop());
  expect_terminal_as_before();
  job_->resume_in_foreground();
  ASSERT_TRUE(job_->wait_for_key_mode());
  job_->type("\x1b");
  ASSERT_TRUE(typed_keys_wait_for_the_tool());
  feed_->close_input();
  expect_ended_normally();
  EXPECT_SAME_TEXT(report(), falling_lines(BLOCK));
  expect_terminal_as_before();
}

// The status line of a long scan is erased before the stop, so the shell's
// prompt lands on a clean line, and drawn again after fg.
TEST_F(TerminalScan, CtrlZErasesTheStatusLine) {
  ZK_LINUX_ONLY("job control (Ctrl-Z)");
  ASSERT_TRUE(start_scanning());
  // The line shows from half a second into the scan, at a poll point: the
  // read of the next block.
  usleep(600 * 1000);
  ASSERT_TRUE(feed_->feed(BLOCK));
  ASSERT_TRUE(job_->wait_for_output("MB scanned"));
  job_->type("\x1a");
  ASSERT_TRUE(job_->wait_for_stop());
  EXPECT_EQ(test::rendered(job_->output()).find("MB scanned"), std::string::npos) << job_->output();
  const size_t before_resume = job_->output().size();
  job_->resume_in_foreground();
  ASSERT_TRUE(job_->wait_for_key_mode());
  usleep(300 * 1000);
  ASSERT_TRUE(feed_->feed(BLOCK));
  EXPECT_TRUE(job_->wait_for_output("MB scanned", before_resume));
  feed_->close_input();
  expect_ended_normally();
  EXPECT_EQ(test::rendered(job_->output()).find("MB scanned"), std::string::npos);
  EXPECT_SAME_TEXT(report(), falling_lines(full_run_lines()));
  expect_terminal_as_before();
}

// The status lines drawn in the output, each the text after a carriage
// return up to the next one; the blanks that erase a line are none.
std::vector<std::string> status_lines(const std::string& output) {
  std::vector<std::string> lines;
  for (size_t at = output.find('\r'); at != std::string::npos; at = output.find('\r', at + 1)) {
    const size_t end = std::min(output.find_first_of("\r\n", at + 1), output.size());
    const std::string line = output.substr(at + 1, end - at - 1);
    if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// Feeds blocks until the scan, half a second or more into its run, has
// passed a poll point where a status line would be drawn.
bool feed_past_a_draw(FeedEnd& feed) {
  usleep(600 * 1000);
  return feed.feed(BLOCK) && feed.feed(BLOCK);
}

// Each status line fits the terminal's width as it is at that draw: fields
// are shortened or dropped, and nothing wraps onto a second line.
TEST_F(TerminalScan, TheStatusLineFitsTheTerminalAsItIsResized) {
  ZK_LINUX_ONLY("terminal output of its own: Wine's console redraws the screen in its own sequences");
  folder_.write(FIRST, std::string(12 * BLOCK, '\x05'));
  start({.foreground = true, .input_file = "", .output_to_pipe = false, .columns = 30, .rows = 24});
  ASSERT_TRUE(job_->wait_for_key_mode());
  ASSERT_TRUE(feed_->feed_first_block());
  ASSERT_TRUE(feed_past_a_draw(*feed_));
  ASSERT_TRUE(job_->wait_for_output("\r "));
  const size_t narrow_end = job_->output().size();
  job_->resize(50);
  ASSERT_TRUE(feed_past_a_draw(*feed_));
  feed_->close_input();
  expect_ended_normally();
  const std::vector<std::string> narrow = status_lines(job_->output().substr(0, narrow_end));
  const std::vector<std::string> wide = status_lines(job_->output().substr(narrow_end));
  ASSERT_FALSE(narrow.empty());
  ASSERT_FALSE(wide.empty());
  for (const std::string& line : narrow) EXPECT_LT(line.size(), 30u) << "\"" << line << "\"";
  for (const std::string& line : wide) EXPECT_LT(line.size(), 50u) << "\"" << line << "\"";
  EXPECT_NE(wide.back().find("MB"), std::string::npos) << "a wider terminal shows more: " << wide.back();
  EXPECT_EQ(test::rendered(job_->output()).find("%"), std::string::npos) << "a status line was left behind";
  EXPECT_SAME_TEXT(report(), falling_lines(full_run_lines()));
}

// A scan in the background keeps off the screen, whether it was started
// there or sent there with bg; fg brings the status line back.
TEST_F(TerminalScan, TheStatusLineShowsOnlyInTheForeground) {
  ZK_LINUX_ONLY("job control (background and foreground)");
  folder_.write(FIRST, std::string(16 * BLOCK, '\x05'));
  start({.foreground = false, .input_file = "", .output_to_pipe = false, .columns = 80, .rows = 24});
  ASSERT_TRUE(feed_->feed_first_block());
  ASSERT_TRUE(feed_past_a_draw(*feed_));
  EXPECT_EQ(job_->output_so_far().find("MB scanned"), std::string::npos)
      << "drawn while started in the background";
  // Stopped and brought to the foreground, the scan draws the line again.
  job_->send_signal(SIGTSTP);
  ASSERT_TRUE(job_->wait_for_stop());
  job_->resume_in_foreground();
  size_t from = job_->output().size();
  ASSERT_TRUE(feed_past_a_draw(*feed_));
  EXPECT_TRUE(job_->wait_for_output("MB scanned", from)) << "fg did not bring the line back";
  // Ctrl-Z and bg: the scan goes on without the line.
  job_->type("\x1a");
  ASSERT_TRUE(job_->wait_for_stop());
  job_->resume_in_background();
  from = job_->output().size();
  ASSERT_TRUE(feed_past_a_draw(*feed_));
  EXPECT_EQ(job_->output_so_far().find("MB scanned", from), std::string::npos) << "drawn after bg";
  feed_->close_input();
  ASSERT_TRUE(job_->wait_for_end());
  ASSERT_TRUE(WIFEXITED(job_->status())) << "status " << job_->status();
  EXPECT_EQ(job_->output().find("MB scanned", from), std::string::npos);
  EXPECT_SAME_TEXT(report(), falling_lines(full_run_lines()));
}

TEST_F(TerminalScan, EscAtTheTerminalStopsARunWithRedirectedInputAndOutput) {
  ZK_LINUX_ONLY("console under Wine when neither input nor output is the terminal");
  // Standard input holds Esc bytes: a scan that read them would stop at once.
  folder_.write("keys.txt", "\x1b\x1b\x1b\x1b");
  ASSERT_TRUE(start_scanning({.input_file = "keys.txt", .output_to_pipe = true}));
  job_->type("\x1b");
  ASSERT_TRUE(typed_keys_wait_for_the_tool());
  feed_->close_input();
  expect_ended_normally();
  EXPECT_SAME_TEXT(report(), falling_lines(BLOCK));
  EXPECT_EQ(mask_memory(job_->output()), default_scan_head(2));
  expect_terminal_as_before();
}

TEST_F(TerminalScan, ABackgroundScanLeavesTheTerminalAlone) {
  ZK_LINUX_ONLY("job control (background and foreground)");
  start({.foreground = false, .input_file = "", .output_to_pipe = false});
  ASSERT_TRUE(feed_->feed_first_block());
  // The scan is under way and has not touched the terminal; a key typed
  // there is not its to read.
  expect_terminal_as_before();
  job_->type("\x1b");
  feed_->close_input();
  // A stop by SIGTTOU or SIGTTIN would show here as a stop, not an end.
  EXPECT_FALSE(job_->wait_for_stop()) << "the background scan was stopped";
  ASSERT_TRUE(job_->wait_for_end());
  ASSERT_TRUE(WIFEXITED(job_->status())) << "status " << job_->status();
  EXPECT_SAME_TEXT(report(), falling_lines(full_run_lines()));
  expect_terminal_as_before();
}

TEST_F(TerminalScan, SettingsChangedByAnotherProgramAreLeftToIt) {
  ZK_LINUX_ONLY("terminal settings of its own: Wine's console holds the terminal");
  start();
  ASSERT_TRUE(job_->wait_for_key_mode());
  // A pager on the same terminal takes it over with settings of its own.
  termios pager = job_->settings();
  pager.c_cc[VMIN] = 1;
  pager.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  ASSERT_EQ(tcsetattr(job_->terminal(), TCSANOW, &pager), 0);
  pager = job_->settings();
  ASSERT_TRUE(feed_->feed_first_block());
  // The Esc is the pager's: the scan no longer reads the terminal.
  job_->type("\x1b");
  ASSERT_TRUE(typed_keys_wait_for_the_tool());
  ASSERT_TRUE(feed_->feed(BLOCK));
  feed_->close_input();
  expect_ended_normally();
  EXPECT_SAME_TEXT(report(), falling_lines(full_run_lines()));
  const termios after = job_->settings();
  EXPECT_EQ(std::memcmp(&after, &pager, sizeof after), 0) << "the scan restored over the pager's settings";
}

TEST_F(TerminalScan, AClosedOutputPipeEndsTheScanWithTheTerminalGivenBack) {
  ZK_LINUX_ONLY("SIGPIPE");
  // The report goes to standard output, a pipe whose reader goes away, as
  // with "zk_comp a.dmp | head".
  start({.foreground = true, .input_file = "", .output_to_pipe = true}, {FIRST});
  ASSERT_TRUE(job_->wait_for_key_mode());
  job_->close_output_pipe();
  ASSERT_TRUE(feed_->feed(BLOCK));
  feed_->close_input();
  expect_ended_by(SIGPIPE);
  expect_terminal_as_before();
}

}  // namespace
}  // namespace zk::e2e
