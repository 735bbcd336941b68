/*
 * Walks a code by the opcode table, either tracking just the height of its value stack or spelling
 * it out as text.
 */
#include "cond/code.h"

namespace zk {

unsigned stack_depth(const cond_code& code) {
  unsigned depth = 0, deepest = 0;
  for (unsigned i = 0; i < CODE_SIZE && code[i] != OP_END; ++i) {
    const OpcodeInfo* info = opcode_info(code[i]);
    if (info == nullptr) continue;
    if (i + info->operand_bytes >= CODE_SIZE) break;
    i += info->operand_bytes;
    // OP_FILE 1, OP_FILE 2, OP_SUB gives depths 1, 2, then 2 - 2 + 1 = 1, so deepest is 2.
    depth = depth < info->takes ? 0 : depth - info->takes + 1;
    if (depth > deepest) deepest = depth;
  }
  return deepest;
}

std::string dump(const cond_code& code) {
  std::string text;
  for (unsigned i = 0; i < CODE_SIZE; ++i) {
    const uint8_t op = code[i];
    if (!text.empty()) text += ", ";
    const OpcodeInfo* info = opcode_info(op);
    // Appended piece by piece: g++ 12 warns, wrongly, about "literal" + std::string here.
    if (info == nullptr) {
      text += "BYTE ";
      text += std::to_string(op);
      continue;
    }
    text += info->name;
    // Consuming operands here keeps an operand of 1 from being read as OP_END.
    for (unsigned k = 0; k < info->operand_bytes && i + 1 < CODE_SIZE; ++k) {
      text += ' ';
      text += std::to_string(code[++i]);
    }
    if (op == OP_END) return text;
  }
  return text + ", (no OP_END)";
}

}  // namespace zk
