/*
 * Runs a condition's postfix code over a small byte stack and judges a position by the results.
 * test_conditions has eval_code compute both sides of a condition. The sign of their difference
 * must be in the condition's accept pair, or the position fails.
 */
#include "reference_evaluator.h"

namespace zk::reference {

namespace {

uint8_t apply(uint8_t op, uint8_t a, uint8_t b) {
  switch (op) {
    case OP_ADD: return static_cast<uint8_t>(a + b);
    case OP_SUB: return static_cast<uint8_t>(a - b);
    case OP_MUL: return static_cast<uint8_t>(a * b);
    case OP_SLASH: return b == 0 ? 0 : static_cast<uint8_t>(a / b);
    case OP_AND: return a & b;
    case OP_OR: return a | b;
    default: return a ^ b;  // OP_XOR
  }
}

}  // namespace

uint16_t eval_code(const cond_code& code, const ScanPoint& at) {
  std::array<uint8_t, EVAL_STACK_SIZE> stack;
  unsigned depth = 0;
  for (unsigned i = 0; i < CODE_SIZE; ++i) {
    const uint8_t op = code[i];
    if (op == OP_END) break;
    if (op == OP_FILE) {
      // The ++i takes the operand along, so an operand byte is never read as an opcode.
      stack[depth++] = at.buffers[code[++i]][at.cur_pos];
    } else if (op == OP_CONST) {
      stack[depth++] = code[++i];
    } else if (op >= OP_ADD && op <= OP_XOR) {
      --depth;
      stack[depth - 1] = apply(op, stack[depth - 1], stack[depth]);
    }
    // Any other byte is an instruction without effect.
  }
  return depth == 0 ? 0 : stack[depth - 1];
}

int16_t sign_of(int16_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

bool test_conditions(const ConditionSet& set, const ScanPoint& at) {
  for (unsigned i = 0; i < set.cond_count; ++i) {
    const condition& c = set.cond_table[i];
    const int16_t left = static_cast<int16_t>(eval_code(c.left, at));
    const int16_t right = static_cast<int16_t>(eval_code(c.right, at));
    // Both sides lie in 0 to 255, so the difference fits int16_t: 0 against 255 gives -255, sign
    // -1.
    const int16_t s = sign_of(static_cast<int16_t>(left - right));
    if (s != c.accept[0] && s != c.accept[1]) return false;
  }
  return true;
}

}  // namespace zk::reference
