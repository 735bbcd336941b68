// The keyboard of the console on Windows, read while the scan runs.
//
// The keys come from the console's own input (CONIN$), never from standard
// input, so that a run with its input redirected still sees them; the input is
// read without echo and without waiting, and its mode is given back at every
// end of the scan. Ctrl-C and Ctrl-Break stop the scan as Esc does.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"

namespace zk {

class ConsoleKeyboard final : public Keyboard {
 public:
  ConsoleKeyboard() = default;
  ~ConsoleKeyboard() override;
  ConsoleKeyboard(const ConsoleKeyboard&) = delete;
  ConsoleKeyboard& operator=(const ConsoleKeyboard&) = delete;

  void begin_scan() override;
  // A Ctrl-C reads as Esc. The console is looked at no more often than
  // LOOK_INTERVAL_MS: a look costs far more than a poll may.
  uint16_t poll_key() override;
  // Checks the clock only every few lines.
  uint16_t poll_key_after_line() override;
  void end_scan() override;

 private:
  uint16_t look();

  void* input_ = nullptr;           // the console's input, opened for the scan alone
  unsigned long found_mode_ = 0;    // its mode before the scan: what is given back
  bool mode_set_ = false;           // the scan's mode is set and must be given back
  uint64_t last_look_ms_ = 0;       // on the tick count
  unsigned lines_until_check_ = 1;  // report lines until the next check
  bool in_scan_ = false;
};

// Ends the program with the status of a program ended by Ctrl-C when a stop
// was asked for; returns otherwise.
void end_by_stop_request();

}  // namespace zk
