// The compare of long texts: a failure names the first line that differs and
// the counts, and stays small however long the texts are.
#include "same_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zk::test {
namespace {

std::string numbered_lines(size_t count) {
  std::string text;
  for (size_t n = 0; n < count; ++n) text += "line " + std::to_string(n) + "\n";
  return text;
}

TEST(SameText, TellsTheFirstDifferingLineAndTheCounts) {
  const std::string expected = numbered_lines(200000);
  std::string actual = expected;
  actual.replace(actual.find("line 1234\n"), 9, "line 12x4");
  actual.erase(actual.find("line 150000\n"));
  const testing::AssertionResult result = SameText("actual", "expected", actual, expected);
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("differ from line 1235 on (column 8)"), std::string::npos) << message;
  EXPECT_NE(message.find("actual: \"line 12x4\""), std::string::npos) << message;
  EXPECT_NE(message.find("expected: \"line 1234\""), std::string::npos) << message;
  EXPECT_NE(message.find("lines: 150000 against 200000"), std::string::npos) << message;
  EXPECT_LT(message.size(), 1000u);
}

TEST(SameText, AShorterTextDiffersWhereItEnds) {
  const testing::AssertionResult result = SameText("a", "b", "one\ntwo\n", "one\ntwo\nthree");
  ASSERT_FALSE(result);
  EXPECT_NE(
      std::string(result.message()).find("line 3 on (column 1)\n  a: (the end of the text)\n  b: \"three\""),
      std::string::npos)
      << result.message();
  EXPECT_TRUE(SameText("a", "b", "same\n", "same\n"));
}

}  // namespace
}  // namespace zk::test
