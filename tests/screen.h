// What a terminal shows after it has been sent some bytes, for tests of the
// status line that is drawn and erased again with carriage returns.
#pragma once

#include <string>
#include <vector>

namespace zk::test {

// A carriage return goes back to the start of the line, a newline to the
// start of the next one, and every other byte overwrites the cell under the
// cursor. The lines come back joined by newlines, each without its trailing
// blanks, and without empty lines at the end.
inline std::string rendered(const std::string& bytes) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  std::string screen;
  for (std::string& line : lines) {
    line.erase(line.find_last_not_of(' ') + 1);
    screen += line + '\n';
  }
  while (screen.ends_with("\n\n")) screen.pop_back();
  return screen;
}

}  // namespace zk::test
