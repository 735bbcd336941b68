/*
 * Puts each terminal question to standard output and records the status line's width for signal
 * handlers.
 */
#include "platform/linux/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/linux/status_line.h"
#include "platform/linux/write_all.h"

namespace zk {

bool LinuxConsole::write(std::string_view text) {
  return write_all(STDOUT_FILENO, text.data(), text.size()) == text.size();
}

bool LinuxConsole::is_terminal() { return isatty(STDOUT_FILENO) == 1; }

unsigned LinuxConsole::terminal_columns() {
  winsize size = {};
  // 0 stands for an unknown width, as when output goes to a file.
  return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// Without a terminal tcgetpgrp gives -1, which matches no group, so the answer is false.
bool LinuxConsole::in_foreground() { return ::tcgetpgrp(STDOUT_FILENO) == ::getpgrp(); }

void LinuxConsole::note_status_line(unsigned width) { set_status_line_width(width); }

}  // namespace zk
