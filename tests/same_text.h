// Comparing long multi-line texts (reports, terminal output) in tests.
//
// GoogleTest's EXPECT_EQ on two strings with many lines builds a line diff
// whose table grows with the product of the line counts: a failed compare of
// two reports of a million lines each takes gigabytes. This compare walks both
// texts once and tells only the first line that differs and the line counts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace zk::test {

namespace same_text_detail {

inline size_t line_count(std::string_view text) {
  const size_t newlines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  return newlines + (text.empty() || text.back() == '\n' ? 0 : 1);
}

// The line that starts at `at`, without its newline, cut to a length that
// reads well in a failure message.
inline std::string shown_line(std::string_view text, size_t at) {
  if (at >= text.size()) return "(the end of the text)";
  const size_t end = std::min(text.find('\n', at), text.size());
  constexpr size_t MAX_SHOWN = 200;
  std::string line(text.substr(at, std::min(end - at, MAX_SHOWN)));
  if (end - at > MAX_SHOWN) line += "...";
  return "\"" + line + "\"";
}

}  // namespace same_text_detail

// For EXPECT_PRED_FORMAT2(SameText, actual, expected), or through
// EXPECT_SAME_TEXT below.
inline testing::AssertionResult SameText(const char* actual_expr, const char* expected_expr,
                                         std::string_view actual, std::string_view expected) {
  if (actual == expected) return testing::AssertionSuccess();
  const size_t common = static_cast<size_t>(
      std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin());
  const size_t line_start = common == 0 ? 0 : actual.rfind('\n', common - 1) + 1;
  const size_t line_number =
      1 + static_cast<size_t>(std::count(actual.begin(), actual.begin() + line_start, '\n'));
  using namespace same_text_detail;
  return testing::AssertionFailure() << actual_expr << " and " << expected_expr << " differ from line "
                                     << line_number << " on (column " << common - line_start + 1 << ")\n"
                                     << "  " << actual_expr << ": " << shown_line(actual, line_start) << "\n"
                                     << "  " << expected_expr << ": " << shown_line(expected, line_start)
                                     << "\n"
                                     << "  lines: " << line_count(actual) << " against "
                                     << line_count(expected) << "; bytes: " << actual.size() << " against "
                                     << expected.size();
}

}  // namespace zk::test

#define EXPECT_SAME_TEXT(actual, expected) EXPECT_PRED_FORMAT2(::zk::test::SameText, actual, expected)
#define ASSERT_SAME_TEXT(actual, expected) ASSERT_PRED_FORMAT2(::zk::test::SameText, actual, expected)
