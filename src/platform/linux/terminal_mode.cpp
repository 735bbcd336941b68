#include "platform/linux/terminal_mode.h"

#include <unistd.h>

#include <cstddef>

namespace zk {

namespace {

// Field by field, since memcmp is not safe in a signal handler everywhere.
bool same_settings(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag) {
    return false;
  }
  for (size_t n = 0; n < NCCS; ++n) {
    if (a.c_cc[n] != b.c_cc[n]) return false;
  }
  return true;
}

// A process outside the foreground group that changes the terminal is stopped
// by SIGTTOU: such a process leaves the terminal alone.
bool in_foreground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

// Only what reading single keys needs: line editing and echo off, and reads
// that return at once. Ctrl-C, Ctrl-Z and the output stay as they were.
termios key_mode_of(const termios& settings) {
  termios key_mode = settings;
  key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  key_mode.c_cc[VMIN] = 0;
  key_mode.c_cc[VTIME] = 0;
  return key_mode;
}

}  // namespace

void take_terminal(TerminalMode& terminal) {
  if (terminal.fd < 0 || terminal.state == TERMINAL_FOREIGN) return;
  if (!in_foreground(terminal.fd)) {
    terminal.state = TERMINAL_WAITING;
    return;
  }
  termios now;
  if (tcgetattr(terminal.fd, &now) != 0) {
    terminal.state = TERMINAL_WAITING;
    return;
  }
  // Back in the front with the key mode still set (stopped by SIGSTOP, say).
  if (terminal.has_set && same_settings(now, terminal.set)) {
    terminal.state = TERMINAL_HELD;
    return;
  }
  // Out of canonical mode already: a pager or editor reads the keys.
  if ((now.c_lflag & ICANON) == 0) {
    terminal.state = TERMINAL_FOREIGN;
    return;
  }
  const termios key_mode = key_mode_of(now);
  if (tcsetattr(terminal.fd, TCSANOW, &key_mode) != 0) {
    terminal.state = TERMINAL_WAITING;
    return;
  }
  terminal.found = now;
  // The terminal may not keep every setting as asked; later checks compare
  // with what it holds.
  if (tcgetattr(terminal.fd, &terminal.set) != 0) terminal.set = key_mode;
  terminal.has_set = true;
  terminal.state = TERMINAL_HELD;
}

void give_back_terminal(TerminalMode& terminal) {
  if (terminal.state != TERMINAL_HELD) return;
  termios now;
  if (tcgetattr(terminal.fd, &now) != 0 || !same_settings(now, terminal.set)) {
    terminal.state = TERMINAL_FOREIGN;  // the settings now are another program's
    return;
  }
  if (in_foreground(terminal.fd)) tcsetattr(terminal.fd, TCSANOW, &terminal.found);
  terminal.state = TERMINAL_WAITING;
}

bool terminal_still_held(TerminalMode& terminal) {
  if (terminal.state != TERMINAL_HELD) return false;
  termios now;
  if (tcgetattr(terminal.fd, &now) == 0 && same_settings(now, terminal.set)) return true;
  terminal.state = TERMINAL_FOREIGN;
  return false;
}

}  // namespace zk
