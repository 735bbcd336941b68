#include "cond/compiler.h"

#include <array>
#include <initializer_list>

#include "cond/conditions.h"

namespace zk {

namespace {

// The working state of one compilation.
struct Compilation {
  cond_code& dest;
  uint16_t code_pos = 0;                          // index of the next byte to write
  std::array<uint8_t, OP_STACK_SIZE> op_stack{};  // operators not yet written
  uint16_t op_depth = 0;
  std::array<uint8_t, PAREN_STACK_SIZE> paren_stack{};  // pending of each open level
  uint16_t paren_depth = 0;
  // Operands of the current level that no operator has consumed yet; a closed
  // group counts as one operand of the level around it.
  int16_t pending = 0;
};

// Writes the bytes when they leave room for the closing OP_END.
bool write(Compilation& c, std::initializer_list<uint8_t> bytes) {
  if (c.code_pos + bytes.size() + 1 > CODE_SIZE) return false;
  for (uint8_t byte : bytes) c.dest[c.code_pos++] = byte;
  return true;
}

bool push_operator(Compilation& c, uint8_t op) {
  if (c.op_depth == OP_STACK_SIZE) return false;
  c.op_stack[c.op_depth++] = op;
  return true;
}

bool open_group(Compilation& c) {
  if (c.paren_depth == PAREN_STACK_SIZE) return false;
  c.paren_stack[c.paren_depth++] = static_cast<uint8_t>(c.pending);
  c.pending = 0;
  return true;
}

// A group that holds no operand would give the evaluator no value, so it is
// refused here rather than counted as an operand.
bool close_group(Compilation& c) {
  if (c.paren_depth == 0 || c.pending == 0) return false;
  c.pending = static_cast<int16_t>(c.paren_stack[--c.paren_depth] + 1);
  return true;
}

// Acts on one token; false when the text cannot be compiled.
bool take_token(Compilation& c, uint16_t kind, uint16_t value, uint16_t file_count) {
  switch (kind) {
    case TK_NUMBER: ++c.pending; return write(c, {OP_CONST, static_cast<uint8_t>(value)});
    case TK_FILE:
      if (value >= file_count) return false;
      ++c.pending;
      return write(c, {OP_FILE, static_cast<uint8_t>(value)});
    case TK_OPERATOR:
      if (value == PAR_OPEN) return open_group(c);
      if (value == PAR_CLOSE) return close_group(c);
      return push_operator(c, static_cast<uint8_t>(value));
    default:  // BAD
      return false;
  }
}

// Once a second operand is complete, the operator read last joins them.
bool write_ready_operator(Compilation& c) {
  if (c.pending <= 1) return true;
  if (c.op_depth == 0) return false;  // two operands in a row
  --c.pending;
  return write(c, {c.op_stack[--c.op_depth]});
}

}  // namespace

uint16_t compile_expr(TokenizerState& tokenizer_state, cond_code& dest, uint16_t file_count) {
  Compilation c{dest};
  uint16_t value = 0;
  for (uint16_t kind; (kind = next_token(tokenizer_state, value)) != TK_END;) {
    if (!take_token(c, kind, value, file_count) || !write_ready_operator(c)) return BAD;
  }
  if (c.op_depth != 0 || c.paren_depth != 0 || c.pending != 1) return BAD;
  c.dest[c.code_pos] = OP_END;
  // A slot holds at most 99 operands, so no code comes near the evaluator's
  // stack today; the test keeps it so should either size change.
  return stack_depth(dest) > EVAL_STACK_SIZE ? BAD : 0;
}

}  // namespace zk
