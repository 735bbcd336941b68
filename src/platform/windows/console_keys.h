// Turns a key event of the Windows console into a key word. Kept apart from
// the console itself, in plain numbers, so that its table is tested on any
// system.
#pragma once

#include <cstdint>

namespace zk {

// The fields of a KEY_EVENT_RECORD that tell the key.
struct ConsoleKeyEvent {
  bool key_down = true;
  uint16_t virtual_key = 0;  // VK_ code
  uint16_t scan_code = 0;    // the PC scan code
  uint16_t character = 0;    // the UTF-16 character, 0 for a key without one
};

// KEY_ESC for Esc, whatever character comes with it (Wine can send 0); the
// scan code in the high byte for a key without a character (arrows, editing
// and function keys); the character code in the low byte for a character of
// one byte, KEY_OTHER for any other. 0 for a key release and for a modifier
// (Shift, Ctrl, Alt, the lock keys) pressed alone: no key for the scan.
uint16_t console_key_word(const ConsoleKeyEvent& event);

}  // namespace zk
