// The reference evaluator, the test of all conditions, and the default set.
#include "reference_evaluator.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "code_of.h"
#include "cond/conditions.h"

namespace zk {
namespace {

using reference::eval_code;
using reference::ScanPoint;
using reference::sign_of;
using reference::test_conditions;
using test::code_of;

// A position whose file n holds bytes[n].
struct Position {
  std::array<uint8_t, MAX_FILES> bytes{};
  // The point refers to this object's own bytes, so the Position must outlive it. cur_pos stays 0,
  // which makes each byte a block of length one.
  ScanPoint at() const {
    ScanPoint point;
    for (unsigned n = 0; n < MAX_FILES; ++n) point.buffers[n] = &bytes[n];
    return point;
  }
};

// Without a position, each file reads as 0, which does for codes made of constants alone.
uint16_t value_of(std::initializer_list<uint8_t> bytes, const Position& where = {}) {
  return eval_code(code_of(bytes), where.at());
}

TEST(EvalCode, ArithmeticWrapsModulo256) {
  struct Case {
    uint8_t a, op, b;
    uint16_t expected;
  };
  // Worked cases: 200 * 3 = 600, less 2 * 256, gives 88; 10 - 20 = -10 wraps to 246. A zero
  // divisor gives 0, also for 0 / 0.
  const Case cases[] = {
      {200, OP_ADD, 100, 44},     {10, OP_SUB, 20, 246},      {200, OP_MUL, 3, 88},
      {16, OP_MUL, 16, 0},        {0xF0, OP_AND, 0x3C, 0x30}, {0xF0, OP_OR, 0x0F, 0xFF},
      {0xFF, OP_XOR, 0x0F, 0xF0}, {200, OP_SLASH, 7, 28},     {7, OP_SLASH, 200, 0},
      {9, OP_SLASH, 0, 0},        {0, OP_SLASH, 0, 0},        {255, OP_SLASH, 1, 255},
      {0, OP_SUB, 1, 255},
  };
  for (const Case& c : cases) {
    // a is pushed first, so it is the left operand; the order matters for subtraction and
    // division.
    EXPECT_EQ(value_of({OP_CONST, c.a, OP_CONST, c.b, c.op, OP_END}), c.expected)
        << int(c.a) << " op " << int(c.op) << " " << int(c.b);
  }
}

TEST(EvalCode, ReadsTheFilesBytesAtThePosition) {
  Position where;
  where.bytes[0] = 7, where.bytes[1] = 250, where.bytes[17] = 9;
  EXPECT_EQ(value_of({OP_FILE, 1, OP_FILE, 0, OP_ADD, OP_END}, where), 1);  // 257 wraps
  EXPECT_EQ(value_of({OP_FILE, 17, OP_END}, where), 9);
}

TEST(EvalCode, OperandBytesAreNeverOpcodes) {
  // 1 is also OP_END, yet as an operand it ends nothing.
  EXPECT_EQ(value_of({OP_CONST, 1, OP_CONST, 1, OP_ADD, OP_END}), 2);
  Position where;
  where.bytes[1] = 40;
  // The file number 1 also equals OP_END; reading it as an opcode would lose the sum 40 + 2.
  EXPECT_EQ(value_of({OP_FILE, 1, OP_CONST, 2, OP_ADD, OP_END}, where), 42);
}

TEST(EvalCode, BytesBehindTheEndAndNonOpcodesChangeNothing) {
  // Walking on past OP_END would push 9 and add it, giving 14 instead of 5.
  EXPECT_EQ(value_of({OP_CONST, 5, OP_END, OP_CONST, 9, OP_ADD, OP_END}), 5);
  for (uint8_t junk : {uint8_t{0}, uint8_t{11}, uint8_t{16}, uint8_t{200}, uint8_t{255}}) {
    // The junk stands only where an opcode is expected, never right behind OP_CONST, where it
    // would be taken as the operand. 5 - 3 must still give 2.
    EXPECT_EQ(value_of({OP_CONST, 5, junk, OP_CONST, 3, junk, OP_SUB, junk, OP_END}), 2) << int(junk);
  }
}

TEST(SignOf, GivesTheSign) {
  EXPECT_EQ(sign_of(-255), -1);
  EXPECT_EQ(sign_of(-1), -1);
  EXPECT_EQ(sign_of(0), 0);
  EXPECT_EQ(sign_of(1), 1);
  EXPECT_EQ(sign_of(255), 1);
}

// One condition "F0 ? F1" with the accept pair, tested on the two bytes.
bool holds(int8_t first, int8_t second, uint8_t f0, uint8_t f1) {
  ConditionSet set;
  set.cond_table[0].left = code_of({OP_FILE, 0, OP_END});
  set.cond_table[0].right = code_of({OP_FILE, 1, OP_END});
  // The pair is held against the sign of F0 - F1, so REL_LESS accepts f0 below f1.
  set.cond_table[0].accept = {first, second};
  set.cond_count = 1;
  Position where;
  where.bytes[0] = f0, where.bytes[1] = f1;
  return test_conditions(set, where.at());
}

TEST(TestConditions, EveryAcceptPairMeansItsRelation) {
  struct Case {
    int8_t first, second;
    bool below, equal, above;  // holds for 3 ? 9, 9 ? 9, 9 ? 3
  };
  // The order within a pair does not matter, and a doubled relation means the same as one with
  // REL_NONE. REL_NONE matches no sign, so a pair of two accepts nothing at any position.
  const Case cases[] = {
      {REL_LESS, REL_NONE, true, false, false},       {REL_EQUAL, REL_NONE, false, true, false},
      {REL_GREATER, REL_NONE, false, false, true},    {REL_LESS, REL_EQUAL, true, true, false},
      {REL_EQUAL, REL_LESS, true, true, false},       {REL_GREATER, REL_EQUAL, false, true, true},
      {REL_LESS, REL_GREATER, true, false, true},     {REL_GREATER, REL_LESS, true, false, true},
      {REL_EQUAL, REL_EQUAL, false, true, false},     {REL_LESS, REL_LESS, true, false, false},
      {REL_GREATER, REL_GREATER, false, false, true}, {REL_NONE, REL_NONE, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.first) << "," << int(c.second));
    EXPECT_EQ(holds(c.first, c.second, 3, 9), c.below);
    EXPECT_EQ(holds(c.first, c.second, 9, 9), c.equal);
    EXPECT_EQ(holds(c.first, c.second, 9, 3), c.above);
  }
}

TEST(TestConditions, ComparesUnsignedBytes) {
  // As a signed byte 255 would be -1 and thus below 0.
  EXPECT_TRUE(holds(REL_GREATER, REL_NONE, 255, 0));
  EXPECT_FALSE(holds(REL_GREATER, REL_NONE, 0, 255));
}

TEST(TestConditions, AllMustHoldAndNoneMeansEveryPosition) {
  ConditionSet set;
  Position where;
  EXPECT_TRUE(test_conditions(set, where.at()));  // no condition at all
  // "F1 - F2 = 1" holds for 0 and 255; "F3 <= F4 + F5" fails for 50, 200, 100.
  set.cond_table[0] = {code_of({OP_FILE, 1, OP_FILE, 2, OP_SUB, OP_END}),
                       code_of({OP_CONST, 1, OP_END}),
                       {REL_EQUAL, REL_NONE}};
  // 200 + 100 = 300 wraps to 44, so 50 <= 44 is false; with F3 at 44 the two sides are equal and
  // REL_EQUAL accepts.
  set.cond_table[1] = {code_of({OP_FILE, 3, OP_END}),
                       code_of({OP_FILE, 4, OP_FILE, 5, OP_ADD, OP_END}),
                       {REL_LESS, REL_EQUAL}};
  where.bytes[1] = 0, where.bytes[2] = 255, where.bytes[3] = 50, where.bytes[4] = 200, where.bytes[5] = 100;
  // The second entry is filled in already and would fail, so this passes only because cond_count
  // bounds the walk.
  set.cond_count = 1;
  EXPECT_TRUE(test_conditions(set, where.at()));
  set.cond_count = 2;
  EXPECT_FALSE(test_conditions(set, where.at()));
  where.bytes[3] = 44;
  EXPECT_TRUE(test_conditions(set, where.at()));
}

TEST(DefaultConditions, EachFileAboveTheNext) {
  ConditionSet set;
  set_default_conditions(set, 1);
  EXPECT_EQ(set.cond_count, 0);

  set_default_conditions(set, 3);
  ASSERT_EQ(set.cond_count, 2);
  EXPECT_EQ(set.cond_table[1].left, code_of({OP_FILE, 1, OP_END}));
  EXPECT_EQ(set.cond_table[1].right, code_of({OP_FILE, 2, OP_END}));
  Position where;
  where.bytes[0] = 3, where.bytes[1] = 2, where.bytes[2] = 1;
  EXPECT_TRUE(test_conditions(set, where.at()));
  where.bytes[2] = 2;
  // F1 and F2 are now both 2: equal bytes do not satisfy the relation.
  EXPECT_FALSE(test_conditions(set, where.at()));

  set_default_conditions(set, MAX_FILES);
  EXPECT_EQ(set.cond_count, MAX_FILES - 1);
  // Values fall by one from file to file, the smallest step that still meets each condition.
  for (unsigned n = 0; n < MAX_FILES; ++n) where.bytes[n] = static_cast<uint8_t>(200 - n);
  EXPECT_TRUE(test_conditions(set, where.at()));
}

}  // namespace
}  // namespace zk
