// Turns the bytes a terminal sends into key words, one key at a time.
//
// A terminal sends Esc as the single byte 27, but it also starts the escape
// sequences of arrow keys, function keys and Alt+key with that byte. The
// terminal writes a whole sequence at once, so its bytes arrive together; a
// lone Esc byte is Esc only when nothing follows it within ESC_WAIT_MS.
#pragma once

#include <cstdint>

namespace zk {

// How long a lone Esc byte waits for the rest of a sequence. Terminals send a
// sequence in one write, so locally its bytes arrive within microseconds; 25 ms
// still covers a sequence split over a slow remote link and stays well under
// what a user can notice after pressing Esc.
inline constexpr int ESC_WAIT_MS = 25;

// The key word of an escape sequence this reader does not know.
inline constexpr uint16_t KEY_OTHER = 0xFF00;

// Where the bytes of keys come from: the terminal, or a script in the tests.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next byte when one is there already, else -1.
  virtual int take() = 0;
  // Waits up to ESC_WAIT_MS for a byte; true when one came.
  virtual bool wait() = 0;
};

class KeyReader {
 public:
  // Removes one key from the source and returns its key word: KEY_ESC for a
  // lone Esc byte, the PC scan code in the high byte for the arrow, editing
  // and function keys, otherwise the character code in the low byte. 0 when
  // no byte is waiting.
  uint16_t read_key(KeySource& source);

 private:
  uint16_t after_esc(KeySource& source);
  uint16_t control_sequence(KeySource& source);
  uint16_t single_shift_sequence(KeySource& source);
  uint16_t linux_console_function_key(KeySource& source);
  uint16_t end_before(int byte, uint16_t key);

  int held_ = -1;  // a byte read past the end of a key: the first of the next
};

}  // namespace zk
