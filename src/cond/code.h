// The compiled form of one expression of the condition language, and the
// numbers that the whole language shares: opcodes, token kinds, relation
// codes and the failure value.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zk {

// The most input files one scan takes; file numbers in a code stay below it.
inline constexpr unsigned MAX_FILES = 18;

// Bytes in one code slot, its OP_END included.
inline constexpr unsigned CODE_SIZE = 200;

// Entries of the evaluator's value stack; no code may need more.
inline constexpr unsigned EVAL_STACK_SIZE = 100;

// The failure or "not found" value of every 16-bit result.
inline constexpr uint16_t BAD = 0x7FFF;

// Opcodes. b is the value on top of the stack, a the one below it; a stands
// left of the operator in the text, b right of it.
enum Opcode : uint8_t {
  OP_END = 1,    // ends the code; the top of the stack is the result
  OP_FILE = 2,   // operand n: push the byte of input file n at the position
  OP_CONST = 3,  // operand v: push v
  OP_ADD = 4,    // pop b, a; push (a + b) mod 256
  OP_SUB = 5,    // pop b, a; push (a - b) mod 256
  OP_MUL = 6,    // pop b, a; push (a * b) mod 256
  OP_SLASH = 7,  // pop b, a; push a / b rounded down, 0 when b is 0
  OP_AND = 8,    // pop b, a; push a & b
  OP_OR = 9,     // pop b, a; push a | b
  OP_XOR = 10,   // pop b, a; push a ^ b
};

// What the code readers need to know of an opcode: its name, how many bytes
// of operand follow it in a code, and how many values it takes off the stack.
// Every opcode but OP_END then leaves one value; OP_END takes the result.
struct OpcodeInfo {
  const char* name;
  uint8_t operand_bytes;
  uint8_t takes;
};

inline constexpr OpcodeInfo OPCODES[] = {
    {"OP_END", 0, 1}, {"OP_FILE", 1, 0},  {"OP_CONST", 1, 0}, {"OP_ADD", 0, 2}, {"OP_SUB", 0, 2},
    {"OP_MUL", 0, 2}, {"OP_SLASH", 0, 2}, {"OP_AND", 0, 2},   {"OP_OR", 0, 2},  {"OP_XOR", 0, 2},
};
static_assert(sizeof OPCODES / sizeof OPCODES[0] == OP_XOR - OP_END + 1, "one entry per opcode");

// The entry of an opcode, or nullptr for a byte that is none: such a byte in
// a code is an instruction without effect.
constexpr const OpcodeInfo* opcode_info(uint8_t byte) {
  return byte >= OP_END && byte <= OP_XOR ? &OPCODES[byte - OP_END] : nullptr;
}

// Token kinds and the values of the two parentheses; they continue the
// opcode numbering and never stand as an opcode in a code.
enum Token : uint16_t {
  TK_END = 11,       // the text is used up
  TK_NUMBER = 12,    // a decimal constant
  TK_FILE = 13,      // a file reference F<n>
  TK_OPERATOR = 14,  // an operator or a parenthesis
  PAR_OPEN = 15,     // value of "("
  PAR_CLOSE = 16,    // value of ")"
};

// Outcomes of a comparison, the sign of left minus right, and REL_NONE for an
// accept entry that matches nothing.
enum Relation : int8_t {
  REL_LESS = -1,
  REL_EQUAL = 0,
  REL_GREATER = 1,
  REL_NONE = 2,
};

// One compiled expression: postfix code ended by the first OP_END that stands
// where an opcode is expected. Bytes behind it carry no meaning.
using cond_code = std::array<uint8_t, CODE_SIZE>;

// Largest number of values the code holds on the stack at once. An operator
// that finds fewer values than it takes (no well-formed code has one) leaves
// the stack empty, and an operand that would lie beyond the slot ends the code.
unsigned stack_depth(const cond_code& code);

// The code as text, for tests and debugging: "OP_FILE 1, OP_FILE 2, OP_SUB, OP_END".
std::string dump(const cond_code& code);

}  // namespace zk
