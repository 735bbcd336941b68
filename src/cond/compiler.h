// The expression compiler: the infix text of one side of a condition turned
// into the postfix code that the evaluator runs.
#pragma once

#include <cstdint>

#include "cond/code.h"
#include "cond/tokenizer.h"

namespace zk {

// Room for operators waiting for their right operand, and for open
// parentheses; the same operator stack serves every level of parentheses.
inline constexpr unsigned OP_STACK_SIZE = 100;
inline constexpr unsigned PAREN_STACK_SIZE = 100;

// Compiles the text of tokenizer_state from its scan_pos to the terminator
// into dest, with file numbers bound by file_count. Returns 0 for a valid
// expression and BAD otherwise; after BAD the content of dest means nothing.
// Operators apply from left to right as they are read; only parentheses group.
uint16_t compile_expr(TokenizerState& tokenizer_state, cond_code& dest, uint16_t file_count);

}  // namespace zk
