#include "platform/linux/terminal_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/linux/clock.h"
#include "platform/linux/scan_signals.h"
#include "platform/stop_request.h"

namespace zk {

namespace {

// The least time between two looks at the terminal from report lines; the
// coarse clock's tick (1 to 4 ms) is fine enough for a key.
constexpr int64_t LINE_LOOK_INTERVAL_NS = 1'000'000;
// Report lines between two checks for a stop or a key. Even a clock read
// without a system call costs as much as a good part of a line; 64 lines take
// microseconds, and the polls after the file reads check every time, so
// sparse lines lose nothing.
constexpr unsigned LINES_PER_CHECK = 64;

// The terminal in key mode: a read returns at once, with a byte or without.
class TerminalBytes final : public KeySource {
 public:
  explicit TerminalBytes(int fd) : fd_(fd) {}
  int take() override {
    unsigned char byte;
    return ::read(fd_, &byte, 1) == 1 ? byte : -1;
  }
  bool wait() override {
    pollfd ready = {fd_, POLLIN, 0};
    return ::poll(&ready, 1, ESC_WAIT_MS) == 1 && (ready.revents & POLLIN) != 0;
  }

 private:
  int fd_;
};

}  // namespace

TerminalKeyboard::~TerminalKeyboard() { end_scan(); }

void TerminalKeyboard::begin_scan() {
  if (in_scan_) return;
  in_scan_ = true;
  ScanSignalsHeld held;
  install_scan_signals(terminal_);
  // A descriptor of its own: the shell's descriptors and their flags stay
  // untouched. Without a controlling terminal the open fails and every poll
  // yields 0 at once. It never waits in a read: another program may set the
  // terminal to wait for a byte between our look at its settings and the
  // read, which would then hold the scan until a key came.
  terminal_.fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  take_terminal(terminal_);
}

uint16_t TerminalKeyboard::poll_key() {
  if (stop_requested()) return KEY_ESC;
  if (terminal_.state != TERMINAL_HELD) return 0;
  return look();
}

uint16_t TerminalKeyboard::poll_key_after_line() {
  // Most lines end here: a poll per line must cost next to nothing.
  if (--lines_until_check_ > 0) return 0;
  lines_until_check_ = LINES_PER_CHECK;
  if (stop_requested()) return KEY_ESC;
  if (terminal_.state != TERMINAL_HELD) return 0;
  if (monotonic_ns() - last_look_ns_ < LINE_LOOK_INTERVAL_NS) return 0;
  return look();
}

uint64_t TerminalKeyboard::poll_after_lines_until_esc(uint64_t count) {
  // Only every LINES_PER_CHECK-th line looks at all: skip to those.
  uint64_t polled = 0;
  while (count - polled >= lines_until_check_) {
    polled += lines_until_check_;
    lines_until_check_ = 1;  // this poll is the one that checks
    if (poll_key_after_line() == KEY_ESC) return polled;
  }
  lines_until_check_ -= static_cast<unsigned>(count - polled);
  return 0;
}

void TerminalKeyboard::end_scan() {
  if (!in_scan_) return;
  in_scan_ = false;
  ScanSignalsHeld held;
  give_back_terminal(terminal_);
  terminal_.state = TERMINAL_NONE;
  remove_scan_signals();
  if (terminal_.fd >= 0) ::close(terminal_.fd);
  terminal_.fd = -1;
  reader_ = KeyReader();
}

uint16_t TerminalKeyboard::look() {
  last_look_ns_ = monotonic_ns();
  ScanSignalsHeld held;
  if (!terminal_still_held(terminal_)) return 0;
  TerminalBytes bytes(terminal_.fd);
  return reader_.read_key(bytes);
}

}  // namespace zk
