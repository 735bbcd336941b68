// The tokenizer and the expression compiler: texts and the codes they give.
#include "cond/compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cond/code.h"
#include "cond/tokenizer.h"

namespace zk {
namespace {

TokenizerState state_of(const std::string& text) {
  TokenizerState state;
  EXPECT_LT(text.size(), state.line_buf.size()) << "the text does not fit line_buf";
  const size_t length = text.copy(state.line_buf.data(), state.line_buf.size() - 1);
  state.line_buf[length] = '\0';
  return state;
}

// The dump of the code that the text compiles to, or "BAD".
std::string compiled(const std::string& text, uint16_t file_count) {
  TokenizerState state = state_of(text);
  cond_code dest;
  dest.fill(0xEE);  // stale bytes: a code without its OP_END would show them
  const uint16_t result = compile_expr(state, dest, file_count);
  if (result == BAD) return "BAD";
  EXPECT_EQ(result, 0) << text;
  return dump(dest);
}

std::string repeat(const std::string& piece, unsigned times) {
  std::string text;
  for (unsigned i = 0; i < times; ++i) text += piece;
  return text;
}

// "1+1+...+1" with n operands.
std::string chain_of_ones(unsigned n) {
  std::string text = "1";
  text += repeat("+1", n - 1);
  return text;
}

TEST(DecimalValue, ReadsLikeTheCLibrary) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  const Case cases[] = {
      {"42", 42},
      {" \t\n\v\f\r42", 42},
      {"+7", 7},
      {"-7", -7},
      {"- 7", 0},
      {"+-7", 0},
      {"", 0},
      {"x1", 0},
      {"12a3", 12},
      {"007", 7},
      {"4294967295", -1},
      {"4294967296", 0},
      {"4294967297", 1},
      {"2147483648", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"99999999999", 1215752191},
  };
  for (const Case& c : cases) EXPECT_EQ(decimal_value(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(decimal_value(std::string_view("123", 2)), 12);  // stops at the end of the text
}

TEST(NextToken, KindsValuesAndCursor) {
  struct Case {
    const char* text;
    uint16_t kind;
    uint16_t value;     // 999: the variable is left as it was
    uint16_t scan_pos;  // afterwards
  };
  const Case cases[] = {
      {"+", TK_OPERATOR, OP_ADD, 1},
      {"  -", TK_OPERATOR, OP_SUB, 3},
      {"*", TK_OPERATOR, OP_MUL, 1},
      {"/", TK_OPERATOR, OP_SLASH, 1},
      {"&", TK_OPERATOR, OP_AND, 1},
      {"|", TK_OPERATOR, OP_OR, 1},
      {"^", TK_OPERATOR, OP_XOR, 1},
      {"(", TK_OPERATOR, PAR_OPEN, 1},
      {")", TK_OPERATOR, PAR_CLOSE, 1},
      {"F12+", TK_FILE, 12, 3},
      {" f7", TK_FILE, 7, 3},
      {"F", TK_FILE, 0, 1},
      {"F)", TK_FILE, 0, 1},
      {"F+1", TK_FILE, 1, 1},
      {"F 2", TK_FILE, 2, 1},
      {"F-1", TK_FILE, 65535, 1},
      {"F65537", TK_FILE, 1, 6},
      {"F + 1", TK_FILE, 0, 1},
      {"123x", TK_NUMBER, 123, 3},
      {"70000", TK_NUMBER, 4464, 5},
      {"0x10", TK_NUMBER, 0, 1},
      {"", TK_END, 999, 0},
      {"   ", TK_END, 999, 3},
      {"\t1", BAD, 999, 0},
      {"  <", BAD, 999, 2},
      {"=", BAD, 999, 0},
      {"x", BAD, 999, 0},
      {".5", BAD, 999, 0},
      {"\r", BAD, 999, 0},
  };
  for (const Case& c : cases) {
    TokenizerState state = state_of(c.text);
    uint16_t value = 999;
    EXPECT_EQ(next_token(state, value), c.kind) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(state.scan_pos, c.scan_pos) << '"' << c.text << '"';
  }
}

TEST(NextToken, ReadsTheTextAfterAFileLetterTwice) {
  TokenizerState state = state_of("F+1");
  uint16_t value = 0;
  std::vector<std::pair<uint16_t, uint16_t>> tokens;
  for (uint16_t kind; (kind = next_token(state, value)) != TK_END;) tokens.emplace_back(kind, value);
  const std::vector<std::pair<uint16_t, uint16_t>> expected = {
      {TK_FILE, 1}, {TK_OPERATOR, OP_ADD}, {TK_NUMBER, 1}};
  EXPECT_EQ(tokens, expected);
  EXPECT_EQ(next_token(state, value), TK_END);  // and again: the cursor stays on the terminator
  EXPECT_EQ(state.scan_pos, 3);
}

TEST(CompileExpr, TextsAndTheirCodes) {
  struct Case {
    std::string text;
    uint16_t file_count;
    const char* expected;
  };
  const Case cases[] = {
      // Operands.
      {"5", 1, "OP_CONST 5, OP_END"},
      {"F0", 1, "OP_FILE 0, OP_END"},
      {"f3", 4, "OP_FILE 3, OP_END"},
      {"F17", 18, "OP_FILE 17, OP_END"},
      {"F18", 18, "BAD"},
      {"F3", 3, "BAD"},
      {"F2", 3, "OP_FILE 2, OP_END"},
      {"F65536", 3, "OP_FILE 0, OP_END"},
      {"F65537", 3, "OP_FILE 1, OP_END"},
      // Constants wrap to 16 bits as tokens and to 8 bits in the code.
      {"256", 1, "OP_CONST 0, OP_END"},
      {"300", 1, "OP_CONST 44, OP_END"},
      {"65536", 1, "OP_CONST 0, OP_END"},
      {"65537", 1, "OP_CONST 1, OP_END"},
      {"99999999999", 1, "OP_CONST 255, OP_END"},
      // What follows a file letter is read as its number, but passed over only as far as its digits.
      {"(F)", 2, "OP_FILE 0, OP_END"},
      {"F", 2, "OP_FILE 0, OP_END"},
      {"F + 1", 2, "OP_FILE 0, OP_CONST 1, OP_ADD, OP_END"},
      {"F+1", 2, "OP_FILE 1, OP_CONST 1, OP_ADD, OP_END"},
      {"F+1", 1, "BAD"},
      {"F-1", 18, "BAD"},
      {"F 2", 3, "BAD"},
      {"F 1", 3, "BAD"},
      // Left to right, no precedence; only parentheses group.
      {"F1 + F2 * 2", 3, "OP_FILE 1, OP_FILE 2, OP_ADD, OP_CONST 2, OP_MUL, OP_END"},
      {"2 + 3 * 4", 1, "OP_CONST 2, OP_CONST 3, OP_ADD, OP_CONST 4, OP_MUL, OP_END"},
      {"F0 + (F1 + F2) * F3", 4,
       "OP_FILE 0, OP_FILE 1, OP_FILE 2, OP_ADD, OP_ADD, OP_FILE 3, OP_MUL, OP_END"},
      {"F0+F1-F2*F3/F4&F5|F6^F7", 8,
       "OP_FILE 0, OP_FILE 1, OP_ADD, OP_FILE 2, OP_SUB, OP_FILE 3, OP_MUL, OP_FILE 4, OP_SLASH, "
       "OP_FILE 5, OP_AND, OP_FILE 6, OP_OR, OP_FILE 7, OP_XOR, OP_END"},
      {"((F0))", 1, "OP_FILE 0, OP_END"},
      {"((F0)", 1, "BAD"},
      {"F0)", 1, "BAD"},
      {")", 1, "BAD"},
      // One operator stack for every level: an operator left open in a group waits for the next operand.
      {"(F0 +) F1", 2, "OP_FILE 0, OP_FILE 1, OP_ADD, OP_END"},
      {"F0 (+ F1)", 2, "OP_FILE 0, OP_FILE 1, OP_ADD, OP_END"},
      {"F0 + + F1 F1", 2, "OP_FILE 0, OP_FILE 1, OP_ADD, OP_FILE 1, OP_ADD, OP_END"},
      {"(F0 +)", 1, "BAD"},
      // Blanks between tokens are ignored; nothing else is.
      {"  F0   +F1  ", 2, "OP_FILE 0, OP_FILE 1, OP_ADD, OP_END"},
      {"F0\t+ F1", 2, "BAD"},
      {"1 2", 1, "BAD"},
      {"0x10", 1, "BAD"},
      {"1.5", 1, "BAD"},
      {"G0", 1, "BAD"},
      {"F0 < F1", 2, "BAD"},
      {"=", 1, "BAD"},
      // "-" always takes two operands.
      {"-1", 1, "BAD"},
      {"0 - 1", 1, "OP_CONST 0, OP_CONST 1, OP_SUB, OP_END"},
      // Operands without an operator, operators without operands, nothing at all.
      {"", 1, "BAD"},
      {"    ", 1, "BAD"},
      {"F0 F1", 2, "BAD"},
      {"F0 (F1)", 2, "BAD"},
      {"(F0)(F1)", 2, "BAD"},
      {"F0 F1 +", 2, "BAD"},
      {"F0 +", 1, "BAD"},
      {"+", 1, "BAD"},
      {"F0 + + F1", 2, "BAD"},
      // A group without an operand would leave the evaluator without a value.
      {"()", 1, "BAD"},
      {"(())", 1, "BAD"},
      {"F0 + ()", 1, "BAD"},
      {"() + F0", 1, "BAD"},
      {"(+) F0", 1, "BAD"},
      {"F0 + (()) + F0", 1, "BAD"},
  };
  for (const Case& c : cases) EXPECT_EQ(compiled(c.text, c.file_count), c.expected) << '"' << c.text << '"';
}

TEST(CompileExpr, TheHelpScreensLastLine) {
  TokenizerState state = state_of("   2 + (F6 * (F5 | 3) / (F1 & F6)) ");
  cond_code left{};
  ASSERT_EQ(compile_expr(state, left, 8), 0);
  const std::vector<uint8_t> left_bytes(left.begin(), left.begin() + 18);
  EXPECT_EQ(left_bytes, (std::vector<uint8_t>{3, 2, 2, 6, 2, 5, 3, 3, 9, 6, 2, 1, 2, 6, 8, 7, 4, 1}));

  state = state_of(" F4 ^ F7 ");
  cond_code right{};
  ASSERT_EQ(compile_expr(state, right, 8), 0);
  const std::vector<uint8_t> right_bytes(right.begin(), right.begin() + 6);
  EXPECT_EQ(right_bytes, (std::vector<uint8_t>{2, 4, 2, 7, 10, 1}));

  EXPECT_EQ(compiled("   2 + (F6 * (F5 | 3) / (F1 & F6)) ", 6), "BAD");  // names F6
}

TEST(CompileExpr, ParenthesesNestOneHundredDeep) {
  EXPECT_EQ(compiled(repeat("(", 100) + "F0" + repeat(")", 100), 1), "OP_FILE 0, OP_END");
  EXPECT_EQ(compiled(repeat("(", 101) + "F0" + repeat(")", 101), 1), "BAD");
  EXPECT_EQ(compiled(repeat("(", 250), 1), "BAD");
}

TEST(CompileExpr, OperatorsBeyondTheStackAreRefused) {
  // No valid code holds 100 operators, so the text fails either way; a
  // sanitizer build shows that nothing is written beyond op_stack on the way.
  EXPECT_EQ(compiled("F0" + repeat("+", 101) + "1", 1), "BAD");
  EXPECT_EQ(compiled("F0" + repeat("+", 250) + "1", 1), "BAD");
}

TEST(CompileExpr, ACodeMustFitItsSlot) {
  // n operands and n - 1 operators need 3n bytes with the OP_END.
  std::string expected = "OP_CONST 1";
  for (int i = 1; i < 66; ++i) expected += ", OP_CONST 1, OP_ADD";
  EXPECT_EQ(compiled(chain_of_ones(66), 1), expected + ", OP_END");  // 198 bytes

  // 67 operands would need 201 bytes; the condition's next code must stay untouched.
  struct {
    cond_code code;
    cond_code next;
  } slots;
  slots.code.fill(0xEE);
  slots.next.fill(0xAB);
  TokenizerState state = state_of(chain_of_ones(67));
  EXPECT_EQ(compile_expr(state, slots.code, 1), BAD);
  for (uint8_t byte : slots.next) ASSERT_EQ(byte, 0xAB);
}

TEST(CompileExpr, ReadsFromScanPos) {
  TokenizerState state = state_of("F1 > F0 - 1");
  state.scan_pos = 4;  // past the relation
  cond_code dest{};
  ASSERT_EQ(compile_expr(state, dest, 2), 0);
  EXPECT_EQ(dump(dest), "OP_FILE 0, OP_CONST 1, OP_SUB, OP_END");
}

}  // namespace
}  // namespace zk
