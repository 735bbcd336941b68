// The scan: buffers cut from the free memory, all input files read in step
// block by block, and a report line for every offset where all conditions hold.
#pragma once

#include <cstdint>

namespace zk {

struct ConditionSet;
struct FileSet;
struct Platform;
class Report;

// Every block buffer is a whole multiple of BUF_UNIT bytes, at most BUF_MAX.
inline constexpr uint32_t BUF_UNIT = 2048;
inline constexpr uint32_t BUF_MAX = 61440;

enum class ScanEnd {
  finished,     // every offset up to the end of the shortest file examined
  stopped,      // Esc, or a stop asked for by a signal
  no_memory,    // too little memory for the block buffers
  read_error,   // an input file could not be read
  write_error,  // the report could not be written
};

// The size of every block buffer for the free memory and number of files;
// 0 when not even BUF_UNIT bytes per file fit.
uint32_t buffer_size_for(uint64_t free_memory, uint16_t file_count);

// Runs the whole scan, its messages included but for a failed write of the
// report, which the run tells once the report is closed. The buffers it
// allocates stay in the file set for the clean-up to release.
ScanEnd scan_files(FileSet& files, const ConditionSet& conditions, Report& report, Platform& platform);

}  // namespace zk
