// The keyboard as the scan sees it: a poll that never blocks.
#pragma once

#include <cstdint>

namespace zk {

// The key word of Esc: scan code 1, character code 27.
inline constexpr uint16_t KEY_ESC = 0x011B;

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The scan is about to start: the keyboard may take the terminal.
  virtual void begin_scan() {}
  // 0 when no key is waiting; otherwise removes one key and returns its key
  // word (scan code in the high byte, character code in the low byte).
  virtual uint16_t poll_key() = 0;
  // The poll after a report line. Lines can come millions of times a second,
  // so a keyboard may look at the terminal less often here.
  virtual uint16_t poll_key_after_line() { return poll_key(); }
  // The polls after count report lines in a row, as count calls of
  // poll_key_after_line that stop at the first Esc: returns the number of
  // that poll, counted from 1, or 0 when none gave Esc. Other keys are taken
  // and lost as there. A keyboard may do it faster than one call per line.
  virtual uint64_t poll_after_lines_until_esc(uint64_t count) {
    for (uint64_t line = 1; line <= count; ++line)
      if (poll_key_after_line() == KEY_ESC) return line;
    return 0;
  }
  // The poll while the scan waits for its worker threads, every few
  // milliseconds, so that Esc and a stop are seen in time however slow the
  // reads are. It comes at no fixed point of the scan, so a keyboard that
  // plays a script of keys at counted polls leaves it out.
  virtual uint16_t poll_key_while_waiting() { return 0; }
  // The scan is over: the terminal is given back as it was.
  virtual void end_scan() {}
};

}  // namespace zk
