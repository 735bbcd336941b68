#include "platform/linux/status_line.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/linux/write_all.h"

namespace zk {

namespace {

// The width of the line on the screen; written by the scan, read by handlers.
volatile sig_atomic_t shown_width = 0;

// "\r", then room for the widest line the scan draws, then "\r".
constexpr unsigned MAX_WIDTH = 200;

}  // namespace

void set_status_line_width(unsigned width) { shown_width = static_cast<sig_atomic_t>(width); }

void erase_status_line() {
  const int saved_errno = errno;
  unsigned width = static_cast<unsigned>(shown_width);
  if (width > MAX_WIDTH) width = MAX_WIDTH;
  if (width > 0) {
    char blanks[MAX_WIDTH + 2];
    blanks[0] = '\r';
    for (unsigned i = 1; i <= width; ++i) blanks[i] = ' ';
    blanks[width + 1] = '\r';
    write_all(STDOUT_FILENO, blanks, width + 2);
    shown_width = 0;
  }
  errno = saved_errno;
}

}  // namespace zk
