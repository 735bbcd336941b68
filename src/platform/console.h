// Console output: the tool's messages to standard output.
#pragma once

#include <string_view>

namespace zk {

class Console {
 public:
  virtual ~Console() = default;
  // Writes the text as it stands. Returns false when it could not be written.
  virtual bool write(std::string_view text) = 0;
  // True when standard output is a terminal, where a status line may stand.
  virtual bool is_terminal() { return false; }
  // The width of the terminal in columns, 0 when it is not known. Asked at
  // each draw of the status line, so that a resized window is met at once.
  virtual unsigned terminal_columns() { return 0; }
  // True while the process is in the terminal's foreground process group: a
  // job in the background (started with &, or sent there by bg) keeps off
  // the screen. Asked at each draw, so bg and fg switch the status line.
  virtual bool in_foreground() { return true; }
  // Tells how many columns the status line now on the screen takes (0 when
  // none is shown), so that a stop signal can erase it.
  virtual void note_status_line(unsigned width) { (void)width; }
};

// printf-style message to the console.
__attribute__((format(printf, 2, 3))) bool say(Console& console, const char* format, ...);

}  // namespace zk
