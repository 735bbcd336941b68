#include "platform/linux/console.h"

#include <unistd.h>

#include <cerrno>

#include "platform/linux/status_line.h"

namespace zk {

bool LinuxConsole::write(std::string_view text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool LinuxConsole::is_terminal() { return isatty(STDOUT_FILENO) == 1; }

void LinuxConsole::note_status_line(unsigned width) { set_status_line_width(width); }

}  // namespace zk
