#include "driver/parallel_scan.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "cond/block_evaluator.h"
#include "cond/conditions.h"
#include "driver/file_series.h"
#include "driver/report.h"

namespace zk {

namespace {

// The most blocks a run takes: at the largest buffers, a little under 1 MiB
// of each file, so that a run costs far more than its handing over.
constexpr unsigned RUN_BLOCKS = 16;
// Line room beyond a block's worst case, so that runs of sparse matches go on
// over many blocks.
constexpr size_t LINE_ROOM_BEYOND_A_BLOCK = 256 << 10;
constexpr size_t PAGE = 4096;
// How often the waiting scan looks at the keyboard and the progress line.
constexpr auto WAIT_POLL_INTERVAL = std::chrono::milliseconds(10);
// Workers that take new runs while the lines are dense: the writer is then
// the slower side, and each of them holds up to a block of lines in memory.
constexpr unsigned DENSE_WORKERS = 5;

size_t whole_pages(size_t size) { return (size + PAGE - 1) / PAGE * PAGE; }

// The longest line of a report on file_count files: 16 offset digits, a blank,
// a piece per file and the newline.
size_t longest_line(unsigned file_count) { return 16 + 1 + 8 * size_t{file_count} + 1; }

// How a block's reads went, and where its lines stand in the worker's line
// room, as the worker leaves them for the scan's thread.
struct BlockOutcome {
  uint32_t block_len = 0;    // positions examined
  bool last_block = false;   // a short read: the scan ends with this block
  bool read_failed = false;  // a read failed; nothing of the block is examined
  unsigned failed_file = 0;  // the first file in file order whose read failed
  size_t lines_end = 0;      // end of the block's lines in the line room
  uint64_t line_count = 0;   // lines of the block
};

// A run of consecutive blocks.
struct Run {
  uint64_t first_block = 0;
  unsigned block_count = 0;
};

// A finished run as a worker hands it over. Shared with the scan's thread,
// under the pipeline's lock.
struct RunSlot {
  bool ready = false;      // the run is done and waits to be written
  Run run;                 // the blocks done, block_count of them
  size_t lines_begin = 0;  // where its lines start in the worker's line room
  size_t lines_end = 0;    // and where they end
  std::array<BlockOutcome, RUN_BLOCKS> blocks;
};

// A worker thread and its room in the buffer region. It can go on with a
// second run while the first waits to be written, in the line room left
// behind the first one's lines.
struct Worker {
  std::array<uint8_t*, MAX_FILES> buffers{};  // a block buffer per file
  uint8_t* scratch = nullptr;                 // the evaluator's room
  char* lines = nullptr;                      // formatted report lines of its runs
  size_t line_room = 0;
  std::thread thread;
  std::condition_variable written;  // the worker waits here for a run to be written
  std::array<RunSlot, 2> slots;
  unsigned turn = 0;   // the slot of its next run
  unsigned index = 0;  // its place among the workers
};

class Pipeline {
 public:
  Pipeline(ScanContext& scan, const ConditionSet& conditions)
      : scan_(scan),
        conditions_(conditions),
        worst_block_(size_t{scan.buf_size} * longest_line(scan.files.file_count)) {}
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline() { stop_workers(); }

  // Cuts the region into the workers' rooms and starts them; false when not
  // one could be started.
  bool start(unsigned threads);

  // Takes the runs in offset order and writes their lines.
  LoopEnd write_in_order();

 private:
  struct RunDone {
    unsigned blocks = 0;       // blocks done
    bool out_of_room = false;  // the run stopped for want of line room
  };

  void work(Worker& worker);
  Run claim();
  RunDone do_run(Worker& worker, RunSlot& slot, BlockEvaluator& evaluator, Run run);
  bool wait_for_slot(Worker& worker, std::unique_lock<std::mutex>& lock, bool continuing,
                     size_t& lines_begin);
  void read_block(Worker& worker, uint64_t block, BlockOutcome& outcome);
  RunSlot* wait_for_run(uint64_t first_block, Worker*& owner);
  LoopEnd write_block(const char* lines, size_t size, const BlockOutcome& outcome);
  void hand_back(Worker& worker, RunSlot& slot);
  void stop_workers();

  ScanContext& scan_;
  const ConditionSet& conditions_;
  const size_t worst_block_;  // line bytes of a block where every position matches
  std::array<Worker, MAX_SCAN_THREADS> workers_;
  unsigned started_ = 0;

  std::mutex mutex_;
  std::condition_variable run_ready_;  // the scan's thread waits here for the next run
  std::atomic<bool> quit_ = false;     // the scan is over: workers stop where they are
  uint64_t next_block_ = 0;            // the first block no run has claimed

  bool dense_ = true;        // the last run finished had dense lines; at the start, they may be
  unsigned run_blocks_ = 1;  // blocks a new run claims: one after dense lines, growing while they are sparse
};

bool Pipeline::start(unsigned threads) {
  const WorkerNeeds needs = worker_needs(conditions_, scan_.files.file_count, scan_.buf_size);
  Processors& processors = *scan_.platform.processors;
  for (unsigned w = 0; w < threads; ++w) {
    Worker& worker = workers_[w];
    worker.index = w;
    uint8_t* room = scan_.files.buffer_region + w * needs.total();
    for (unsigned n = 0; n < scan_.files.file_count; ++n)
      worker.buffers[n] = room + size_t{n} * scan_.buf_size;
    worker.scratch = room + needs.buffers;
    worker.lines = reinterpret_cast<char*>(room + needs.buffers + needs.scratch);
    worker.line_room = needs.lines;
    try {
      worker.thread = processors.start_worker([this, &worker] { work(worker); });
    } catch (const std::exception&) {
      break;  // the system has no room for another thread: the scan runs on those it has
    }
    ++started_;
  }
  return started_ > 0;
}

void Pipeline::stop_workers() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  for (unsigned w = 0; w < started_; ++w) workers_[w].written.notify_one();
  for (unsigned w = 0; w < started_; ++w) workers_[w].thread.join();
  started_ = 0;
}

void Pipeline::work(Worker& worker) {
  // The scratch room is the worker's own, so the evaluator allocates nothing.
  BlockEvaluator evaluator(conditions_, worker.scratch, scan_.platform.kernel);
  Run rest;  // blocks of the last run that did not fit its line room
  std::unique_lock lock(mutex_);
  for (;;) {
    RunSlot& slot = worker.slots[worker.turn];
    if (!wait_for_slot(worker, lock, rest.block_count > 0, slot.lines_begin)) return;
    const Run run = rest.block_count > 0 ? rest : claim();
    lock.unlock();
    const RunDone done = do_run(worker, slot, evaluator, run);
    lock.lock();
    if (quit_) return;
    rest = {run.first_block + done.blocks, done.out_of_room ? run.block_count - done.blocks : 0};
    slot.run = {run.first_block, done.blocks};
    slot.lines_end = done.blocks > 0 ? slot.blocks[done.blocks - 1].lines_end : slot.lines_begin;

    // Dense lines make runs of one block, so that the other workers format
    // the blocks after it, and fewer of them; sparse ones let the runs grow
    // again.
    const bool was_dense = dense_;
    dense_ = done.out_of_room || slot.lines_end - slot.lines_begin > worst_block_ / 8;
    if (was_dense && !dense_) {
      for (unsigned w = 0; w < started_; ++w) workers_[w].written.notify_one();  // all may take runs again
    }
    if (dense_)
      run_blocks_ = 1;
    else if (run_blocks_ < RUN_BLOCKS)
      ++run_blocks_;
    slot.ready = true;
    worker.turn ^= 1;
    run_ready_.notify_one();
  }
}

// Waits until the worker's next slot is free and the line room behind the
// other slot's run, if that one still waits to be written, can take a block
// of matches. False when the scan is over. Under the lock.
// A run cut short goes on whatever the number in flight: the writer waits
// for it.
bool Pipeline::wait_for_slot(Worker& worker, std::unique_lock<std::mutex>& lock, bool continuing,
                             size_t& lines_begin) {
  const RunSlot& slot = worker.slots[worker.turn];
  const RunSlot& other = worker.slots[worker.turn ^ 1];
  worker.written.wait(lock, [&] {
    return quit_ || (!slot.ready && (!other.ready || worker.line_room - other.lines_end >= worst_block_) &&
                     (continuing || !dense_ || worker.index < DENSE_WORKERS));
  });
  lines_begin = other.ready ? other.lines_end : 0;
  return !quit_;
}

// The next run. Under the lock.
Run Pipeline::claim() {
  const Run run = {next_block_, run_blocks_};
  next_block_ += run_blocks_;
  return run;
}

Pipeline::RunDone Pipeline::do_run(Worker& worker, RunSlot& slot, BlockEvaluator& evaluator, Run run) {
  const unsigned file_count = scan_.files.file_count;
  BlockBuffers buffers{};
  for (unsigned n = 0; n < file_count; ++n) buffers[n] = worker.buffers[n];
  size_t used = slot.lines_begin;
  for (unsigned i = 0; i < run.block_count; ++i) {
    if (quit_.load(std::memory_order_relaxed)) return {i, false};
    if (worker.line_room - used < worst_block_) return {i, true};
    const uint64_t block = run.first_block + i;
    BlockOutcome& outcome = slot.blocks[i];
    read_block(worker, block, outcome);
    if (!outcome.read_failed) {
      const uint64_t base = block * scan_.buf_size;
      evaluator.for_each_match(buffers, outcome.block_len, [&](uint32_t pos) {
        used += format_report_line(worker.lines + used, base + pos, buffers.data(), file_count, pos);
        ++outcome.line_count;
        return true;
      });
    }
    outcome.lines_end = used;
    // Nothing after a failed or short block is ever examined.
    if (outcome.read_failed || outcome.last_block) return {i + 1, false};
  }
  return {run.block_count, false};
}

// Reads one block of every file in file order, as the scan on one thread does.
void Pipeline::read_block(Worker& worker, uint64_t block, BlockOutcome& outcome) {
  outcome = BlockOutcome{};
  outcome.block_len = scan_.buf_size;
  for (unsigned n = 0; n < scan_.files.file_count; ++n) {
    const int64_t got = scan_.platform.files.read_at(scan_.files.file_set[n].handle, block * scan_.buf_size,
                                                     worker.buffers[n], scan_.buf_size);
    if (got < 0) {
      outcome.read_failed = true;
      outcome.failed_file = n;
      return;
    }
    if (static_cast<uint64_t>(got) < outcome.block_len) {
      outcome.block_len = static_cast<uint32_t>(got);
      outcome.last_block = true;
    }
  }
}

// The finished run that starts at first_block, and its worker, once there is
// one; nothing when a poll while waiting asks for a stop.
RunSlot* Pipeline::wait_for_run(uint64_t first_block, Worker*& owner) {
  std::unique_lock lock(mutex_);
  auto next_poll = std::chrono::steady_clock::now() + WAIT_POLL_INTERVAL;
  for (;;) {
    for (unsigned w = 0; w < started_; ++w) {
      for (RunSlot& slot : workers_[w].slots) {
        if (slot.ready && slot.run.first_block == first_block) {
          owner = &workers_[w];
          return &slot;
        }
      }
    }
    if (run_ready_.wait_until(lock, next_poll) == std::cv_status::timeout) {
      lock.unlock();
      const bool stop = stop_while_waiting(scan_);
      lock.lock();
      if (stop) return nullptr;
      next_poll = std::chrono::steady_clock::now() + WAIT_POLL_INTERVAL;
    }
  }
}

// One block as the scan on one thread sees it: a poll after each file read
// up to a failed one, then each line written with a poll after it.
LoopEnd Pipeline::write_block(const char* lines, size_t size, const BlockOutcome& outcome) {
  for (unsigned n = 0; n < scan_.files.file_count; ++n) {
    if (outcome.read_failed && n == outcome.failed_file) return {ScanEnd::read_error, n};
    if (stop_after_read(scan_)) return {ScanEnd::stopped};
  }
  // Lines up to and with the one whose poll asked for a stop.
  const uint64_t stop_at = stop_after_lines(scan_, outcome.line_count);
  const bool stopped = stop_at != 0;
  const uint64_t count = stopped ? stop_at : outcome.line_count;
  if (count < outcome.line_count) {
    // The lines up to the one whose poll asked for the stop.
    const char* end = lines;
    for (uint64_t line = 0; line < count; ++line)
      end = static_cast<const char*>(std::memchr(end, '\n', static_cast<size_t>(lines + size - end))) + 1;
    size = static_cast<size_t>(end - lines);
  }
  if (!scan_.report.append_lines(lines, size, count)) return {ScanEnd::write_error};
  return {stopped ? ScanEnd::stopped : ScanEnd::finished};
}

void Pipeline::hand_back(Worker& worker, RunSlot& slot) {
  {
    std::lock_guard lock(mutex_);
    slot.ready = false;
  }
  worker.written.notify_one();
}

LoopEnd Pipeline::write_in_order() {
  uint64_t next_block = 0;
  for (;;) {
    Worker* worker = nullptr;
    RunSlot* slot = wait_for_run(next_block, worker);
    if (slot == nullptr) return {ScanEnd::stopped};
    size_t lines_begin = slot->lines_begin;
    for (unsigned i = 0; i < slot->run.block_count; ++i) {
      const BlockOutcome& outcome = slot->blocks[i];
      scan_.scanned = (next_block + i) * scan_.buf_size;
      const LoopEnd end = write_block(worker->lines + lines_begin, outcome.lines_end - lines_begin, outcome);
      if (end.end != ScanEnd::finished || outcome.last_block) return end;
      lines_begin = outcome.lines_end;
    }
    next_block += slot->run.block_count;
    hand_back(*worker, *slot);
  }
}

}  // namespace

WorkerNeeds worker_needs(const ConditionSet& conditions, uint16_t file_count, uint32_t buf_size) {
  WorkerNeeds needs;
  needs.buffers = size_t{buf_size} * file_count;
  needs.scratch = whole_pages(BlockEvaluator::scratch_size(conditions));
  needs.lines = whole_pages(size_t{buf_size} * longest_line(file_count) + LINE_ROOM_BEYOND_A_BLOCK);
  return needs;
}

unsigned scan_thread_count(const char* setting, unsigned usable_cpus, uint64_t free_memory,
                           uint64_t per_worker) {
  unsigned wanted = usable_cpus < DEFAULT_SCAN_THREADS ? usable_cpus : DEFAULT_SCAN_THREADS;
  if (setting != nullptr && *setting != '\0') {
    unsigned value = 0;
    const char* p = setting;
    while (*p >= '0' && *p <= '9' && value <= MAX_SCAN_THREADS)
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
    if (*p == '\0' && value >= 1 && value <= MAX_SCAN_THREADS) wanted = value;
  }
  const uint64_t room = per_worker == 0 ? wanted : free_memory / per_worker;
  const unsigned threads = room < wanted ? static_cast<unsigned>(room) : wanted;
  return threads > 1 ? threads : 1;
}

std::optional<LoopEnd> run_parallel_loop(ScanContext& scan, const ConditionSet& conditions,
                                         unsigned threads) {
  Pipeline pipeline(scan, conditions);
  if (!pipeline.start(threads)) return std::nullopt;
  return pipeline.write_in_order();
}

}  // namespace zk
