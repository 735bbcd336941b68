/*
 * Walks a code byte by byte and joins the pieces with commas, naming opcodes from a table and
 * printing operands as numbers, until OP_END or the end of the array.
 */
#include "cond/dump.h"

namespace zk {

namespace {

const char* opcode_name(uint8_t op) {
  static const char* const names[] = {"OP_END", "OP_FILE",  "OP_CONST", "OP_ADD", "OP_SUB",
                                      "OP_MUL", "OP_SLASH", "OP_AND",   "OP_OR",  "OP_XOR"};
  // Indexed from OP_END, so the names must stand in the order of the opcode values.
  return op >= OP_END && op <= OP_XOR ? names[op - OP_END] : nullptr;
}

}  // namespace

std::string dump(const cond_code& code) {
  std::string text;
  for (unsigned i = 0; i < CODE_SIZE; ++i) {
    const uint8_t op = code[i];
    if (!text.empty()) text += ", ";
    const char* name = opcode_name(op);
    // Appended piece by piece: g++ 12 warns, wrongly, about "literal" + std::string here.
    if (name) {
      text += name;
    } else {
      text += "BYTE ";
      text += std::to_string(op);
    }
    // Takes the operand along with its opcode, so that an operand equal to an opcode's value is
    // not named as one.
    if ((op == OP_FILE || op == OP_CONST) && i + 1 < CODE_SIZE) {
      text += ' ';
      text += std::to_string(code[++i]);
    }
    if (op == OP_END) return text;
  }
  return text + ", (no OP_END)";
}

}  // namespace zk
