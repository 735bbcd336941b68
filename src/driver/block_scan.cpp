#include "driver/block_scan.h"

#include <optional>

#include "cond/block_evaluator.h"
#include "cond/conditions.h"
#include "driver/file_series.h"
#include "driver/messages.h"
#include "driver/parallel_scan.h"
#include "driver/progress.h"
#include "driver/report.h"
#include "driver/scan_points.h"
#include "platform/platform.h"

namespace zk {

namespace {

// Where the one-thread scan stands: how much of the current block is examined.
struct BlockState {
  uint32_t block_len = 0;   // positions examined in the block
  bool last_block = false;  // a short read made this block the last
};

// A region of the platform's memory held for the length of the scan.
class ScanRegion {
 public:
  ScanRegion(Memory& memory, size_t size)
      : memory_(memory), size_(size), bytes_(size ? memory.allocate(size) : nullptr) {}
  ~ScanRegion() {
    if (bytes_ != nullptr) memory_.release(bytes_, size_);
  }
  ScanRegion(const ScanRegion&) = delete;
  ScanRegion& operator=(const ScanRegion&) = delete;
  bool failed() const { return size_ != 0 && bytes_ == nullptr; }
  uint8_t* bytes() const { return bytes_; }

 private:
  Memory& memory_;
  size_t size_;
  uint8_t* bytes_;
};

// One region holds every buffer, so that the scan needs from the system just
// what the free-memory figure was asked for. The files' own buffers are the
// first set of the region.
bool allocate_buffers(FileSet& files, size_t size, uint32_t buf_size, Memory& memory) {
  files.region_size = size;
  files.buffer_region = memory.allocate(size);
  if (files.buffer_region == nullptr) return false;
  for (unsigned n = 0; n < files.file_count; ++n)
    files.file_set[n].buffer = files.buffer_region + size_t{n} * buf_size;
  return true;
}

bool every_file_reads_at_an_offset(const FileSet& files, Files& layer) {
  for (unsigned n = 0; n < files.file_count; ++n)
    if (!layer.can_read_at(files.file_set[n].handle)) return false;
  return true;
}

// Reads the next block of every file in file order, polling after each read.
LoopEnd read_block_of_every_file(ScanContext& scan, BlockState& block) {
  for (unsigned n = 0; n < scan.files.file_count; ++n) {
    const FileEntry& entry = scan.files.file_set[n];
    const int64_t got = scan.platform.files.read_block(entry.handle, entry.buffer, scan.buf_size);
    if (got < 0) return {ScanEnd::read_error, n};
    // The block ends with the shortest read among the files.
    if (static_cast<uint64_t>(got) < block.block_len) {
      block.block_len = static_cast<uint32_t>(got);
      block.last_block = true;
    }
    if (stop_after_read(scan)) return {ScanEnd::stopped};
  }
  return {};
}

// Tests every position of the block; a report line and a poll for each match,
// in the order of the positions. A block without a match writes and polls
// nothing.
ScanEnd examine_block(ScanContext& scan, BlockEvaluator& evaluator, const BlockState& block) {
  BlockBuffers buffers{};
  for (unsigned n = 0; n < scan.files.file_count; ++n) buffers[n] = scan.files.file_set[n].buffer;
  ScanEnd end = ScanEnd::finished;
  evaluator.for_each_match(buffers, block.block_len, [&](uint32_t pos) {
    if (!scan.report.write_line(scan.scanned + pos, buffers.data(), scan.files.file_count, pos))
      end = ScanEnd::write_error;
    else if (stop_after_line(scan))
      end = ScanEnd::stopped;
    return end == ScanEnd::finished;
  });
  return end;
}

// The scan on this thread alone: each block read in file order, then examined.
LoopEnd run_block_loop(ScanContext& scan, BlockEvaluator& evaluator) {
  BlockState block;
  block.block_len = scan.buf_size;
  while (!block.last_block) {
    const LoopEnd read = read_block_of_every_file(scan, block);
    if (read.end != ScanEnd::finished) return read;
    const ScanEnd end = examine_block(scan, evaluator, block);
    if (end != ScanEnd::finished) return {end};
    scan.scanned += scan.buf_size;
  }
  return {};
}

// The threads the scan runs on, and their buffers in the file set's region.
// Falls back to one thread, and to the files' own buffers alone, wherever the
// room or the inputs do not allow more.
unsigned allocate_for_threads(FileSet& files, const ConditionSet& conditions, uint64_t free_memory,
                              uint32_t buf_size, Platform& platform) {
  const size_t one_set = size_t{buf_size} * files.file_count;
  unsigned threads = 1;
  if (platform.processors != nullptr && every_file_reads_at_an_offset(files, platform.files)) {
    const WorkerNeeds needs = worker_needs(conditions, files.file_count, buf_size);
    const uint64_t per_worker = needs.total() + platform.processors->worker_reservation();
    threads = scan_thread_count(platform.thread_setting, platform.processors->usable_count(), free_memory,
                                per_worker);
    if (threads > 1 && allocate_buffers(files, needs.total() * threads, buf_size, platform.memory))
      return threads;
  }
  return allocate_buffers(files, one_set, buf_size, platform.memory) ? 1 : 0;
}

// The message of a read error, and the last buffered lines before it.
void tell_end(LoopEnd end, ScanContext& scan) {
  if (end.end != ScanEnd::read_error) return;
  scan.report.flush();
  say(scan.platform.console, msg::CANT_READ, scan.files.file_set[end.failed_file].name.c_str());
}

}  // namespace

uint32_t buffer_size_for(uint64_t free_memory, uint16_t file_count) {
  if (file_count == 0) return 0;
  uint64_t share = free_memory / file_count;
  share -= share % BUF_UNIT;
  return static_cast<uint32_t>(share > BUF_MAX ? BUF_MAX : share);
}

ScanEnd scan_files(FileSet& files, const ConditionSet& conditions, Report& report, Platform& platform) {
  Console& console = platform.console;
  say(console, msg::CORRECT_CONDITIONS, conditions.cond_count);
  // The evaluator takes its room before the figure is asked for, so that the
  // figure is what the block buffers can have. It comes from the platform's
  // memory as they do: under a tight limit a small allocation of the heap
  // would reserve far more than it hands out.
  ScanRegion scratch(platform.memory, BlockEvaluator::scratch_size(conditions));
  if (scratch.failed()) {
    console.write(msg::NOT_ENOUGH_MEMORY);
    return ScanEnd::no_memory;
  }
  BlockEvaluator evaluator(conditions, scratch.bytes(), platform.kernel);
  const uint64_t free_memory = platform.memory.free_memory();
  say(console, msg::AVAILABLE_MEMORY, static_cast<long>(free_memory >> 10));
  const uint32_t buf_size = buffer_size_for(free_memory, files.file_count);
  if (buf_size == 0) {
    console.write(msg::NOT_ENOUGH_MEMORY);
    return ScanEnd::no_memory;
  }
  say(console, msg::SIZE_BUFFER, static_cast<long>(buf_size >> 10));
  // The figure is only the system's word; an allocation can still fail.
  const unsigned threads = allocate_for_threads(files, conditions, free_memory, buf_size, platform);
  if (threads == 0) {
    console.write(msg::NOT_ENOUGH_MEMORY);
    return ScanEnd::no_memory;
  }

  platform.keyboard.begin_scan();
  uint64_t scanned = 0;
  ScanProgress progress(platform, files, report, scanned);
  ScanContext scan{files, report, platform, progress, buf_size, scanned};
  std::optional<LoopEnd> end;
  if (threads > 1) end = run_parallel_loop(scan, conditions, threads);
  // Without a worker the files' own buffers, the first set of the region,
  // serve the scan on this thread.
  if (!end) end = run_block_loop(scan, evaluator);
  progress.finish();
  tell_end(*end, scan);
  platform.keyboard.end_scan();
  return end->end;
}

}  // namespace zk
