// The readers of a code that the opcode table drives: the stack depth and the
// dump.
#include "cond/code.h"

#include <gtest/gtest.h>

#include "code_of.h"

namespace zk {
namespace {

using test::code_of;

TEST(OpcodeTable, DescribesEachOpcodeAndNoOtherByte) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const OpcodeInfo* info = opcode_info(static_cast<uint8_t>(byte));
    EXPECT_EQ(info != nullptr, byte >= OP_END && byte <= OP_XOR) << byte;
  }
  EXPECT_STREQ(opcode_info(OP_SLASH)->name, "OP_SLASH");
  EXPECT_EQ(opcode_info(OP_FILE)->operand_bytes, 1);
  EXPECT_EQ(opcode_info(OP_CONST)->takes, 0);
  EXPECT_EQ(opcode_info(OP_XOR)->takes, 2);
}

TEST(StackDepth, CountsTheDeepestPoint) {
  struct Case {
    cond_code code;
    unsigned depth;
  };
  // A byte without effect, 99 pushes of 0, and a push in the last byte.
  cond_code operand_beyond_the_slot{};
  for (unsigned i = 1; i + 1 < CODE_SIZE; i += 2) operand_beyond_the_slot[i] = OP_CONST;
  operand_beyond_the_slot[CODE_SIZE - 1] = OP_FILE;
  const Case cases[] = {
      {code_of({OP_END}), 0},
      {code_of({OP_FILE, 0, OP_END}), 1},
      {code_of({OP_CONST, 1, OP_CONST, 2, OP_ADD, OP_CONST, 3, OP_MUL, OP_END}), 2},
      {code_of({OP_CONST, 1, OP_CONST, 2, OP_CONST, 3, OP_ADD, OP_ADD, OP_END}), 3},
      // An operand byte is never read as an opcode, nor OP_END as one.
      {code_of({OP_CONST, OP_END, OP_CONST, OP_FILE, OP_ADD, OP_END}), 2},
      // Bytes that are no opcode change nothing; nor does what follows OP_END.
      {code_of({0, OP_CONST, 1, 200, OP_CONST, 2, 16, OP_ADD, OP_END, OP_CONST, 1, OP_CONST, 1}), 2},
      // An operator short of values empties the stack.
      {code_of({OP_CONST, 1, OP_ADD, OP_CONST, 2, OP_END}), 1},
      {code_of({OP_SUB, OP_CONST, 1, OP_CONST, 2, OP_END}), 2},
      // A slot without OP_END: the last push has no room for its operand.
      {operand_beyond_the_slot, (CODE_SIZE - 2) / 2},
  };
  for (const Case& c : cases) EXPECT_EQ(stack_depth(c.code), c.depth) << dump(c.code);
}

TEST(Dump, NamesOpcodesOperandsAndOtherBytes) {
  EXPECT_EQ(dump(code_of({OP_FILE, 1, OP_CONST, 1, OP_SUB, 200, OP_END, OP_ADD})),
            "OP_FILE 1, OP_CONST 1, OP_SUB, BYTE 200, OP_END");
  cond_code no_end;
  no_end.fill(OP_MUL);
  no_end[CODE_SIZE - 1] = OP_CONST;
  std::string expected;
  for (unsigned i = 0; i + 1 < CODE_SIZE; ++i) expected += "OP_MUL, ";
  EXPECT_EQ(dump(no_end), expected + "OP_CONST, (no OP_END)");
}

}  // namespace
}  // namespace zk
