/*
 * Formats a message in a stack buffer, or in a string when it is too long, and hands it to the
 * console in one write.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace zk {

bool say(Console& console, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so formatting a second time needs a copy.
  va_copy(again, args);
  char small[256];
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  bool written = false;
  if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
    written = console.write(std::string_view(small, static_cast<size_t>(length)));
  } else if (length >= 0) {
    std::string large(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    large.pop_back();
    written = console.write(large);
  }
  va_end(again);
  return written;
}

}  // namespace zk
