#include "platform/key_reader.h"

#include "platform/keyboard.h"

namespace zk {

namespace {

constexpr int ESC_BYTE = 27;
// No key sends a longer sequence; a longer run of parameter bytes is cut here.
constexpr unsigned MAX_SEQUENCE = 16;

constexpr uint16_t scan_code(unsigned code) { return static_cast<uint16_t>(code << 8); }

// A character key: its code in the low byte. Ctrl+Space sends byte 0, which as
// a key word would read as "no key"; the PC gives that key scan code 3.
uint16_t character_key(int byte) { return byte == 0 ? scan_code(0x03) : static_cast<uint16_t>(byte); }

// The keys told by the last byte of "Esc [ ..." or "Esc O x".
uint16_t lettered_key(int final_byte) {
  switch (final_byte) {
    case 'A': return scan_code(0x48);  // up
    case 'B': return scan_code(0x50);  // down
    case 'C': return scan_code(0x4D);  // right
    case 'D': return scan_code(0x4B);  // left
    case 'H': return scan_code(0x47);  // home
    case 'F': return scan_code(0x4F);  // end
    case 'P': return scan_code(0x3B);  // F1
    case 'Q': return scan_code(0x3C);  // F2
    case 'R': return scan_code(0x3D);  // F3
    case 'S': return scan_code(0x3E);  // F4
    case 'Z': return scan_code(0x0F);  // Shift+Tab
    default: return KEY_OTHER;
  }
}

// The keys of "Esc [ n ~", told by n.
uint16_t numbered_key(unsigned n) {
  if (n >= 11 && n <= 15) return scan_code(0x3B + n - 11);  // F1 to F5
  if (n >= 17 && n <= 21) return scan_code(0x40 + n - 17);  // F6 to F10
  switch (n) {
    case 1:
    case 7: return scan_code(0x47);  // home
    case 2: return scan_code(0x52);  // insert
    case 3: return scan_code(0x53);  // delete
    case 4:
    case 8: return scan_code(0x4F);   // end
    case 5: return scan_code(0x49);   // page up
    case 6: return scan_code(0x51);   // page down
    case 23: return scan_code(0x85);  // F11
    case 24: return scan_code(0x86);  // F12
    default: return KEY_OTHER;
  }
}

bool is_final_byte(int byte) { return byte >= 0x40 && byte <= 0x7E; }
// Parameter (0x30-0x3F) and intermediate (0x20-0x2F) bytes of a sequence.
bool is_inner_byte(int byte) { return byte >= 0x20 && byte <= 0x3F; }

}  // namespace

uint16_t KeyReader::read_key(KeySource& source) {
  int first = held_;
  held_ = -1;
  if (first < 0) first = source.take();
  if (first < 0) return 0;
  if (first != ESC_BYTE) return character_key(first);
  return after_esc(source);
}

uint16_t KeyReader::after_esc(KeySource& source) {
  int next = source.take();
  if (next < 0) {
    // The Esc byte came alone: the only place where the reader waits.
    if (!source.wait()) return KEY_ESC;
    next = source.take();
    if (next < 0) return KEY_ESC;
  }
  // Esc twice is Esc, then Esc again; no key sends Esc Esc as one.
  if (next == ESC_BYTE) return end_before(next, KEY_ESC);
  if (next == '[') return control_sequence(source);
  if (next == 'O') return single_shift_sequence(source);
  return character_key(next);  // Alt with a character key
}

// "Esc [", parameters and intermediates, then one final byte.
uint16_t KeyReader::control_sequence(KeySource& source) {
  unsigned length = 0;
  unsigned number = 0;  // the first parameter
  bool has_number = false, in_first_parameter = true;
  // What came before a sequence was cut short: Alt+[ when nothing followed.
  const auto cut_short = [&] { return length == 0 ? static_cast<uint16_t>('[') : KEY_OTHER; };
  for (;;) {
    const int byte = source.take();
    if (byte < 0) return cut_short();
    if (is_final_byte(byte)) {
      if (byte == '[' && length == 0) return linux_console_function_key(source);
      if (byte == '~') return has_number ? numbered_key(number) : KEY_OTHER;
      return lettered_key(byte);
    }
    if (!is_inner_byte(byte)) return end_before(byte, cut_short());
    if (++length > MAX_SEQUENCE) return KEY_OTHER;
    if (in_first_parameter && byte >= '0' && byte <= '9') {
      if (number < 1000) number = number * 10 + static_cast<unsigned>(byte - '0');
      has_number = true;
    } else {
      in_first_parameter = false;
    }
  }
}

// "Esc O x": the cursor and F1 to F4 keys in the terminal's application mode.
uint16_t KeyReader::single_shift_sequence(KeySource& source) {
  const int byte = source.take();
  if (byte < 0) return 'O';  // Alt+O
  if (is_final_byte(byte)) return lettered_key(byte);
  return end_before(byte, 'O');
}

// "Esc [ [ A" to "Esc [ [ E": F1 to F5 on the Linux console.
uint16_t KeyReader::linux_console_function_key(KeySource& source) {
  const int byte = source.take();
  if (byte >= 'A' && byte <= 'E') return scan_code(0x3B + static_cast<unsigned>(byte - 'A'));
  if (byte < 0) return KEY_OTHER;
  return end_before(byte, KEY_OTHER);
}

// The byte belongs to the next key: it is kept for the next read.
uint16_t KeyReader::end_before(int byte, uint16_t key) {
  held_ = byte;
  return key;
}

}  // namespace zk
