// The signals that end or pause a scan.
//
// Ctrl-C (SIGINT), SIGTERM and SIGHUP ask for a stop: the scan stops at its
// next poll as it does on Esc, the clean-up runs, and then the program ends by
// that signal. Ctrl-Z (SIGTSTP) gives the terminal back before the process
// stops, and SIGCONT takes it again. SIGPIPE and SIGQUIT give the terminal
// back and end the program at once.
#pragma once

#include <csignal>

namespace zk {

struct TerminalMode;

// Installs the handlers for the scan, each only where the signal has its
// default action, so that nohup and ignored signals keep their meaning. The
// handlers do not restart system calls: a read that waits on a pipe returns
// when a stop is asked for.
void install_scan_signals(TerminalMode& terminal);

// The signals take their default actions again.
void remove_scan_signals();

// Holds the scan's signals back while the terminal is looked at or changed
// outside the handlers, so that a handler never finds it half done.
class ScanSignalsHeld {
 public:
  ScanSignalsHeld();
  ~ScanSignalsHeld();
  ScanSignalsHeld(const ScanSignalsHeld&) = delete;
  ScanSignalsHeld& operator=(const ScanSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// Ends the program by the signal that asked for a stop, with that signal's
// default action, so that the calling shell sees the interruption. Returns
// only when no signal asked for one.
void end_by_stop_signal();

}  // namespace zk
