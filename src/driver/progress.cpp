#include "driver/progress.h"

#include <cstdio>

#include "driver/file_series.h"
#include "driver/report.h"

namespace zk {

std::string format_progress(const ProgressFigures& figures) {
  char percent[16] = "";
  if (figures.total > 0) {
    const double share = static_cast<double>(figures.scanned) * 100.0 / static_cast<double>(figures.total);
    std::snprintf(percent, sizeof percent, " %u%%,", share >= 100.0 ? 100u : static_cast<unsigned>(share));
  }
  const double megabytes = static_cast<double>(figures.scanned) / 1e6;
  const double seconds = static_cast<double>(figures.elapsed_ms) / 1e3;
  const double speed = seconds > 0 ? megabytes / seconds : 0.0;
  char line[160];
  std::snprintf(line, sizeof line, "%s %.1f MB scanned, %.1f MB/s, %llu %s", percent, megabytes, speed,
                static_cast<unsigned long long>(figures.matches), figures.matches == 1 ? "match" : "matches");
  return line;
}

uint64_t shortest_known_size(const FileSet& files, Files& layer) {
  uint64_t shortest = 0;
  bool known = false;
  for (unsigned n = 0; n < files.file_count; ++n) {
    const std::optional<uint64_t> size = layer.size_of(files.file_set[n].handle);
    if (!size) continue;
    if (!known || *size < shortest) shortest = *size;
    known = true;
  }
  return shortest;
}

ScanProgress::ScanProgress(Platform& platform, const FileSet& files, const Report& report,
                           const uint64_t& scanned)
    : platform_(platform),
      report_(report),
      scanned_(scanned),
      // A status line between report lines on the same screen would spoil
      // them: none when the report goes to standard output or to a terminal
      // by its name (/dev/tty, /dev/stdout).
      shown_(platform.clock != nullptr && platform.console.is_terminal() && !report.at_stdout() &&
             !platform.files.is_terminal(report.handle())) {
  if (!shown_) return;
  total_ = shortest_known_size(files, platform.files);
  started_ms_ = platform.clock->now_ms();
  next_draw_ms_ = started_ms_ + FIRST_DRAW_MS;
}

void ScanProgress::at_read_point() {
  if (!shown_) return;
  const uint64_t now = platform_.clock->now_ms();
  if (now < next_draw_ms_) return;
  draw(now);
  next_draw_ms_ = now + REDRAW_MS;
}

void ScanProgress::at_line_point() {
  if (!shown_) return;
  // Report lines can come by the million each second: the clock is read only
  // at every so many of them.
  if (++line_polls_ < LINE_POLLS_PER_CLOCK) return;
  line_polls_ = 0;
  at_read_point();
}

void ScanProgress::at_line_points(uint64_t count) {
  if (!shown_) return;
  if (count < LINE_POLLS_PER_CLOCK - line_polls_) {
    line_polls_ += static_cast<unsigned>(count);
    return;
  }
  line_polls_ = 0;
  at_read_point();
}

void ScanProgress::draw(uint64_t now_ms) {
  const ProgressFigures figures{scanned_, total_, now_ms - started_ms_, report_.lines()};
  std::string text(1, '\r');
  text += format_progress(figures);
  const unsigned width = static_cast<unsigned>(text.size() - 1);
  // Blanks over what is left of a longer line drawn before.
  if (width < width_) text.append(width_ - width, ' ');
  if (width > width_) width_ = width;
  // Told before the line appears, so that a stop signal never misses it.
  platform_.console.note_status_line(width_);
  platform_.console.write(text);
}

void ScanProgress::erase() {
  if (width_ == 0) return;
  std::string blanks = "\r";
  blanks.append(width_, ' ');
  blanks += '\r';
  platform_.console.write(blanks);
  width_ = 0;
  platform_.console.note_status_line(0);
}

}  // namespace zk
