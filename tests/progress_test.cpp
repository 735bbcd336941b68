// The status line of long scans through the fake platform: its text, its
// pace, where it is drawn at all, and a screen that ends with exactly the
// normal output whichever way the scan ends.
#include "driver/progress.h"

#include <gtest/gtest.h>

#include "driver/file_series.h"
#include "driver/report.h"
#include "driver/run.h"
#include "driver/scan_points.h"
#include "expected_output.h"
#include "fakes.h"
#include "screen.h"

namespace zk {
namespace {

using test::FakeWorld;
using test::rendered;

TEST(ProgressText, TellsShareBytesSpeedAndMatches) {
  struct Case {
    ProgressFigures figures;
    std::string text;
  };
  const Case cases[] = {
      {{300000, 1000000, 500, 0}, " 30%, 0.3 MB scanned, 0.6 MB/s, 0 matches"},
      {{512000000, 1024000000, 2000, 1234}, " 50%, 512.0 MB scanned, 256.0 MB/s, 1234 matches"},
      {{3, 7, 1000, 1}, " 42%, 0.0 MB scanned, 0.0 MB/s, 1 match"},
      {{7, 7, 1000, 2}, " 100%, 0.0 MB scanned, 0.0 MB/s, 2 matches"},
      // Without a known size there is no share; a clock that has not moved gives no speed.
      {{6400000000, 0, 0, 18446744073709551615ull},
       " 6400.0 MB scanned, 0.0 MB/s, 18446744073709551615 matches"},
      {{18446744073709551615ull, 4096, 1, 0},
       " 100%, 18446744073709.6 MB scanned, 18446744073709552.0 MB/s, 0 matches"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_progress(c.figures), c.text);
}

// On a narrow terminal the line loses the word "scanned", then the speed,
// then the megabytes, then the matches, then the share.
TEST(ProgressText, FitsTheWidthByDroppingFields) {
  const ProgressFigures known{512000000, 1024000000, 2000, 1234}, unknown{512000000, 0, 2000, 1};
  struct Case {
    const ProgressFigures& figures;
    size_t width;
    std::string text;
  };
  const Case cases[] = {
      {known, 48, " 50%, 512.0 MB scanned, 256.0 MB/s, 1234 matches"},
      {known, 47, " 50%, 512.0 MB, 256.0 MB/s, 1234 matches"},
      {known, 40, " 50%, 512.0 MB, 256.0 MB/s, 1234 matches"},
      {known, 39, " 50%, 512.0 MB, 1234 matches"},
      {known, 28, " 50%, 512.0 MB, 1234 matches"},
      {known, 27, " 50%, 1234 matches"},
      {known, 18, " 50%, 1234 matches"},
      {known, 17, " 50%"},
      {known, 4, " 50%"},
      {known, 3, ""},
      {known, 0, ""},
      {unknown, 38, " 512.0 MB scanned, 256.0 MB/s, 1 match"},
      {unknown, 37, " 512.0 MB, 256.0 MB/s, 1 match"},
      {unknown, 29, " 512.0 MB, 1 match"},
      {unknown, 17, " 1 match"},
      {unknown, 8, " 1 match"},
      {unknown, 7, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_progress(c.figures, c.width), c.text) << "width " << c.width;
    EXPECT_LE(format_progress(c.figures, c.width).size(), c.width);
  }
}

TEST(ProgressText, TheShareIsOfTheShortestFileWithASize) {
  struct Case {
    std::vector<uint64_t> sizes;  // one file each
    std::vector<bool> pipes;
    uint64_t shortest;
  };
  const Case cases[] = {
      {{500, 300, 900}, {false, false, false}, 300},
      {{500, 300, 900}, {false, true, false}, 500},
      {{500, 300}, {true, true}, 0},
      {{0, 300}, {false, false}, 0},
  };
  for (const Case& c : cases) {
    FakeWorld world;
    for (size_t n = 0; n < c.sizes.size(); ++n) {
      test::FakeFile& file = world.files.add(test::series_name(static_cast<int>(n)));
      file.generated_size = c.sizes[n];
      file.is_pipe = c.pipes[n];
    }
    FileSet files;
    open_series(files, "zk~~~~~a.dmp", world.files);
    EXPECT_EQ(shortest_known_size(files, world.files), c.shortest);
  }
}

// A scan's progress line driven by hand: the clock, the bytes scanned and the
// report lines are the test's.
struct HandDriven {
  FakeWorld world;
  FileSet files;
  uint64_t scanned = 0;
  std::unique_ptr<Report> report;

  explicit HandDriven(bool terminal, bool report_at_stdout = false, bool report_to_terminal = false) {
    world.console.terminal = terminal;
    world.files.add("zk~~~~~a.dmp").generated_size = 1000000;
    open_series(files, "zk~~~~~a.dmp", world.files);
    world.files.add("out.txt").is_terminal = report_to_terminal;
    const int handle = report_at_stdout ? STDOUT_HANDLE : world.files.open_write("out.txt");
    report = std::make_unique<Report>(world.files, handle, "out.txt", report_at_stdout);
  }
  void add_line() {
    const uint8_t byte = 7;
    const uint8_t* at[1] = {&byte};
    report->write_line(0, at, 1, 0);
  }
};

TEST(ProgressLine, IsDrawnAtPollPointsAFewTimesASecondAndErasedAtTheEnd) {
  HandDriven scan(true);
  FakeWorld& world = scan.world;
  ScanProgress progress(world.platform, scan.files, *scan.report, scan.scanned);
  ASSERT_TRUE(progress.shown());
  progress.at_read_point();

  // Nothing in the first half second, so that short scans never show a line.
  world.clock.now += ScanProgress::FIRST_DRAW_MS - 1;
  progress.at_read_point();
  EXPECT_EQ(world.screen, "");

  world.clock.now += 1;
  scan.scanned = 300000;
  progress.at_read_point();
  const std::string first = "\r 30%, 0.3 MB scanned, 0.6 MB/s, 0 matches";
  EXPECT_EQ(world.screen, first);
  EXPECT_EQ(world.console.status_width, first.size() - 1);

  // Not again within a quarter of a second; then redrawn in place, with
  // blanks over the rest of the longer line before.
  world.clock.now += ScanProgress::REDRAW_MS - 1;
  progress.at_read_point();
  EXPECT_EQ(world.screen, first);
  world.clock.now += 1;
  scan.scanned = 1000000;
  scan.add_line();
  progress.at_line_point();  // the clock is left alone here
  EXPECT_EQ(world.screen, first);
  progress.at_read_point();
  const std::string second = "\r 100%, 1.0 MB scanned, 1.3 MB/s, 1 match";
  ASSERT_LT(second.size(), first.size());
  EXPECT_EQ(world.screen, first + second + std::string(first.size() - second.size(), ' '));
  world.screen.clear();
  world.clock.now += 1000;
  scan.scanned = 0;
  progress.at_read_point();
  const std::string third = "\r 0%, 0.0 MB scanned, 0.0 MB/s, 1 match";
  EXPECT_EQ(world.screen, third + std::string(first.size() - third.size(), ' '));

  // The end of the scan erases the line, once.
  const size_t width = first.size() - 1;
  world.screen.clear();
  progress.finish();
  EXPECT_EQ(world.screen, "\r" + std::string(width, ' ') + "\r");
  EXPECT_EQ(world.console.status_width, 0u);
  world.screen.clear();
  progress.finish();
  EXPECT_EQ(world.screen, "");

  world.clock.now += 1000;
  progress.at_read_point();
  progress.finish();
  EXPECT_EQ(rendered(world.screen), "\n");
}

// The width is asked at each draw: the line fits the terminal as it is then,
// one column short of its edge, and blanks over a longer line drawn before
// stop at that edge too.
TEST(ProgressLine, FitsTheTerminalAtEachDraw) {
  HandDriven scan(true);
  FakeWorld& world = scan.world;
  ScanProgress progress(world.platform, scan.files, *scan.report, scan.scanned);
  scan.scanned = 300000;
  world.console.columns = 80;
  world.clock.now += ScanProgress::FIRST_DRAW_MS;
  progress.at_read_point();
  const std::string wide = "\r 30%, 0.3 MB scanned, 0.6 MB/s, 0 matches";
  EXPECT_EQ(world.screen, wide);
  world.screen.clear();
  world.console.columns = 20;
  world.clock.now += ScanProgress::REDRAW_MS;
  progress.at_read_point();
  const std::string narrow = "\r 30%, 0 matches";
  EXPECT_EQ(world.screen, narrow + std::string(19 - (narrow.size() - 1), ' '));
  EXPECT_EQ(world.console.status_width, 19u);
  world.screen.clear();
  progress.finish();
  std::string erased = "\r";
  erased.append(19, ' ');
  erased += '\r';
  EXPECT_EQ(world.screen, erased);
}

// Out of the terminal's foreground group (bg, or started with &) nothing is
// drawn or erased; back in it, the line is drawn again.
TEST(ProgressLine, IsDrawnOnlyInTheForeground) {
  HandDriven scan(true);
  FakeWorld& world = scan.world;
  ScanProgress progress(world.platform, scan.files, *scan.report, scan.scanned);
  world.console.foreground = false;
  world.clock.now += ScanProgress::FIRST_DRAW_MS;
  progress.at_read_point();
  EXPECT_EQ(world.screen, "");
  world.console.foreground = true;
  world.clock.now += ScanProgress::REDRAW_MS;
  progress.at_read_point();
  const std::string line = "\r 0%, 0.0 MB scanned, 0.0 MB/s, 0 matches";
  EXPECT_EQ(world.screen, line);
  // Sent to the background (its stop erased the line): the end writes
  // nothing.
  world.screen.clear();
  world.console.foreground = false;
  world.clock.now += ScanProgress::REDRAW_MS;
  progress.at_read_point();
  EXPECT_EQ(world.console.status_width, 0u);
  progress.finish();
  EXPECT_EQ(world.screen, "");
}

// Counts the two kinds of poll, so that a test sees each reach the keyboard
// as the kind it is (a terminal keyboard looks less often after lines).
class CountingKeyboard final : public Keyboard {
 public:
  unsigned polls = 0;
  unsigned polls_after_lines = 0;
  uint16_t poll_key() override { return ++polls, 0; }
  uint16_t poll_key_after_line() override { return ++polls_after_lines, 0; }
};

// The scan's two poll points reach the keyboard each as its kind.
TEST(ProgressLine, ReportLinePollsReadTheClockOnlyNowAndThen) {
  HandDriven scan(true);
  FakeWorld& world = scan.world;
  CountingKeyboard keyboard;
  Platform platform{world.console, world.files, world.memory, keyboard, &world.clock};
  ScanProgress progress(platform, scan.files, *scan.report, scan.scanned);
  ScanContext points{scan.files, *scan.report, platform, progress, 2048, scan.scanned};
  const unsigned at_start = world.clock.reads;
  for (int n = 0; n < 10; ++n) stop_after_read(points);
  EXPECT_EQ(world.clock.reads - at_start, 10u);  // the polls after file reads

  const unsigned lines = 100 * ScanProgress::LINE_POLLS_PER_CLOCK;
  for (unsigned n = 0; n < lines; ++n) stop_after_line(points);
  EXPECT_EQ(world.clock.reads - at_start, 10u + 100u);
  EXPECT_EQ(keyboard.polls, 10u);
  EXPECT_EQ(keyboard.polls_after_lines, lines);
}

TEST(ProgressLine, NoneWithoutATerminalWithTheReportOnTheScreenOrWithoutAClock) {
  struct Case {
    bool terminal;
    bool report_at_stdout;
    bool report_to_terminal;
    bool clock;
  };
  for (const Case c : {Case{false, false, false, true}, Case{true, true, false, true},
                       Case{true, false, true, true}, Case{true, false, false, false}}) {
    HandDriven scan(c.terminal, c.report_at_stdout, c.report_to_terminal);
    FakeWorld& world = scan.world;
    if (!c.clock) world.platform.clock = nullptr;
    ScanProgress progress(world.platform, scan.files, *scan.report, scan.scanned);
    EXPECT_FALSE(progress.shown());
    world.clock.now += 10000;
    progress.at_read_point();
    progress.at_line_point();
    progress.finish();
    EXPECT_EQ(world.screen, "");
  }
}

// Whole runs with the report in a file: two files of 20 blocks of 2048
// bytes, and a clock that moves on 100 ms at every reading.
struct RunCase {
  const char* what;
  int every;  // F0 > F1 at every so many offsets
  unsigned fail_read = 0;
  unsigned fail_write = 0;
  unsigned esc_at_poll = 0;
  std::string ends_with;  // the end of the normal screen
};

std::string run_case(const RunCase& c, bool terminal) {
  FakeWorld world;
  world.console.terminal = terminal;
  world.clock.step_ms = 100;
  world.memory.figure = 2 * 2048;
  std::vector<uint8_t> high(20 * 2048, 5), low(20 * 2048, 5);
  for (size_t at = 0; at < low.size(); at += c.every) low[at] = 4;
  world.files.add("zk~~~~~a.dmp", high);
  world.files.add("zk~~~~~b.dmp", low);
  world.files.fail_read_call = c.fail_read;
  world.files.fail_write_call = c.fail_write;
  if (c.esc_at_poll) world.keyboard.keys[c.esc_at_poll] = KEY_ESC;
  world.run({"zk~~~~~a.dmp", "out.txt"});
  return world.screen;
}

TEST(ProgressLine, TheScreenEndsWithTheNormalOutputHoweverTheScanEnds) {
  const RunCase cases[] = {
      {"a whole scan", 1000, 0, 0, 0, test::size_buffer(2)},
      {"a read error", 1000, 30, 0, 0, test::cant_read("zk~~~~~b.dmp")},
      {"a write error", 1, 0, 3, 0, test::cant_write("out.txt")},
      {"Esc", 1000, 0, 0, 25, test::size_buffer(2)},
  };
  for (const RunCase& c : cases) {
    const std::string normal = run_case(c, false);
    const std::string on_terminal = run_case(c, true);
    EXPECT_TRUE(normal.ends_with(c.ends_with)) << c.what << ": " << normal;
    EXPECT_EQ(normal.find('\r'), std::string::npos) << c.what;
    EXPECT_NE(on_terminal.find(" MB scanned, "), std::string::npos) << c.what << ": no status line drawn";
    EXPECT_EQ(rendered(on_terminal), rendered(normal)) << c.what;
    // Everything up to the scan is the same, byte for byte.
    const size_t scan_starts = normal.find(test::size_buffer(2)) + test::size_buffer(2).size();
    EXPECT_EQ(on_terminal.substr(0, scan_starts), normal.substr(0, scan_starts)) << c.what;
  }
}

}  // namespace
}  // namespace zk
