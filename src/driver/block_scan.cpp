#include "driver/block_scan.h"

#include "cond/block_evaluator.h"
#include "cond/conditions.h"
#include "driver/file_series.h"
#include "driver/messages.h"
#include "driver/progress.h"
#include "driver/report.h"
#include "platform/platform.h"

namespace zk {

namespace {

// Where the scan stands: the current block and how much of it is examined.
struct ScanState {
  uint32_t buf_size = 0;    // bytes asked of each file per block
  uint64_t block_base = 0;  // file offset of the block's first byte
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

bool esc_pressed(Keyboard& keyboard) { return keyboard.poll_key() == KEY_ESC; }

// One region holds every buffer, so that the scan needs from the system just
// what the free-memory figure was asked for.
bool allocate_buffers(FileSet& files, uint32_t buf_size, Memory& memory) {
  files.region_size = size_t{buf_size} * files.file_count;
  files.buffer_region = memory.allocate(files.region_size);
  if (files.buffer_region == nullptr) return false;
  for (unsigned n = 0; n < files.file_count; ++n)
    files.file_set[n].buffer = files.buffer_region + size_t{n} * buf_size;
  return true;
}

// Reads the next block of every file in file order, polling after each read.
ScanEnd read_block_of_every_file(FileSet& files, ScanState& scan, Report& report, Platform& platform) {
  for (unsigned n = 0; n < files.file_count; ++n) {
    FileEntry& entry = files.file_set[n];
    const int64_t got = platform.files.read_block(entry.handle, entry.buffer, scan.buf_size);
    if (got < 0) {
      report.flush();
      say(platform.console, msg::CANT_READ, entry.name.c_str());
      return ScanEnd::read_error;
    }
    if (static_cast<uint64_t>(got) < scan.block_len) {
      scan.block_len = static_cast<uint32_t>(got);
      scan.last_block = true;
    }
    if (esc_pressed(platform.keyboard)) return ScanEnd::stopped;
  }
  return ScanEnd::finished;
}

ScanEnd write_error(Report& report, Console& console) {
  say(console, msg::CANT_WRITE_OUTPUT, report.name().c_str());
  return ScanEnd::write_error;
}

// Tests every position of the block; a report line and a poll for each match,
// in the order of the positions. A block without a match writes and polls
// nothing.
ScanEnd examine_block(const FileSet& files, BlockEvaluator& evaluator, const ScanState& scan, Report& report,
                      Platform& platform) {
  BlockBuffers buffers{};
  for (unsigned n = 0; n < files.file_count; ++n) buffers[n] = files.file_set[n].buffer;
  ScanEnd end = ScanEnd::finished;
  evaluator.for_each_match(buffers, scan.block_len, [&](uint32_t pos) {
    if (!report.write_line(scan.block_base + pos, buffers.data(), files.file_count, pos)) {
      end = write_error(report, platform.console);
    } else if (platform.keyboard.poll_key_after_line() == KEY_ESC) {
      end = ScanEnd::stopped;
    }
    return end == ScanEnd::finished;
  });
  return end;
}

ScanEnd run_block_loop(FileSet& files, BlockEvaluator& evaluator, ScanState& scan, Report& report,
                       Platform& platform) {
  scan.block_len = scan.buf_size;
  while (!scan.last_block) {
    ScanEnd end = read_block_of_every_file(files, scan, report, platform);
    if (end != ScanEnd::finished) return end;
    end = examine_block(files, evaluator, scan, report, platform);
    if (end != ScanEnd::finished) return end;
    scan.block_base += scan.buf_size;
  }
  return ScanEnd::finished;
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
  ScanState scan;
  scan.buf_size = buffer_size_for(free_memory, files.file_count);
  if (scan.buf_size == 0) {
    console.write(msg::NOT_ENOUGH_MEMORY);
    return ScanEnd::no_memory;
  }
  say(console, msg::SIZE_BUFFER, static_cast<long>(scan.buf_size >> 10));
  // The figure is only the system's word; an allocation can still fail.
  if (!allocate_buffers(files, scan.buf_size, platform.memory)) {
    console.write(msg::NOT_ENOUGH_MEMORY);
    return ScanEnd::no_memory;
  }

  platform.keyboard.begin_scan();
  ScanProgress progress(platform, files, report, scan.block_base);
  ScanEnd end = run_block_loop(files, evaluator, scan, report, progress.platform());
  progress.finish();
  // What is still buffered goes out when the run closes the report, which
  // tells a failure of that last write or of the close.
  platform.keyboard.end_scan();
  return end;
}

}  // namespace zk
