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
#include "platform/path.h"
#include "zk_snap/hold.h"
#include "zk_snap/plan.h"
#include "zk_snap/regions.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older C library headers lack it
#endif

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
  uint64_t image_size = 0;  // the mapping's length
  uint64_t file_size = 0;   // the dump's length: the layout's
  double held_seconds = 0;  // from the first seize to the last thread let go
  double read_seconds = 0;  // the copy of the memory alone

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
  const PathParts parts = split_path(name, NameRules::posix);
  std::string pattern = parts.folder + "/." + std::string(parts.base) + ".XXXXXX";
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
// A mapping made before keeps its pages; only what it lacks is added.
void size_dump(Run& run, uint64_t size, const std::string& name) {
  run.file_size = size;
  if (size <= run.image_size) return;  // the file is cut to size once it is complete
  if (ftruncate(run.dump_fd, static_cast<off_t>(size)) != 0) throw write_failure(name, errno);
  if (const int error = posix_fallocate(run.dump_fd, 0, static_cast<off_t>(size))) {
    throw write_failure(name, error);
  }
  void* image = run.image ? mremap(run.image, run.image_size, size, MREMAP_MAYMOVE)
                          : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, run.dump_fd, 0);
  if (image == MAP_FAILED) throw write_failure(name, errno);
  run.image = static_cast<uint8_t*>(image);
  run.image_size = size;
}

void make_files(Run& run, const std::string& name) {
  run.temp_dump = make_temp(name, run.dump_fd);
  int map_fd = -1;
  run.temp_map = make_temp(name + ".map", map_fd);
  close(map_fd);
}

// Before the hold, the files are made ready for the layout the process has
// now: their blocks given, their pages in memory and writable, so that the
// hold is spent copying. Where the maps cannot be read (a process we may not
// trace), all of it waits for the hold, which then says why it failed.
void prepare_files(Run& run, pid_t pid, const map::Layout* earlier, const std::string& name) {
  bool ok = false;
  const std::string maps = read_text("/proc/" + std::to_string(pid) + "/maps", ok);
  const std::vector<Region> regions = private_writable_regions(maps);
  if (!ok || regions.empty()) return;
  make_files(run, name);
  size_dump(run, map::layout_size(plan_layout(earlier, regions)), name);
  // A kernel without MADV_POPULATE_WRITE (before 5.14) leaves the pages to
  // be made during the copy.
  if (run.image) madvise(run.image, run.image_size, MADV_POPULATE_WRITE);
}

struct Outcome {
  map::Layout layout;
  size_t regions = 0;
  unsigned left_out = 0;
};

[[noreturn]] void hold_failed(HoldResult result, const Hold& hold) {
  const std::string pid = std::to_string(hold.pid);
  switch (result) {
    case HoldResult::no_process: throw Failure{"no process " + pid + ": check the number with ps or pgrep"};
    case HoldResult::ended: throw ended(hold.pid);
    case HoldResult::already_traced:
      throw Failure{"process " + pid + " is already traced by process " + std::to_string(hold.other_tracer) +
                    " (a debugger?): detach it, then try again"};
    default:
      throw Failure{"not permitted to trace process " + pid +
                    ": ptrace rights are needed (the same user and kernel.yama.ptrace_scope 0, or root)"};
  }
}

// The process's command name and the regions of its memory we can read.
void take_regions(pid_t pid, Outcome& outcome, std::vector<Region>& regions) {
  const std::string proc = "/proc/" + std::to_string(pid);
  bool ok = false;
  outcome.layout.comm = read_text(proc + "/comm", ok);
  if (!outcome.layout.comm.empty() && outcome.layout.comm.back() == '\n') outcome.layout.comm.pop_back();
  regions = private_writable_regions(read_text(proc + "/maps", ok));
  if (!ok || regions.empty()) throw ended(pid);
  outcome.left_out = drop_unreadable(pid, regions);
  outcome.regions = regions.size();
}

// Holds the process, plans the layout, reads it, and lets the process go.
Outcome read_process(Run& run, const SnapRequest& request, const map::Layout* earlier,
                     const std::string& name) {
  prepare_files(run, request.pid, earlier, name);
  check_stop();
  const double hold_start = now();
  const HoldResult held = hold_process(run.hold, request.pid);
  if (held != HoldResult::held) hold_failed(held, run.hold);
  check_stop();
  if (run.temp_dump.empty()) make_files(run, name);
  Outcome outcome;
  std::vector<Region> regions;
  take_regions(request.pid, outcome, regions);
  const std::string comm = outcome.layout.comm;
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
  run.held_seconds = now() - hold_start;
  for (auto u = unread.rbegin(); u != unread.rend(); ++u)
    mark_zero(outcome.layout, u->index, u->from, u->length);
  return outcome;
}

// Finishes the dump, writes the map, and renames both into place.
void put_in_place(Run& run, const map::Layout& layout, const std::string& name) {
  const std::string map_name = name + ".map";
  run.unmap();
  const int dump_fd = run.dump_fd;
  run.dump_fd = -1;
  // The layout may have shrunk since the files were made ready.
  const bool cut = ftruncate(dump_fd, static_cast<off_t>(run.file_size)) == 0;
  const int cut_error = errno;
  const bool closed = close(dump_fd) == 0;
  if (!cut || !closed) throw write_failure(name, cut ? errno : cut_error);
  const int map_fd = open(run.temp_map.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (map_fd < 0) throw write_failure(map_name, errno);
  try {
    write_text(map_fd, map::format_map(layout), map_name);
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
}

int snapshot(Run& run, const SnapRequest& request) {
  const std::string name = request.dump.empty() ? first_free_name() : request.dump;
  check_writable_name(name);
  check_writable_name(name + ".map");
  map::Layout earlier;
  const bool follows = earlier_layout(name, earlier);
  const Outcome outcome = read_process(run, request, follows ? &earlier : nullptr, name);
  check_stop();
  put_in_place(run, outcome.layout, name);

  std::printf("%s: process %d (%s), %zu regions, %llu bytes", name.c_str(), request.pid,
              outcome.layout.comm.c_str(), outcome.regions,
              static_cast<unsigned long long>(map::layout_size(outcome.layout)));
  if (outcome.left_out > 0) std::printf(", %u unreadable left out", outcome.left_out);
  std::printf("\n");
  if (request.times)
    std::fprintf(stderr, "zk_snap: held %.3f s, read %.3f s\n", run.held_seconds, run.read_seconds);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "zk_snap: cannot write the line of %s: %s\n", name.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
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
