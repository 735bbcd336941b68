// The status line of a long scan: how far it has got, how fast, and how many
// matches so far, on one line of the terminal that is erased again before
// anything else is written, so that the screen ends with the normal output.
//
// It is drawn only from the scan's own poll points (after each file read and
// after each report line, and while the scan waits for its workers), never
// from a thread or a timer, and only where it
// cannot mix with the report: standard output is a terminal and the report
// goes to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace zk {

struct FileSet;
class Report;

// What the status line tells.
struct ProgressFigures {
  uint64_t scanned = 0;     // bytes of each file examined so far
  uint64_t total = 0;       // size of the shortest file whose size is known, 0 when none is known
  uint64_t elapsed_ms = 0;  // since the scan began
  uint64_t matches = 0;     // report lines so far
};

// The status line's text, such as " 42%, 512.0 MB scanned, 85.3 MB/s, 1234
// matches", in at most max_width characters: where the whole line does not
// fit, the word "scanned" goes first, then the speed, the megabytes, the
// matches and the share; the line is empty where not even the share fits.
std::string format_progress(const ProgressFigures& figures, size_t max_width = SIZE_MAX);

// The size of the shortest input whose size is known (pipes have none); 0
// when no size is known.
uint64_t shortest_known_size(const FileSet& files, Files& layer);

class ScanProgress {
 public:
  // The first line is drawn this long after the scan began, so that short
  // scans never show one; then it is redrawn at most this often.
  static constexpr uint64_t FIRST_DRAW_MS = 500;
  static constexpr uint64_t REDRAW_MS = 250;
  // Report lines can come by the million each second: only every so many of
  // their polls looks at the clock.
  static constexpr unsigned LINE_POLLS_PER_CLOCK = 256;

  // scanned is the scan's own count of bytes examined in each file, read at
  // each poll point.
  ScanProgress(Platform& platform, const FileSet& files, const Report& report, const uint64_t& scanned);
  ScanProgress(const ScanProgress&) = delete;
  ScanProgress& operator=(const ScanProgress&) = delete;

  // The scan's two poll points: after each file read, and after each report
  // line. The line is drawn from here, a few times a second at most.
  void at_read_point();
  void at_line_point();
  // The points after count report lines in a row.
  void at_line_points(uint64_t count);

  // Erases the line; the scan is over. Call it before any message that
  // follows the block loop.
  void finish() { erase(); }

  bool shown() const { return shown_; }

 private:
  // Columns the line may take on the terminal as it is now.
  size_t room_on_line();
  void draw(uint64_t now_ms);
  void erase();
  // The line is no longer on the screen, without a write.
  void forget_line();

  Platform& platform_;
  const Report& report_;
  const uint64_t& scanned_;
  bool shown_;                 // the line is drawn in this scan at all
  uint64_t total_ = 0;         // see ProgressFigures
  uint64_t started_ms_ = 0;    // when the scan began
  uint64_t next_draw_ms_ = 0;  // no draw before this moment
  unsigned line_polls_ = 0;    // polls after a report line since the clock was last read
  unsigned width_ = 0;         // columns of the line on the screen, 0 when erased
};

}  // namespace zk
