/*
 * Sorts a console key event into one key word by tests whose order matters: releases and
 * modifiers, then Esc, then keys without a character, then characters.
 */
#include "platform/windows/console_keys.h"

#include "platform/key_reader.h"
#include "platform/keyboard.h"

namespace zk {

namespace {

// The virtual key codes this decoder tells apart (from <winuser.h>).
constexpr uint16_t VK_SHIFT_KEY = 0x10, VK_CONTROL_KEY = 0x11, VK_MENU_KEY = 0x12, VK_PAUSE_KEY = 0x13,
                   VK_CAPITAL_KEY = 0x14, VK_ESCAPE_KEY = 0x1B, VK_LWIN_KEY = 0x5B, VK_RWIN_KEY = 0x5C,
                   VK_NUMLOCK_KEY = 0x90, VK_SCROLL_KEY = 0x91, VK_LSHIFT_KEY = 0xA0, VK_RMENU_KEY = 0xA5;

bool is_modifier(uint16_t key) {
  // The range 0xA0 to 0xA5 holds the left and right forms of Shift, Ctrl and Alt.
  return key == VK_SHIFT_KEY || key == VK_CONTROL_KEY || key == VK_MENU_KEY || key == VK_PAUSE_KEY ||
         key == VK_CAPITAL_KEY || key == VK_LWIN_KEY || key == VK_RWIN_KEY || key == VK_NUMLOCK_KEY ||
         key == VK_SCROLL_KEY || (key >= VK_LSHIFT_KEY && key <= VK_RMENU_KEY);
}

}  // namespace

uint16_t console_key_word(const ConsoleKeyEvent& event) {
  if (!event.key_down || is_modifier(event.virtual_key)) return 0;
  // Tested before the character, or an Esc with character 0 would come out as its scan code.
  if (event.virtual_key == VK_ESCAPE_KEY) return KEY_ESC;
  if (event.character == 0) {
    const uint16_t code = event.scan_code & 0xFF;
    // Scan code 0x48 (up arrow) gives 0x4800; code 0 becomes KEY_OTHER, as a word of 0 means no
    // key.
    return code != 0 ? static_cast<uint16_t>(code << 8) : KEY_OTHER;
  }
  return event.character < 0x100 ? event.character : KEY_OTHER;
}

}  // namespace zk
