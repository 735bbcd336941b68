// The tokenizer of the condition language: one token at a time from the text
// of one side of a condition.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "cond/code.h"

namespace zk {

// Bytes of the text buffer: a line of the condition file with its terminating
// zero byte fits with room to spare.
inline constexpr unsigned LINE_BUF_SIZE = 300;

// The characters that begin a token other than a number; "f" and "F" begin a
// file reference, the others stand for themselves.
inline constexpr char OPERATOR_CHARS[] = "+-*/&|^()fF";

// The text being read and the cursor into it.
struct TokenizerState {
  std::array<char, LINE_BUF_SIZE> line_buf{};  // the text, ended by a zero byte
  uint16_t scan_pos = 0;                       // index of the next character to look at
};

// Reads the next token at scan_pos and returns its kind: TK_END, TK_NUMBER,
// TK_FILE, TK_OPERATOR or BAD. A number, file reference or operator writes its
// value and moves scan_pos past the token; TK_END and BAD leave both alone.
uint16_t next_token(TokenizerState& state, uint16_t& value);

// The decimal number at the start of the text, the way the C library reads
// one: white space skipped, one sign right before the digits, the digits
// accumulated with wrap-around in 32 bits; 0 without any digit. Reading stops
// at the first other character or at the end of the text.
int32_t decimal_value(std::string_view text);

}  // namespace zk
