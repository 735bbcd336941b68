#include "zk_snap/snapshot.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/file_series.h"
#include "dump_map/map_text.h"
#include "platform/linux/clock.h"
#include "platform/linux/write_all.h"
#include "zk_snap/hold.h"
#include "zk_snap/plan.h"
#include "zk_snap/regions.h"

namespace zk::snap {

namespace {

// Reads are cut into pieces this large, so that a Ctrl-C is answered within
// a few milliseconds even while a gigabyte is read.
constexpr uint64_t READ_CHUNK = 64 << 20;
constexpr uint64_t PAGE = 4096;

// A failure that ends the run: the line to print.
struct Failure {
  std::string message;
};

double now() { return static_cast<double>(monotonic_ns()) * 1e-9; }

std::string read_text(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ok = static_cast<bool>(in) || in.eof();
  return text.str();
}

bool exists(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

// A name we may write: absent, or a regular file (not a link, a device, a
// folder or a FIFO).
void check_writable_name(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    throw Failure{name + " is not a regular file: name a new file or a regular one"};
  }
}

std::string first_free_name() {
  std::string name = "zk~~~~~a.dmp";
  while (exists(name)) {
    if (!next_series_name(name)) throw Failure{"every name of the series zk~~~~~?.dmp is taken: name DUMP"};
  }
  return name;
}

std::string folder_of(const std::string& name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// The layout of the previous dump of the series, when its map is here.
bool earlier_layout(const std::string& name, map::Layout& layout) {
  if (name.size() <= SEQ_INDEX || static_cast<unsigned char>(name[SEQ_INDEX]) == 0) return false;
  std::string previous = name;
  --previous[SEQ_INDEX];
  const std::string map_name = previous + ".map";
  if (!exists(map_name)) return false;
  bool ok = false;
  const std::string text = read_text(map_name, ok);
  std::string error;
  if (!ok) throw Failure{"cannot read " + map_name + ": " + std::strerror(errno)};
  if (!map::parse_map(text, layout, error)) {
    throw Failure{map_name + ", " + error + ": repair it, or move it away to start a new layout"};
  }
  return true;
}

bool process_ended(pid_t pid) {
  bool ok = false;
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat", ok);
  const size_t paren = stat.rfind(')');
  if (!ok || paren == std::string::npos || paren + 2 >= stat.size()) return true;
  const char state = stat[paren + 2];
  return state == 'Z' || state == 'X' || state == 'x';
}

// SIGINT, SIGTERM and SIGHUP wait while the dump is taken; the run looks for
// them between steps and ends by them once the process is let go and the
// temporary files are gone.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

bool stop_pending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM) || sigismember(&pending, SIGHUP);
}

// Everything a run holds, given back by its destructor at every end.
struct Run {
  Hold hold;
  std::string temp_dump, temp_map;
  int dump_fd = -1;
  uint8_t* image = nullptr;
  uint64_t image_size = 0;
  double read_seconds = 0;

  ~Run() {
    release(hold);
    unmap();
    if (dump_fd >= 0) close(dump_fd);
    if (!temp_dump.empty()) unlink(temp_dump.c_str());
    if (!temp_map.empty()) unlink(temp_map.c_str());
  }

  void unmap() {
    if (image) munmap(image, image_size);
    image = nullptr;
  }
};

struct StopBySignal {};

void check_stop() {
  if (stop_pending()) throw StopBySignal{};
}

std::string make_temp(const std::string& name, int& fd) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string pattern = folder_of(name) + "/." + base + ".XXXXXX";
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw Failure{"cannot write " + name + ": " + std::strerror(errno)};
  return pattern;
}

Failure write_failure(const std::string& name, int error) {
  return Failure{"cannot write " + name + ": " + std::strerror(error) +
                 "; free some room or choose another folder"};
}

Failure ended(pid_t pid) {
  return Failure{"process " + std::to_string(pid) + " ended during the dump; nothing was written"};
}

// Leaves out the regions whose first byte cannot be read (mappings of
// devices and the like); returns how many.
unsigned drop_unreadable(pid_t pid, std::vector<Region>& regions) {
  unsigned dropped = 0;
  std::vector<Region> kept;
  for (const Region& region : regions) {
    uint8_t byte;
    struct iovec local = {&byte, 1}, remote = {reinterpret_cast<void*>(region.address), 1};
    if (process_vm_readv(pid, &local, 1, &remote, 1, 0) == 1) {
      kept.push_back(region);
    } else {
      if (errno == ESRCH) throw ended(pid);
      ++dropped;
    }
  }
  regions.swap(kept);
  return dropped;
}

// Reads one piece into its place in the image. Pages that cannot be read are
// marked zero in the layout afterwards, so they are collected in `unread`.
struct Unread {
  size_t index;
  uint64_t from, length;
};

void read_piece(Run& run, const map::Layout& layout, size_t index, std::vector<Unread>& unread) {
  const map::Piece& piece = layout.pieces[index];
  uint64_t done = 0;
  while (done < piece.length) {
    check_stop();
    const uint64_t count = std::min(READ_CHUNK, piece.length - done);
    struct iovec local = {run.image + piece.offset + done, count};
    struct iovec remote = {reinterpret_cast<void*>(piece.address + done), count};
    const ssize_t n = process_vm_readv(run.hold.pid, &local, 1, &remote, 1, 0);
    if (n > 0) {
      done += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == ESRCH) throw ended(run.hold.pid);
    // This page cannot be read: it stays zero, and the map says so.
    const uint64_t skip = std::min(PAGE - (piece.address + done) % PAGE, piece.length - done);
    if (!unread.empty() && unread.back().index == index &&
        unread.back().from + unread.back().length == done) {
      unread.back().length += skip;
    } else {
      unread.push_back({index, done, skip});
    }
    done += skip;
  }
}

void write_text(int fd, const std::string& text, const std::string& name) {
  errno = 0;
  if (write_all(fd, text.data(), text.size()) != text.size())
    throw write_failure(name, errno != 0 ? errno : ENOSPC);
}

// Sizes the dump file and gives it its blocks now, so that a full disk or a
// file-size limit is an error here rather than a fault while it is filled.
void size_dump(Run& run, uint64_t size, const std::string& name) {
  if (ftruncate(run.dump_fd, static_cast<off_t>(size)) != 0) throw write_failure(name, errno);
  if (size == 0) return;
  if (const int error = posix_fallocate(run.dump_fd, 0, static_cast<off_t>(size)))
    throw write_failure(name, error);
  void* image = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, run.dump_fd, 0);
  if (image == MAP_FAILED) throw write_failure(name, errno);
  run.image = static_cast<uint8_t*>(image);
  run.image_size = size;
}

struct Outcome {
  map::Layout layout;
  size_t regions = 0;
  unsigned left_out = 0;
};

// Holds the process, plans the layout, reads it, and lets the process go.
Outcome read_process(Run& run, const SnapRequest& request, const map::Layout* earlier,
                     const std::string& name) {
  switch (hold_process(run.hold, request.pid)) {
    case HoldResult::held: break;
    case HoldResult::no_process:
      throw Failure{"no process " + std::to_string(request.pid) + ": check the number with ps or pgrep"};
    case HoldResult::ended: throw ended(request.pid);
    case HoldResult::already_traced:
      throw Failure{"process " + std::to_string(request.pid) + " is already traced by process " +
                    std::to_string(run.hold.other_tracer) + " (a debugger?): detach it, then try again"};
    case HoldResult::not_permitted:
      throw Failure{"not permitted to trace process " + std::to_string(request.pid) +
                    ": ptrace rights are needed (the same user and kernel.yama.ptrace_scope 0, or root)"};
  }
  check_stop();
  // The files are made once the process is held, so that a process we may
  // not trace is told as such even in a folder we cannot write.
  run.temp_dump = make_temp(name, run.dump_fd);
  int map_fd = -1;
  run.temp_map = make_temp(name + ".map", map_fd);
  close(map_fd);
  bool ok = false;
  Outcome outcome;
  const std::string pid_text = std::to_string(request.pid);
  std::string comm = read_text("/proc/" + pid_text + "/comm", ok);
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  std::vector<Region> regions = private_writable_regions(read_text("/proc/" + pid_text + "/maps", ok));
  if (!ok || regions.empty()) throw ended(request.pid);
  outcome.left_out = drop_unreadable(request.pid, regions);
  outcome.regions = regions.size();
  outcome.layout = plan_layout(earlier, regions);
  outcome.layout.pid = request.pid;
  outcome.layout.comm = comm;
  size_dump(run, map::layout_size(outcome.layout), name);
  std::vector<Unread> unread;
  const double start = now();
  for (size_t i = 0; i < outcome.layout.pieces.size(); ++i) {
    if (!outcome.layout.pieces[i].zero) read_piece(run, outcome.layout, i, unread);
  }
  run.read_seconds = now() - start;
  if (process_ended(request.pid)) throw ended(request.pid);
  release(run.hold);
  for (auto u = unread.rbegin(); u != unread.rend(); ++u)
    mark_zero(outcome.layout, u->index, u->from, u->length);
  return outcome;
}

int snapshot(Run& run, const SnapRequest& request) {
  const std::string name = request.dump.empty() ? first_free_name() : request.dump;
  const std::string map_name = name + ".map";
  check_writable_name(name);
  check_writable_name(map_name);
  map::Layout earlier;
  const bool follows = earlier_layout(name, earlier);
  const double hold_start = now();
  const Outcome outcome = read_process(run, request, follows ? &earlier : nullptr, name);
  const double held = now() - hold_start;
  check_stop();

  run.unmap();
  const int dump_fd = run.dump_fd;
  run.dump_fd = -1;
  if (close(dump_fd) != 0) throw write_failure(name, errno);
  const int map_fd = open(run.temp_map.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (map_fd < 0) throw write_failure(map_name, errno);
  try {
    write_text(map_fd, map::format_map(outcome.layout), map_name);
  } catch (...) {
    close(map_fd);
    throw;
  }
  if (close(map_fd) != 0) throw write_failure(map_name, errno);
  check_stop();
  if (rename(run.temp_dump.c_str(), name.c_str()) != 0) throw write_failure(name, errno);
  run.temp_dump.clear();
  if (rename(run.temp_map.c_str(), map_name.c_str()) != 0) {
    const int error = errno;
    unlink(name.c_str());
    throw write_failure(map_name, error);
  }
  run.temp_map.clear();

  std::printf("%s: process %d (%s), %zu regions, %llu bytes", name.c_str(), request.pid,
              outcome.layout.comm.c_str(), outcome.regions,
              static_cast<unsigned long long>(map::layout_size(outcome.layout)));
  if (outcome.left_out > 0) std::printf(", %u unreadable left out", outcome.left_out);
  std::printf("\n");
  if (request.times) std::fprintf(stderr, "zk_snap: held %.3f s, read %.3f s\n", held, run.read_seconds);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int take_snapshot(const SnapRequest& request) {
  const sigset_t stops = stop_signals();
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  // A file-size limit makes the write fail with EFBIG instead of killing us
  // with the temporary file left behind.
  signal(SIGXFSZ, SIG_IGN);
  int status = 1;
  bool stopped = false;
  try {
    Run run;
    try {
      status = snapshot(run, request);
    } catch (const StopBySignal&) {
      stopped = true;  // the run's end lets the process go and removes the files
    }
  } catch (const Failure& failure) {
    std::fprintf(stderr, "zk_snap: %s\n", failure.message.c_str());
    status = 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zk_snap: not enough memory\n");
    status = 1;
  }
  // The waiting signal ends the program now, by itself, as the shell expects.
  if (stopped) sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  return status;
}

}  // namespace zk::snap
