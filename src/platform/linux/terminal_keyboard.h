// The keyboard of the controlling terminal, read while the scan runs.
//
// The keys come from /dev/tty, never from standard input, so that a run with
// its input or output redirected still sees them. The terminal is in key mode
// only during the scan and only while this process is in the terminal's
// foreground group, and its settings are given back at every end of the scan.
#pragma once

#include <cstdint>

#include "platform/key_reader.h"
#include "platform/keyboard.h"
#include "platform/linux/terminal_mode.h"

namespace zk {

class TerminalKeyboard final : public Keyboard {
 public:
  TerminalKeyboard() = default;
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  void begin_scan() override;
  // A stop asked for by a signal reads as Esc, so the scan stops at the same
  // points and in the same way.
  uint16_t poll_key() override;
  // Checks for a stop every few lines only, and looks at the terminal at
  // most once a millisecond; 0 in between.
  uint16_t poll_key_after_line() override;
  uint64_t poll_after_lines_until_esc(uint64_t count) override;
  uint16_t poll_key_while_waiting() override { return poll_key(); }
  void end_scan() override;

 private:
  uint16_t look();

  TerminalMode terminal_;
  KeyReader reader_;
  int64_t last_look_ns_ = 0;        // on the monotonic clock
  unsigned lines_until_check_ = 1;  // report lines until the next check
  bool in_scan_ = false;
};

}  // namespace zk
