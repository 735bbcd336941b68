// The scan on several threads: workers read runs of consecutive blocks at
// their offsets, examine them and format their report lines; the scan's own
// thread takes the runs in offset order, writes their lines through the
// report, draws the status line and polls the keyboard. The report, the
// messages and the polls are those of the scan on one thread, at every end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "driver/scan_points.h"

namespace zk {

struct ConditionSet;

// The most threads ZK_COMP_THREADS may ask for, and the most the scan takes
// of the CPUs by itself.
inline constexpr unsigned MAX_SCAN_THREADS = 64;
inline constexpr unsigned DEFAULT_SCAN_THREADS = 8;

// What one worker needs of the buffer region.
struct WorkerNeeds {
  size_t buffers = 0;  // a block buffer per file
  size_t scratch = 0;  // the evaluator's scratch room
  size_t lines = 0;    // its formatted report lines: a whole block of matches, and room beyond
  size_t total() const { return buffers + scratch + lines; }
};

WorkerNeeds worker_needs(const ConditionSet& conditions, uint16_t file_count, uint32_t buf_size);

// The number of threads for the scan: the count ZK_COMP_THREADS sets (1 to
// MAX_SCAN_THREADS, in decimal; anything else is ignored), or else the usable
// CPUs up to DEFAULT_SCAN_THREADS, lowered to what the free memory has room
// for at per_worker bytes each. 1 means the scan on its own thread.
unsigned scan_thread_count(const char* setting, unsigned usable_cpus, uint64_t free_memory,
                           uint64_t per_worker);

// Runs the block loop on threads workers, whose rooms (worker_needs each)
// fill the file set's buffer region one after the other. Nothing when not
// even one worker could be started; the scan then runs on its own thread.
std::optional<LoopEnd> run_parallel_loop(ScanContext& scan, const ConditionSet& conditions, unsigned threads);

}  // namespace zk
