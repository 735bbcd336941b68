#include "driver/progress.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "driver/file_series.h"
#include "driver/report.h"

namespace zk {

namespace {

// The fields of the status line, each with its leading blank.
struct ProgressFields {
  char percent[16] = "";  // " 42%", empty when the total is not known
  char megabytes[32];     // " 512.0 MB"
  char speed[32];         // " 85.3 MB/s"
  char matches[40];       // " 1234 matches"
};

ProgressFields progress_fields(const ProgressFigures& figures) {
  ProgressFields fields;
  if (figures.total > 0) {
    const double share = static_cast<double>(figures.scanned) * 100.0 / static_cast<double>(figures.total);
    std::snprintf(fields.percent, sizeof fields.percent, " %u%%",
                  share >= 100.0 ? 100u : static_cast<unsigned>(share));
  }
  const double megabytes = static_cast<double>(figures.scanned) / 1e6;
  const double seconds = static_cast<double>(figures.elapsed_ms) / 1e3;
  std::snprintf(fields.megabytes, sizeof fields.megabytes, " %.1f MB", megabytes);
  std::snprintf(fields.speed, sizeof fields.speed, " %.1f MB/s", seconds > 0 ? megabytes / seconds : 0.0);
  std::snprintf(fields.matches, sizeof fields.matches, " %llu %s",
                static_cast<unsigned long long>(figures.matches), figures.matches == 1 ? "match" : "matches");
  return fields;
}

// Which fields a form of the line shows, from the whole line to none.
struct ProgressForm {
  bool percent, megabytes, scanned_word, speed, matches;
};

constexpr ProgressForm PROGRESS_FORMS[] = {
    {true, true, true, true, true},     {true, true, false, true, true},
    {true, true, false, false, true},   {true, false, false, false, true},
    {true, false, false, false, false}, {false, false, false, false, false},
};

void add_field(std::string& line, const char* field) {
  if (field[0] == '\0') return;
  if (!line.empty()) line += ',';
  line += field;
}

std::string progress_line(const ProgressFields& fields, const ProgressForm& form) {
  std::string line;
  if (form.percent) add_field(line, fields.percent);
  if (form.megabytes) {
    add_field(line, fields.megabytes);
    if (form.scanned_word) line += " scanned";
  }
  if (form.speed) add_field(line, fields.speed);
  if (form.matches) add_field(line, fields.matches);
  return line;
}

}  // namespace

std::string format_progress(const ProgressFigures& figures, size_t max_width) {
  const ProgressFields fields = progress_fields(figures);
  for (const ProgressForm& form : PROGRESS_FORMS) {
    std::string line = progress_line(fields, form);
    if (line.size() <= max_width) return line;
  }
  return "";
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

size_t ScanProgress::room_on_line() {
  const unsigned columns = platform_.console.terminal_columns();
  // The last column stays free: a character there makes some terminals move
  // to the next line at once.
  return columns == 0 ? SIZE_MAX : columns - 1;
}

void ScanProgress::draw(uint64_t now_ms) {
  Console& console = platform_.console;
  if (!console.in_foreground()) {
    forget_line();
    return;
  }
  const size_t room = room_on_line();
  // Blanks over a longer line drawn before reach no further than the room:
  // on a terminal made narrower they would wrap.
  const unsigned earlier = static_cast<unsigned>(std::min<size_t>(width_, room));
  const ProgressFigures figures{scanned_, total_, now_ms - started_ms_, report_.lines()};
  std::string text(1, '\r');
  text += format_progress(figures, room);
  const unsigned width = static_cast<unsigned>(text.size() - 1);
  if (width < earlier) text.append(earlier - width, ' ');
  width_ = std::max(width, earlier);
  if (width_ == 0) return;
  // Told before the line appears, so that a stop signal never misses it.
  console.note_status_line(width_);
  console.write(text);
}

void ScanProgress::erase() {
  if (width_ == 0) return;
  // A process in the background has no line on the screen: the stop that
  // sent it there erased the line.
  if (platform_.console.in_foreground()) {
    std::string blanks = "\r";
    blanks.append(std::min<size_t>(width_, room_on_line()), ' ');
    blanks += '\r';
    platform_.console.write(blanks);
  }
  forget_line();
}

void ScanProgress::forget_line() {
  width_ = 0;
  platform_.console.note_status_line(0);
}

}  // namespace zk
