// The controlling terminal while the scan reads keys from it.
//
// The scan's signal handlers give the terminal back and take it again, so the
// state is plain data and these functions call only async-signal-safe ones.
// Outside the handlers they run with the scan's signals held back.
#pragma once

#include <termios.h>

#include <csignal>

namespace zk {

enum TerminalState : int {
  TERMINAL_NONE,     // no terminal, or the scan is over
  TERMINAL_WAITING,  // not in key mode now (background, or stopped); taken again on resume
  TERMINAL_HELD,     // in key mode, as this process set it
  TERMINAL_FOREIGN,  // another program reads the terminal or changed its settings: left alone
};

struct TerminalMode {
  int fd = -1;           // the terminal, opened for the scan alone
  termios found{};       // the settings before key mode: what is given back
  termios set{};         // the settings of key mode, as the terminal holds them
  bool has_set = false;  // key mode was set at least once
  volatile sig_atomic_t state = TERMINAL_NONE;
};

// Puts the terminal into key mode (no canonical lines, no echo, reads that do
// not wait) when this process is in its foreground group, unless another
// program has already taken it out of canonical mode. In the background the
// terminal is not touched; it is taken when the process comes to the front.
void take_terminal(TerminalMode& terminal);

// Gives the found settings back, unless another program changed the terminal
// since it was put in key mode.
void give_back_terminal(TerminalMode& terminal);

// True while the terminal is in the key mode set here; after another program
// changed its settings it is false for good.
bool terminal_still_held(TerminalMode& terminal);

}  // namespace zk
