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
  // Tells how many columns the status line now on the screen takes (0 when
  // none is shown), so that a stop signal can erase it.
  virtual void note_status_line(unsigned width) { (void)width; }
};

// printf-style message to the console.
__attribute__((format(printf, 2, 3))) bool say(Console& console, const char* format, ...);

}  // namespace zk
