// The keys of the Windows console as key words: Esc however it comes, the
// keys without a character by their scan codes, characters by their codes,
// and nothing for releases and modifiers.
#include "platform/windows/console_keys.h"

#include <gtest/gtest.h>

#include "platform/key_reader.h"
#include "platform/keyboard.h"

namespace zk {
namespace {

TEST(ConsoleKeys, DecodesEachKindOfKeyEvent) {
  struct Case {
    const char* what;
    ConsoleKeyEvent event;
    uint16_t word;
  };
  const Case cases[] = {
      {"Esc", {true, 0x1B, 0x01, 27}, KEY_ESC},
      {"Esc without its character, as Wine sends it", {true, 0x1B, 0x01, 0}, KEY_ESC},
      {"Esc without a scan code", {true, 0x1B, 0, 0}, KEY_ESC},
      {"Esc let go", {false, 0x1B, 0x01, 27}, 0},
      {"up", {true, 0x26, 0x48, 0}, 0x4800},
      {"down", {true, 0x28, 0x50, 0}, 0x5000},
      {"left", {true, 0x25, 0x4B, 0}, 0x4B00},
      {"right", {true, 0x27, 0x4D, 0}, 0x4D00},
      {"F1", {true, 0x70, 0x3B, 0}, 0x3B00},
      {"delete", {true, 0x2E, 0x53, 0}, 0x5300},
      {"an extended scan code keeps its low byte", {true, 0x2E, 0xE053, 0}, 0x5300},
      {"a letter", {true, 0x41, 0x1E, 'a'}, 'a'},
      {"Enter", {true, 0x0D, 0x1C, 13}, 13},
      {"Ctrl+Z", {true, 0x5A, 0x2C, 26}, 26},
      {"a Latin-1 letter", {true, 0xDE, 0x28, 0xE4}, 0xE4},
      {"a character beyond one byte", {true, 0, 0, 0x20AC}, KEY_OTHER},
      {"a key with neither character nor scan code", {true, 0xFF, 0, 0}, KEY_OTHER},
      {"a letter let go", {false, 0x41, 0x1E, 'a'}, 0},
      {"Shift alone", {true, 0x10, 0x2A, 0}, 0},
      {"Ctrl alone", {true, 0x11, 0x1D, 0}, 0},
      {"Alt alone", {true, 0x12, 0x38, 0}, 0},
      {"left Shift alone", {true, 0xA0, 0x2A, 0}, 0},
      {"Caps Lock", {true, 0x14, 0x3A, 0}, 0},
      {"the Windows key", {true, 0x5B, 0x5B, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(console_key_word(c.event), c.word) << c.what;
}

}  // namespace
}  // namespace zk
