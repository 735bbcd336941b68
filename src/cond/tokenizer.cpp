#include "cond/tokenizer.h"

namespace zk {

namespace {

// The token value of each entry of OPERATOR_CHARS before the file letters.
constexpr uint16_t OPERATOR_VALUES[] = {OP_ADD, OP_SUB, OP_MUL,   OP_SLASH, OP_AND,
                                        OP_OR,  OP_XOR, PAR_OPEN, PAR_CLOSE};
constexpr size_t FILE_LETTERS_AT = sizeof OPERATOR_VALUES / sizeof OPERATOR_VALUES[0];

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The character at pos; the end of the buffer reads as the terminator.
char char_at(const TokenizerState& state, unsigned pos) {
  return pos < state.line_buf.size() ? state.line_buf[pos] : '\0';
}

std::string_view text_from(const TokenizerState& state, unsigned pos) {
  return std::string_view(state.line_buf.data(), state.line_buf.size()).substr(pos);
}

void skip_digits(TokenizerState& state) {
  while (is_digit(char_at(state, state.scan_pos))) ++state.scan_pos;
}

}  // namespace

int32_t decimal_value(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && is_white(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  uint32_t value = 0;  // unsigned, so that long numbers wrap instead of overflowing
  for (; at < text.size() && is_digit(text[at]); ++at)
    value = value * 10u + static_cast<uint32_t>(text[at] - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

uint16_t next_token(TokenizerState& state, uint16_t& value) {
  while (char_at(state, state.scan_pos) == ' ') ++state.scan_pos;
  const char c = char_at(state, state.scan_pos);
  if (c == '\0') return TK_END;

  const size_t index = std::string_view(OPERATOR_CHARS).find(c);
  if (index < FILE_LETTERS_AT) {
    value = OPERATOR_VALUES[index];
    ++state.scan_pos;
    return TK_OPERATOR;
  }
  if (index != std::string_view::npos) {
    // The number is read straight after the letter, blanks and a sign
    // included, but the cursor passes only the digits that touch the letter:
    // "F+1" names file 1 and then reads on at "+".
    ++state.scan_pos;
    value = static_cast<uint16_t>(decimal_value(text_from(state, state.scan_pos)));
    skip_digits(state);
    return TK_FILE;
  }
  if (is_digit(c)) {
    value = static_cast<uint16_t>(decimal_value(text_from(state, state.scan_pos)));
    skip_digits(state);
    return TK_NUMBER;
  }
  return BAD;
}

}  // namespace zk
