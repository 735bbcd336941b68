// What the block loops share: their files, report and platform, and the two
// poll points of the scan, after a file read and after a report line, where
// the keyboard is asked for Esc and the progress line is drawn.
#pragma once

#include <cstdint>

#include "driver/block_scan.h"
#include "driver/progress.h"
#include "platform/platform.h"

namespace zk {

struct FileSet;
class Report;

struct ScanContext {
  const FileSet& files;
  Report& report;
  Platform& platform;
  ScanProgress& progress;
  uint32_t buf_size;  // bytes asked of each file per block
  uint64_t& scanned;  // file offset of the block in hand, as the progress line tells it
};

// How a block loop ended, and for a read error the input that failed.
struct LoopEnd {
  ScanEnd end = ScanEnd::finished;
  unsigned failed_file = 0;
};

// The poll after a file read of a block. True when the scan is to stop.
inline bool stop_after_read(ScanContext& scan) {
  scan.progress.at_read_point();
  return scan.platform.keyboard.poll_key() == KEY_ESC;
}

// The poll after a report line. True when the scan is to stop.
inline bool stop_after_line(ScanContext& scan) {
  scan.progress.at_line_point();
  return scan.platform.keyboard.poll_key_after_line() == KEY_ESC;
}

// The polls after count report lines in a row: the number of the poll that
// asked for a stop, counted from 1, or 0 when none did.
inline uint64_t stop_after_lines(ScanContext& scan, uint64_t count) {
  scan.progress.at_line_points(count);
  return scan.platform.keyboard.poll_after_lines_until_esc(count);
}

// The poll while the scan waits for a worker. True when the scan is to stop.
inline bool stop_while_waiting(ScanContext& scan) {
  scan.progress.at_read_point();
  return scan.platform.keyboard.poll_key_while_waiting() == KEY_ESC;
}

}  // namespace zk
