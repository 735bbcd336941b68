// The condition file: one condition a line, read as text, each side compiled
// into the next free slot of the table.
#include "cond/condition_file.h"

#include <array>
#include <cstring>

#include "cond/compiler.h"
#include "cond/conditions.h"
#include "cond/tokenizer.h"
#include "platform/files.h"

namespace zk {

namespace {

// Characters of a line that one read takes, its line feed included; a longer
// line is read in pieces, each taken as a line of its own.
constexpr unsigned LINE_PIECE = 298;
static_assert(LINE_PIECE + 1 < LINE_BUF_SIZE, "a piece and its terminator fit line_buf");

constexpr size_t READ_CHUNK = 4096;
constexpr uint8_t CARRIAGE_RETURN = 13;
constexpr uint8_t CTRL_Z = 26;  // the end of a text file, whatever follows it

// The condition file as text: every carriage return dropped, the first Ctrl-Z
// taken as its end.
class TextReader {
 public:
  TextReader(Files& files, int handle) : files_(files), handle_(handle) {}

  // Reads the next piece of a line into line_buf, zero-terminated: characters
  // up to and including the next line feed, but no more than LINE_PIECE.
  // False at the end of the text or after a read error.
  bool read_line(std::array<char, LINE_BUF_SIZE>& line_buf) {
    unsigned length = 0;
    while (length < LINE_PIECE) {
      const int c = next_char();
      if (c < 0) break;
      line_buf[length++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    line_buf[length] = '\0';
    return length > 0 && !failed_;
  }

  bool failed() const { return failed_; }

 private:
  // The next character of the text, or -1 at its end or after a read error.
  int next_char() {
    for (;;) {
      if (ended_) return -1;
      if (pos_ == fill_ && !refill()) return -1;
      const uint8_t c = chunk_[pos_++];
      if (c == CTRL_Z) {
        ended_ = true;
      } else if (c != CARRIAGE_RETURN) {
        return c;
      }
    }
  }

  bool refill() {
    const int64_t got = files_.read_block(handle_, chunk_.data(), chunk_.size());
    failed_ = got < 0;
    ended_ = got <= 0;
    pos_ = 0;
    fill_ = got > 0 ? static_cast<size_t>(got) : 0;
    return !ended_;
  }

  Files& files_;
  int handle_;
  std::array<uint8_t, READ_CHUNK> chunk_;
  size_t pos_ = 0;       // next byte of the chunk to hand out
  size_t fill_ = 0;      // bytes of the chunk that hold file content
  bool ended_ = false;   // the end of the file or a Ctrl-Z was reached
  bool failed_ = false;  // a read failed; the text is not whole
};

int8_t relation_of(char c) {
  switch (c) {
    case '<': return REL_LESS;
    case '=': return REL_EQUAL;
    case '>': return REL_GREATER;
    default: return REL_NONE;
  }
}

size_t text_length(const std::array<char, LINE_BUF_SIZE>& line_buf) {
  return strnlen(line_buf.data(), line_buf.size() - 1);
}

void remove_line_feed(std::array<char, LINE_BUF_SIZE>& line_buf) {
  const size_t length = text_length(line_buf);
  if (length > 0 && line_buf[length - 1] == '\n') line_buf[length - 1] = '\0';
}

// Moves the text that starts at from, up to its terminator, to the front.
void move_to_front(std::array<char, LINE_BUF_SIZE>& line_buf, size_t from) {
  const size_t length = strnlen(line_buf.data() + from, line_buf.size() - 1 - from);
  std::memmove(line_buf.data(), line_buf.data() + from, length);
  line_buf[length] = '\0';
}

void set_bare_right_side(condition& slot) {
  slot.right[0] = OP_CONST, slot.right[1] = 0, slot.right[2] = OP_END;
  slot.accept = {REL_GREATER, REL_NONE};
}

// Compiles the line in line_buf into the slot: the left side, then the
// right side after the relation, whose second character is dropped with all
// that stands between the two. True when both sides compiled.
bool compile_line(TokenizerState& text, condition& slot, uint16_t file_count) {
  remove_line_feed(text.line_buf);
  const uint16_t first = find_relation(text, slot, 0);
  if (first != BAD) text.line_buf[first] = '\0';
  text.scan_pos = 0;
  if (compile_expr(text, slot.left, file_count) == BAD) return false;
  if (first == BAD) {
    // A bare expression holds where its value is not 0.
    set_bare_right_side(slot);
    return true;
  }
  move_to_front(text.line_buf, first + 1u);
  const uint16_t second = find_relation(text, slot, 1);
  if (second != BAD) move_to_front(text.line_buf, second + 1u);
  text.scan_pos = 0;
  return compile_expr(text, slot.right, file_count) != BAD;
}

}  // namespace

uint16_t find_relation(const TokenizerState& text, condition& target, unsigned slot) {
  const size_t length = text_length(text.line_buf);
  for (size_t i = 0; i < length; ++i) {
    const int8_t relation = relation_of(text.line_buf[i]);
    if (relation != REL_NONE) {
      target.accept[slot] = relation;
      return static_cast<uint16_t>(i);
    }
  }
  target.accept[slot] = REL_NONE;
  return BAD;
}

LoadResult load_condition_file(ConditionSet& set, uint16_t file_count, Files& files) {
  set.cond_count = 0;
  const int handle = files.open_read(CONDITION_FILE_NAME);
  if (handle < 0) return LoadResult::not_found;

  TextReader reader(files, handle);
  TokenizerState text;
  while (reader.read_line(text.line_buf)) {
    // Once the table is full the rest is still read, so that a file that
    // cannot be read to its end is told as such.
    if (set.cond_count == MAX_CONDS) continue;
    if (compile_line(text, set.cond_table[set.cond_count], file_count)) ++set.cond_count;
  }
  files.close(handle);
  if (reader.failed()) {
    // Part of the file is missing, and with it perhaps a condition that
    // would have narrowed the scan: load nothing rather than a looser set.
    set.cond_count = 0;
    return LoadResult::read_error;
  }
  return LoadResult::loaded;
}

}  // namespace zk
