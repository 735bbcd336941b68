#include "platform/linux/scan_signals.h"

#include <cerrno>
#include <cstddef>
#include <iterator>

#include "platform/linux/status_line.h"
#include "platform/linux/terminal_mode.h"
#include "platform/stop_request.h"

namespace zk {

namespace {

void on_stop_request(int signal_number);
void on_suspend(int signal_number);
void on_resume(int signal_number);
void on_fatal(int signal_number);

struct ScanSignal {
  int number;
  void (*handler)(int);
};

constexpr ScanSignal SCAN_SIGNALS[] = {
    {SIGINT, on_stop_request}, {SIGTERM, on_stop_request}, {SIGHUP, on_stop_request}, {SIGTSTP, on_suspend},
    {SIGCONT, on_resume},      {SIGPIPE, on_fatal},        {SIGQUIT, on_fatal},
};

// The terminal the handlers give back and take again; set for the scan only.
TerminalMode* volatile scan_terminal = nullptr;
// Which of SCAN_SIGNALS have the scan's handler now.
bool installed[std::size(SCAN_SIGNALS)] = {};

sigset_t scan_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const ScanSignal& s : SCAN_SIGNALS) sigaddset(&set, s.number);
  return set;
}

// No SA_RESTART; while one handler runs the others wait, so they never meet
// over the terminal.
void set_action(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_mask = scan_signal_set();
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

void set_blocked(int signal_number, int how) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(how, &only, nullptr);
}

// The signal takes its default action now: the process stops or ends here.
void raise_with_default_action(int signal_number) {
  set_action(signal_number, SIG_DFL);
  set_blocked(signal_number, SIG_UNBLOCK);
  raise(signal_number);
}

void on_stop_request(int signal_number) { request_stop(signal_number); }

void on_suspend(int signal_number) {
  const int saved_errno = errno;
  erase_status_line();  // the shell's "Stopped" and prompt land on a clean line
  if (TerminalMode* terminal = scan_terminal) give_back_terminal(*terminal);
  raise_with_default_action(signal_number);
  // Continued (or never stopped, in a process group without a shell).
  set_blocked(signal_number, SIG_BLOCK);
  set_action(signal_number, on_suspend);
  if (TerminalMode* terminal = scan_terminal) take_terminal(*terminal);
  errno = saved_errno;
}

void on_resume(int) {
  const int saved_errno = errno;
  if (TerminalMode* terminal = scan_terminal) take_terminal(*terminal);
  errno = saved_errno;
}

void on_fatal(int signal_number) {
  erase_status_line();
  if (TerminalMode* terminal = scan_terminal) give_back_terminal(*terminal);
  raise_with_default_action(signal_number);
}

}  // namespace

void install_scan_signals(TerminalMode& terminal) {
  scan_terminal = &terminal;
  for (size_t n = 0; n < std::size(SCAN_SIGNALS); ++n) {
    struct sigaction current;
    installed[n] = sigaction(SCAN_SIGNALS[n].number, nullptr, &current) == 0 &&
                   (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
    if (installed[n]) set_action(SCAN_SIGNALS[n].number, SCAN_SIGNALS[n].handler);
  }
}

void remove_scan_signals() {
  for (size_t n = 0; n < std::size(SCAN_SIGNALS); ++n) {
    if (installed[n]) set_action(SCAN_SIGNALS[n].number, SIG_DFL);
    installed[n] = false;
  }
  scan_terminal = nullptr;
}

ScanSignalsHeld::ScanSignalsHeld() {
  const sigset_t set = scan_signal_set();
  sigprocmask(SIG_BLOCK, &set, &before_);
}

ScanSignalsHeld::~ScanSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

void end_by_stop_signal() {
  const int signal_number = stop_signal();
  if (signal_number != 0) raise_with_default_action(signal_number);
}

}  // namespace zk
