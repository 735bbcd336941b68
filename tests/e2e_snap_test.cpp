// zk_snap and zk_addr on real processes: the tests' own snap_target is
// snapped at several states, the series is scanned with zk_comp, and the
// addresses zk_addr gives must hold the counters in the live process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "dump_map/layout.h"
#include "dump_map/map_text.h"
#include "e2e_support.h"
#include "snap_process.h"

namespace zk::e2e {
namespace {

// GTEST_SKIP returns from the function in which it stands, so this belongs directly in a TEST
// body. In a helper it would leave the helper alone and the test would run on. It must also come
// before a TargetProcess is put to use, as nothing below works without ptrace.
#define REQUIRE_PTRACE()                                   \
  do {                                                     \
    std::string reason;                                    \
    if (!ptrace_permitted(reason)) GTEST_SKIP() << reason; \
  } while (0)

// The options come by value, so the program can be set here without touching the caller's copy. A
// program the caller chose is replaced, while the other settings, such as a user or a size limit,
// go on to run_tool.
Outcome snap(const Folder& folder, const std::vector<std::string>& args, RunOptions options = {}) {
  options.program = ZK_SNAP_BINARY;
  return run_tool(folder, args, options);
}

Outcome addr(const Folder& folder, const std::vector<std::string>& args, RunOptions options = {}) {
  options.program = ZK_ADDR_BINARY;
  return run_tool(folder, args, options);
}

// Snaps the target into the next name of the series and checks the line it
// prints, and that the target is running again and its parent saw no stop.
void snap_next(const Folder& folder, TargetProcess& target, const std::string& name) {
  // No dump name is passed: zk_snap picks the next free name itself, and the regex below checks
  // that it picked `name`. Calls on one folder must therefore follow the order of series_name(0),
  // series_name(1) and so on.
  const Outcome outcome = snap(folder, {std::to_string(target.pid())});
  const std::regex line(name + ": process " + std::to_string(target.pid()) +
                        " \\(snap_target\\), [0-9]+ regions, [0-9]+ bytes\n");
  // regex_match has to cover the whole output, so a line with more behind the byte count, such as
  // ", 1 unreadable left out", fails here.
  EXPECT_TRUE(std::regex_match(outcome.out, line)) << outcome.out;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
  // Tracer 0 means that no process traces the target. 'T' is a stop by a signal and 't' a stop
  // under a tracer, so neither kind may outlast the snap.
  EXPECT_EQ(target.tracer(), 0);
  EXPECT_NE(target.state(), 'T');
  EXPECT_NE(target.state(), 't');
  EXPECT_FALSE(target.parent_saw_change());
}

struct Candidate {
  uint64_t address = 0;
  int last_byte = -1;
};

// The report lines zk_addr turned into addresses: the address and the last
// dump's byte of each.
std::vector<Candidate> candidates_of(const std::string& annotated) {
  // Meant for reports in which zk_addr placed every line. A line it passed through unchanged, or
  // one marked "- -", does not begin with 0x and fails the sscanf check below.
  std::vector<Candidate> found;
  std::istringstream lines(annotated);
  std::string line;
  while (std::getline(lines, line)) {
    Candidate c;
    unsigned long long address = 0;
    // The last parenthesis on a line opens the decimal value of the last dump's byte. In
    // "0x556b63b1c2d8 game+0x2d8  0002D8  03(003) 02(002)" it is the one before 002, and atoi
    // reads 2 and stops at the closing one. Searching from the end also steps over a "(zero)" in
    // the region's label. Without a parenthesis, npos + 1 wraps to 0 and atoi reads from the start
    // of the line, with the failure already recorded.
    const size_t open = line.rfind('(');
    EXPECT_EQ(std::sscanf(line.c_str(), "0x%llx ", &address), 1) << line;
    EXPECT_NE(open, std::string::npos) << line;
    c.address = address;
    c.last_byte = std::atoi(line.c_str() + open + 1);
    found.push_back(c);
  }
  return found;
}

// Runs zk_comp over the series with the conditions and zk_addr with the map
// on its report; returns zk_addr's output.
std::string scan_and_address(const Folder& folder, const std::string& conditions, const std::string& map) {
  // Each call overwrites zk_comp.ini and report.txt. The report stays in the folder afterwards,
  // and the tests run zk_addr on it again with another map, so that second run refers to the
  // latest scan.
  folder.write("zk_comp.ini", conditions);
  const Outcome scan = run_tool(folder, {series_name(0), "report.txt"});
  EXPECT_EQ(scan.status, 0) << scan.out;
  const Outcome addressed = addr(folder, {map, "report.txt"});
  EXPECT_EQ(addressed.err, "");
  EXPECT_EQ(addressed.status, 0);
  return addressed.out;
}

// Every candidate's address holds its byte in the live process, and the
// counter's address is among them.
void expect_counter_found(const TargetProcess& target, const std::vector<Candidate>& found,
                          uint64_t counter) {
  // The live bytes are compared with those of the last dump, so the target must not be told to
  // change its counters between that snap and this check. After one more "l" the counter would
  // hold 197 where the report says 198.
  bool counter_found = false;
  for (const Candidate& c : found) {
    // Chance matches are checked too, not just the counter: a wrong address for a different region
    // shows up here even when the counter's own address is right.
    EXPECT_EQ(target.byte_at(c.address), c.last_byte) << std::hex << c.address;
    counter_found = counter_found || c.address == counter;
  }
  EXPECT_TRUE(counter_found) << "the counter at " << std::hex << counter << " is not among " << found.size();
}

// The counters start at 200 and 100 and one "l" takes 1 from both, so the three dumps hold 200,
// 199, 198 and 100, 99, 98. Those are the conditions given to the scans below. The heap growth and
// the new thread fall between snaps, so the offsets must survive a layout that changes.
TEST(SnapSeries, FindsBothCountersWhileTheHeapGrowsAndThreadsStart) {
  REQUIRE_PTRACE();
  Folder folder;
  TargetProcess target;
  snap_next(folder, target, series_name(0));
  target.command("l");
  target.command("g 8");
  snap_next(folder, target, series_name(1));
  target.command("l");
  target.command("t+");
  snap_next(folder, target, series_name(2));

  // The map of the last dump is used because the byte taken from a report line is the last dump's
  // as well.
  const std::string last_map = series_name(2) + ".map";
  const std::string data = scan_and_address(folder, "F0 = 200\nF1 = 199\nF2 = 198\n", last_map);
  expect_counter_found(target, candidates_of(data), target.data_counter());
  const std::string heap = scan_and_address(folder, "F0 = 100\nF1 = 99\nF2 = 98\n", last_map);
  expect_counter_found(target, candidates_of(heap), target.heap_counter());
  // The offsets mean the same addresses in every dump of the series.
  EXPECT_EQ(addr(folder, {series_name(0) + ".map", "report.txt"}).out, heap);
  // Shows that the heap really grew between the two snaps: the second dump must be larger by more
  // than 7 << 20, or 7,340,032 bytes. Without that growth the offset checks above would prove
  // nothing about a changing layout.
  EXPECT_GT(folder.read(series_name(1)).size(), folder.read(series_name(0)).size() + (7 << 20));
}

// The order matters: the heap grows before the first snap, so that snap records the large layout,
// and shrinks before the second. The second dump then has to keep a place for memory that is gone,
// or the offsets behind it would move.
TEST(SnapSeries, RegionsThatShrankKeepTheirPlaceAsZeros) {
  REQUIRE_PTRACE();
  Folder folder;
  TargetProcess target;
  target.command("g 4");
  snap_next(folder, target, series_name(0));
  target.command("l");
  target.command("shrink");
  snap_next(folder, target, series_name(1));
  const std::string second_map = folder.read(series_name(1) + ".map");
  // A map line gives the offset in 12 hex digits, the length in 12 and the address in 16, then the
  // permissions, the kind and the name. The line end in front ties the match to the start of a
  // line.
  const std::regex zero_heap("\n[0-9a-f]{12} [0-9a-f]{12} [0-9a-f]{16} rw-p zero \\[heap\\]\n");
  EXPECT_TRUE(std::regex_search(second_map, zero_heap)) << second_map;
  // Equal sizes show that the lost memory still takes up its full length in the second dump, so
  // one offset means one address in both files.
  EXPECT_EQ(folder.read(series_name(1)).size(), folder.read(series_name(0)).size());
  // The counters are found all the same, at the offsets of the first dump.
  const std::string heap = scan_and_address(folder, "F0 = 100\nF1 = 99\n", series_name(1) + ".map");
  expect_counter_found(target, candidates_of(heap), target.heap_counter());
  EXPECT_EQ(addr(folder, {series_name(0) + ".map", "report.txt"}).out, heap);
}

TEST(SnapSeries, UnreadableMappingsAreLeftOutOrZero) {
  REQUIRE_PTRACE();
  Folder folder;
  TargetProcess target;
  EXPECT_EQ(target.command("odd " + folder.at("one_page")), "ok");
  const Outcome outcome = snap(folder, {std::to_string(target.pid())});
  // The dot does not match a line end, and regex_match covers the whole text, so the output must
  // be exactly one line ending in this count.
  EXPECT_TRUE(std::regex_match(outcome.out, std::regex(".*, 1 unreadable left out\n"))) << outcome.out;
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // The write-only page is left out; of the file's two pages, the one past
  // its end is there as zeros.
  const std::string map = folder.read(series_name(0) + ".map");
  // The two lines must follow each other directly: 0x1000, or 4096, bytes of data and then 4096
  // bytes of zeros, both under the file's name.
  const std::regex file_pages("[0-9a-f]{12} 000000001000 [0-9a-f]{16} rw-p data " + folder.at("one_page") +
                              "\n[0-9a-f]{12} 000000001000 [0-9a-f]{16} rw-p zero " + folder.at("one_page") +
                              "\n");
  EXPECT_TRUE(std::regex_search(map, file_pages)) << map;
  EXPECT_EQ(map.find("-w-p"), std::string::npos) << map;
}

TEST(SnapHold, AProcessStoppedBeforeStaysStopped) {
  REQUIRE_PTRACE();
  Folder folder;
  TargetProcess target;
  // The signal may take effect after kill returns. The loop waits until the stop has been reported
  // to the parent, so that zk_snap meets a process that is already stopped and not one about to
  // stop.
  kill(target.pid(), SIGSTOP);
  while (!target.parent_saw_change()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(target.state(), 'T');
  const Outcome outcome = snap(folder, {std::to_string(target.pid())});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // Let go, the process re-enters its stop at once; it runs for a moment on
  // its way there, but a process that went on would wait for input ('S').
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (target.state() != 'T' && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The loop above ends quietly when its two seconds are over; it is this check that then fails.
  EXPECT_EQ(target.state(), 'T');
  EXPECT_EQ(target.tracer(), 0);
  // A stopped process cannot read its input, so it has to be continued before the command below
  // can get an answer.
  kill(target.pid(), SIGCONT);
  EXPECT_EQ(target.command("l"), "ok");
}

TEST(SnapHold, ThreadsThatStartAndEndDuringTheHoldAreNoFailure) {
  REQUIRE_PTRACE();
  Folder folder;
  TargetProcess target;
  target.command("churn");
  target.command("churn");
  // Whether a thread starts or ends within a hold is a matter of timing, so one snap could miss
  // it; eight in a row give it more chances. snap_next checks after each that the target runs on.
  for (int n = 0; n < 8; ++n) snap_next(folder, target, series_name(n));
  EXPECT_EQ(target.command("t+"), "ok");
  EXPECT_EQ(target.command("t-"), "ok");
}

// The byte the dump holds for the address, by the dump's map; -1 when the
// map places no byte there.
int dumped_byte(const Folder& folder, const std::string& dump, uint64_t address) {
  map::Layout layout;
  std::string error;
  // The ASSERT macros return without a value and cannot stand in a function that returns int. A
  // map that fails to parse is thus recorded as a failure and the function goes on.
  EXPECT_TRUE(map::parse_map(folder.read(dump + ".map"), layout, error)) << error;
  const std::string bytes = folder.read(dump);
  EXPECT_EQ(bytes.size(), map::layout_size(layout));
  for (const map::Piece& piece : layout.pieces) {
    // The subtraction is unsigned, so one comparison checks both ends of the piece. For a piece at
    // 0x1000, the address 0xFFF gives 2^64 - 1, which is not below the length. Zero pieces are
    // passed over because their bytes were not read from the process: an address in one gives -1,
    // not 0.
    if (address - piece.address < piece.length && !piece.zero) {
      return static_cast<uint8_t>(bytes.at(piece.offset + (address - piece.address)));
    }
  }
  return -1;
}

TEST(SnapHold, MemoryThatGrowsAndShrinksWhileTheFilesAreMadeReady) {
  REQUIRE_PTRACE();
  Folder folder;
  TargetProcess target;
  target.command("creep");  // the layout seen before the hold is seldom the one in it
  for (int n = 0; n < 12; ++n) {
    SCOPED_TRACE(n);
    const std::string dump = "grow_" + std::to_string(10 + n) + ".dmp";  // no series: each laid out anew
    const Outcome outcome = snap(folder, {std::to_string(target.pid()), dump});
    // A failed run must end the test here, as dumped_byte would otherwise look for a map and a
    // dump that were not written.
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // No "l" is sent in this test, so both counters keep their first values of 200 and 100 through
    // all twelve runs. A dump laid out wrongly would show a different byte or -1.
    EXPECT_EQ(dumped_byte(folder, dump, target.data_counter()), 200);
    EXPECT_EQ(dumped_byte(folder, dump, target.heap_counter()), 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_EQ(target.tracer(), 0);
  EXPECT_FALSE(target.parent_saw_change());
}

// A failed run prints one line, exits with 1 and leaves the folder as it was.
void expect_failure(const Folder& folder, const Outcome& outcome, const std::string& message,
                    const std::vector<std::string>& names_before) {
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, message);
  EXPECT_EQ(outcome.status, 1);
  // The comparison takes in every name in the folder, so a half-written dump, a map or a temporary
  // file left behind fails it. An empty list stands for a folder that was empty before.
  EXPECT_EQ(folder.names(), names_before);
}

TEST(SnapFailures, EachEndsWithItsMessageAndNothingWritten) {
  REQUIRE_PTRACE();
  TargetProcess target;
  const std::string pid = std::to_string(target.pid());
  pid_t gone = fork();
  // The child leaves through _exit so that it neither runs the test program's exit handlers nor
  // flushes its copied buffers. The waitpid that follows is needed too: until it is reaped, an
  // ended child keeps its process number, and the case needs a number without a process.
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  struct Case {
    const char* what;
    std::function<void(const Folder&)> prepare;
    std::vector<std::string> args;
    std::string message;
  };
  const auto nothing = [](const Folder&) {};
  const std::vector<Case> cases = {
      {"no such process",
       nothing,
       {std::to_string(gone)},
       "zk_snap: no process " + std::to_string(gone) + ": check the number with ps or pgrep\n"},
      {"not a number",
       nothing,
       {"12a"},
       "zk_snap: '12a' is not a process id: give the number that ps or pgrep shows\n"},
      {"no arguments",
       nothing,
       {},
       "zk_snap: usage: zk_snap [--times] PID [DUMP] (zk_snap --help tells more)\n"},
      {"a folder as the dump",
       [](const Folder& f) { mkdir(f.at("d.dmp").c_str(), 0755); },
       {pid, "d.dmp"},
       "zk_snap: d.dmp is not a regular file: name a new file or a regular one\n"},
      {"a FIFO as the dump",
       [](const Folder& f) { mkfifo(f.at("f.dmp").c_str(), 0644); },
       {pid, "f.dmp"},
       "zk_snap: f.dmp is not a regular file: name a new file or a regular one\n"},
      {"a link to a FIFO",
       [](const Folder& f) {
         // The link's target is relative and resolves in the link's own folder. zk_snap has to
         // judge what the link leads to, yet name the link that the user typed in its message.
         mkfifo(f.at("fifo").c_str(), 0644);
         EXPECT_EQ(symlink("fifo", f.at("l.dmp").c_str()), 0);
       },
       {pid, "l.dmp"},
       "zk_snap: l.dmp is not a regular file: name a new file or a regular one\n"},
      {"a FIFO as the map",
       [](const Folder& f) { mkfifo(f.at("m.dmp.map").c_str(), 0644); },
       {pid, "m.dmp"},
       "zk_snap: m.dmp.map is not a regular file: name a new file or a regular one\n"},
      {"a device as the dump",
       nothing,
       {pid, "/dev/full"},
       "zk_snap: /dev/full is not a regular file: name a new file or a regular one\n"},
      {"a malformed earlier map",
       [](const Folder& f) {
         // The broken map belongs to the first name of the series while the snap asks for the
         // second, so zk_snap must read the earlier map and refuse before it leaves a file of its
         // own.
         f.write(series_name(0) + ".map", "zk_snap map 1 pid 1 comm x\n0 10 zz rw-p data\n");
       },
       {pid, series_name(1)},
       "zk_snap: " + series_name(0) +
           ".map, line 2: the address is not hexadecimal: repair it, or move it away "
           "to start a new layout\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    c.prepare(folder);
    // Taken after prepare, so that what the case itself planted counts as present before the run.
    const std::vector<std::string> before = folder.names();
    expect_failure(folder, snap(folder, c.args), c.message, before);
    // One target serves all the cases, so it is checked after each: a run that kept hold of it
    // would spoil the ones that follow.
    EXPECT_EQ(target.tracer(), 0);
  }
  struct stat st;
  // The device must still be a character device: a run with enough rights could have removed it or
  // put a regular file in its place.
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(target.command("l"), "ok");
}

TEST(SnapFailures, AFileSizeLimitLeavesNothingBehind) {
  REQUIRE_PTRACE();
  Folder folder;
  TargetProcess target;
  RunOptions options;
  // This is 65,536 bytes, less than the dump needs. The empty list below means that neither a part
  // of the dump nor its map may remain.
  options.file_size_limit = 64 << 10;
  expect_failure(
      folder, snap(folder, {std::to_string(target.pid())}, options),
      "zk_snap: cannot write zk~~~~~a.dmp: File too large; free some room or choose another folder\n", {});
  EXPECT_EQ(target.tracer(), 0);
  EXPECT_EQ(target.command("l"), "ok");
}

// A small tmpfs of the test's own, unmounted at every end.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path) : path_(path) {
    mkdir(path.c_str(), 0755);
    // Mounting needs rights that an ordinary user lacks, so a failure is kept for the test to skip
    // on and is not treated as an error. The reason is read from errno at once, before another
    // call can change it.
    mounted_ = mount("zk_test", path.c_str(), "tmpfs", 0, "size=128k") == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    // MNT_DETACH takes the mount out of the folder tree even while something still uses it, where
    // a plain unmount would fail as busy.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

TEST(SnapFailures, AFullDiskLeavesNothingBehind) {
  REQUIRE_PTRACE();
  Folder folder;
  // Declared after the folder, so it is destroyed before it: the disk is unmounted while the
  // folder that holds its mount point still exists.
  const SmallDisk disk(folder.at("small"));
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error() << ")";
  TargetProcess target;
  const Outcome outcome = snap(folder, {std::to_string(target.pid()), "small/zk~~~~~a.dmp"});
  EXPECT_EQ(
      outcome.err,
      "zk_snap: cannot write small/zk~~~~~a.dmp: No space left on device; free some room or choose another "
      "folder\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(std::filesystem::is_empty(folder.at("small")));
  EXPECT_EQ(target.tracer(), 0);
  EXPECT_EQ(target.command("l"), "ok");
}

TEST(SnapFailures, NotPermittedToTrace) {
  REQUIRE_PTRACE();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run zk_snap as another user";
  Folder folder;
  // The other user must be able to enter the folder and write there. Otherwise the run could fail
  // over the folder and not over the missing right to trace.
  chmod(folder.path().c_str(), 0777);
  TargetProcess target;
  RunOptions options;
  options.user = 65534;  // nobody
  expect_failure(folder, snap(folder, {std::to_string(target.pid())}, options),
                 "zk_snap: not permitted to trace process " + std::to_string(target.pid()) +
                     ": ptrace rights are needed (the same user and kernel.yama.ptrace_scope 0, or root)\n",
                 {});
}

// The test itself traces the process for a while, as a debugger would.
class TracedByUs {
 public:
  // PTRACE_SEIZE attaches without stopping the process, so the target runs on with this test as
  // its tracer. Later ptrace requests must come from the thread that attached, so the object has
  // to be destroyed on the thread that made it.
  explicit TracedByUs(pid_t pid) : pid_(pid), traced_(ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0) {}
  ~TracedByUs() {
    if (!traced_) return;
    // A tracee is let go only from a stop.
    ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr);
    // The interrupt only asks for a stop, and the detach fails until that stop has come about.
    // __WALL makes the wait cover every kind of child.
    waitpid(pid_, nullptr, __WALL);
    ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
  }
  bool traced() const { return traced_; }

 private:
  pid_t pid_;
  bool traced_;
};

TEST(SnapFailures, AProcessThatADebuggerTraces) {
  REQUIRE_PTRACE();
  Folder folder;
  TargetProcess target;
  {
    // The inner block ends the tracing before the last two checks, which need a target that is
    // free and answers again.
    const TracedByUs debugger(target.pid());
    ASSERT_TRUE(debugger.traced());
    expect_failure(folder, snap(folder, {std::to_string(target.pid())}),
                   "zk_snap: process " + std::to_string(target.pid()) + " is already traced by process " +
                       std::to_string(getpid()) + " (a debugger?): detach it, then try again\n",
                   {});
  }
  EXPECT_EQ(target.tracer(), 0);
  EXPECT_EQ(target.command("l"), "ok");
}

// Waits while zk_snap runs until it holds the target, then does `act`. False
// when zk_snap ended before it was seen holding.
bool when_held(const TargetProcess& target, pid_t snapper, const std::function<void()>& act) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    // The target counts as held once its tracer is zk_snap itself. The poll is as short as 100
    // microseconds because the hold lasts only some milliseconds.
    if (target.tracer() == snapper) {
      act();
      return true;
    }
    // Signal 0 sends nothing and just asks whether the process exists, so the wait can end long
    // before its 20 seconds are over.
    if (kill(snapper, 0) != 0) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// Snaps a target busy with a read of some milliseconds and, once zk_snap is
// seen holding it, does `act`; then `check` judges the run. A run where
// zk_snap ended before it was seen holding is tried again, up to five times.
void snap_and_act_while_held(const std::function<void(TargetProcess&, pid_t)>& act,
                             const std::function<void(Folder&, TargetProcess&, const Outcome&)>& check) {
  // Set by the callback while run_tool is at work, so it is settled by the time the run returns.
  // Each attempt gets a new folder and a new target, because a run that was missed has left its
  // dump behind. If all five are missed, `check` never runs and the last line fails the test, so
  // it cannot pass untested.
  bool tried = false;
  for (int attempt = 0; attempt < 5 && !tried; ++attempt) {
    Folder folder;
    TargetProcess target;
    target.command("g 192");  // a read of some milliseconds, within WRITE_LIMIT
    RunOptions options;
    options.while_running = [&](pid_t snapper) {
      tried = when_held(target, snapper, [&] { act(target, snapper); });
    };
    const Outcome outcome = snap(folder, {std::to_string(target.pid())}, options);
    if (tried) check(folder, target, outcome);
  }
  EXPECT_TRUE(tried) << "zk_snap was never seen holding the process";
}

TEST(SnapFailures, TheProcessEndingDuringTheDump) {
  REQUIRE_PTRACE();
  snap_and_act_while_held([](TargetProcess& target, pid_t) { kill(target.pid(), SIGKILL); },
                          [](Folder& folder, TargetProcess& target, const Outcome& outcome) {
                            expect_failure(folder, outcome,
                                           "zk_snap: process " + std::to_string(target.pid()) +
                                               " ended during the dump; nothing was written\n",
                                           {});
                          });
}

TEST(SnapFailures, ASignalLetsTheProcessGoAndRemovesTheFiles) {
  REQUIRE_PTRACE();
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    snap_and_act_while_held([signal](TargetProcess&, pid_t snapper) { kill(snapper, signal); },
                            [signal](Folder& folder, TargetProcess& target, const Outcome& outcome) {
                              // A run ended by a signal counts as 128 plus the signal's number:
                              // 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
                              EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
                              EXPECT_EQ(folder.names(), std::vector<std::string>{});
                              EXPECT_EQ(target.tracer(), 0);
                              EXPECT_NE(target.state(), 't');
                              EXPECT_FALSE(target.parent_saw_change());
                              EXPECT_EQ(target.command("l"), "ok");
                            });
  }
}

TEST(SnapCommandLine, HelpAndVersion) {
  Folder folder;
  for (const char* program : {ZK_SNAP_BINARY, ZK_ADDR_BINARY}) {
    RunOptions options;
    options.program = program;
    // The name is what follows the last slash, so both paths must contain one: strrchr gives null
    // otherwise.
    const std::string name = std::strrchr(program, '/') + 1;
    const Outcome version = run_tool(folder, {"--version"}, options);
    EXPECT_EQ(version.out, name + " " ZK_COMP_VERSION "\n");
    EXPECT_EQ(version.status, 0);
    const Outcome help = run_tool(folder, {"--help"}, options);
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // text begins.
    EXPECT_EQ(help.out.rfind("Usage: " + name + " ", 0), 0u) << help.out;
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
  }
}

TEST(AddrOutput, AddressesRegionsAndLinesPassedThrough) {
  Folder folder;
  // The two heap pieces adjoin: 0x556b64a2e000 plus 0x2000 is 0x556b64a30000. Offset 0x3010 lies
  // 0x10 into the second of them, yet its label must read [heap]+0x2010, counted from where the
  // heap begins. The last piece has no name and is labelled anon.
  folder.write("a.map",
               "zk_snap map 1 pid 42 comm game\n"
               "000000000000 000000001000 0000556b63b1c000 rw-p data /usr/games/game\n"
               "000000001000 000000002000 0000556b64a2e000 rw-p data [heap]\n"
               "000000003000 000000001000 0000556b64a30000 rw-p data [heap]\n"
               "000000004000 000000001000 00007f0000000000 rw-p zero\n");
  folder.write("report.txt",
               " Comparing 2 files. \n"
               "0002D8  03(003) 02(002)\n"
               "003010  03(003) 02(002)\n"
               "004000  00(000) 00(000)\n"
               "005000  03(003) 02(002)\n"
               "0002D8  03(004) 02(002)\n");
  const Outcome outcome = addr(folder, {"a.map", "report.txt"});
  EXPECT_EQ(outcome.out,
            " Comparing 2 files. \n"
            "0x556b63b1c2d8 game+0x2d8  0002D8  03(003) 02(002)\n"
            "0x556b64a30010 [heap]+0x2010  003010  03(003) 02(002)\n"
            "0x7f0000000000 anon+0x0(zero)  004000  00(000) 00(000)\n"
            "- -  005000  03(003) 02(002)\n"
            "0002D8  03(004) 02(002)\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
  RunOptions from_stdin;
  from_stdin.input = folder.at("report.txt");
  EXPECT_EQ(addr(folder, {"a.map"}, from_stdin).out, outcome.out);
}

TEST(AddrFailures, EachEndsWithItsMessage) {
  Folder folder;
  folder.write("bad.map",
               "zk_snap map 1 pid 42 comm game\n000000000000 000000001000 0000556b63b1c000 rw-q data\n");
  folder.write("cut.map",
               "zk_snap map 1 pid 42 comm game\n000000000000 000000001000 0000556b63b1c000 rw-p data");
  // The literal is split because a hex escape takes in all the hex digits that follow, and the E
  // of ELF is one. The length of 7 counts the byte 7F, the three letters and three bytes of 1, the
  // first of which marks a 32-bit file.
  folder.write("elf32", std::string("\x7f"
                                    "ELF\x01\x01\x01",
                                    7) +
                            std::string(64, '\0'));
  // A header without regions is a valid map, so the case that uses it gets past the map and fails
  // on the missing report.
  folder.write("ok.map", "zk_snap map 1 pid 42 comm game\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "zk_addr: usage: zk_addr MAP [REPORT] (zk_addr --help tells more)\n"},
      {{"none.map"}, "zk_addr: cannot read the map none.map: No such file or directory\n"},
      {{"bad.map"}, "zk_addr: bad.map, line 2: the permissions are not four letters like rw-p\n"},
      {{"cut.map"}, "zk_addr: cut.map, line 2: the line has no end: the map is cut short\n"},
      {{"elf32"}, "zk_addr: elf32: not a 64-bit little-endian ELF file\n"},
      {{"ok.map", "none.txt"}, "zk_addr: cannot read the report none.txt: No such file or directory\n"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    const Outcome outcome = addr(folder, args);
    EXPECT_EQ(outcome.err, message);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.status, 1);
  }
}

// gcore writes name.PID; these names make a series zk_comp reads.
std::string gcore(const Folder& folder, const TargetProcess& target, const std::string& prefix) {
  RunOptions options;
  options.program = "/usr/bin/gcore";
  const Outcome outcome = run_tool(folder, {"-o", prefix, std::to_string(target.pid())}, options);
  EXPECT_EQ(outcome.status, 0) << outcome.out.substr(0, 2000) << outcome.err.substr(0, 2000);
  // Two cores of one target end in the same process number, so their names differ only in the
  // letter before the dot.
  return prefix + "." + std::to_string(target.pid());
}

TEST(AddrCoreFile, AddressesFromAGcoreSeries) {
  REQUIRE_PTRACE();
  ASSERT_EQ(access("/usr/bin/gcore", X_OK), 0) << "gcore is missing: scripts/ensure-tools installs gdb";
  Folder folder;
  TargetProcess target;
  const std::string first = gcore(folder, target, "zk~~~~~a");
  target.command("l");
  const std::string second = gcore(folder, target, "zk~~~~~b");
  EXPECT_EQ(target.tracer(), 0);
  folder.write("zk_comp.ini", "F0 = 200\nF1 = 199\n");
  ASSERT_EQ(run_tool(folder, {first, "report.txt"}).status, 0);
  // The offsets come from comparing the two cores, and the second one serves as the map. Nothing
  // tells the target to grow between them, so that an offset can mean the same address in both.
  const Outcome addressed = addr(folder, {second, "report.txt"});
  ASSERT_EQ(addressed.status, 0) << addressed.err;
  expect_counter_found(target, candidates_of(addressed.out), target.data_counter());
  // The counter lies in the program's own mapping, named after its file.
  EXPECT_NE(addressed.out.find(" snap_target+0x"), std::string::npos) << addressed.out.substr(0, 2000);

  // Cut short, the core is refused with a message.
  const std::string whole = folder.read(second);
  folder.write("cut.core", whole.substr(0, whole.size() / 2));
  const Outcome cut = addr(folder, {"cut.core", "report.txt"});
  EXPECT_EQ(cut.err.rfind("zk_addr: cut.core: the core file is cut short: ", 0), 0u) << cut.err;
  // The first line end must be the last character, so the message is a single line.
  EXPECT_EQ(cut.err.find('\n'), cut.err.size() - 1) << cut.err;
  EXPECT_EQ(cut.status, 1);
}

}  // namespace
}  // namespace zk::e2e
