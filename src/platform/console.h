// Console output: the tool's messages to standard output.
#pragma once

#include <string_view>

namespace zk {

class Console {
 public:
  virtual ~Console() = default;
  // Writes the text as it stands. Returns false when it could not be written.
  virtual bool write(std::string_view text) = 0;
};

// printf-style message to the console.
__attribute__((format(printf, 2, 3))) bool say(Console& console, const char* format, ...);

}  // namespace zk
