// The report line's format and the report's care with failed writes.
#include "driver/report.h"

#include <gtest/gtest.h>

#include "expected_output.h"
#include "fakes.h"

namespace zk {
namespace {

// Each byte serves as a one-byte block read at position 0. The formatter's return value is the
// line's length, which bounds the string.
std::string line_for(uint64_t offset, std::vector<uint8_t> bytes) {
  std::vector<const uint8_t*> at;
  // The reference is needed: the address of a loop copy would dangle after its turn.
  for (auto& b : bytes) at.push_back(&b);
  char out[Report::MAX_LINE];
  return std::string(out, format_report_line(out, offset, at.data(), static_cast<unsigned>(bytes.size()), 0));
}

TEST(ReportLine, Format) {
  struct Case {
    uint64_t offset;
    std::vector<uint8_t> bytes;
    const char* line;
  };
  const Case cases[] = {
      {0x12A, {0x10, 0x0F, 0x0E}, "00012A  10(016) 0F(015) 0E(014)\n"},
      {0, {0, 255}, "000000  00(000) FF(255)\n"},
      {0xFFFFFF, {7}, "FFFFFF  07(007)\n"},
      {0x1000000, {100}, "1000000  64(100)\n"},  // six digits are a minimum
      {0xABCDEF012345ull, {1}, "ABCDEF012345  01(001)\n"},
      {UINT64_MAX, {1}, "FFFFFFFFFFFFFFFF  01(001)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(line_for(c.offset, c.bytes), c.line);
  // Holds each byte value against the tests' own formatter, with a different offset each time.
  for (unsigned value = 0; value < 256; ++value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    EXPECT_EQ(line_for(value << 4, {byte}), test::report_line(value << 4, {byte}));
  }
  std::vector<uint8_t> eighteen(18, 0xAB);
  const std::string widest = line_for(UINT64_MAX, eighteen);
  // 16 offset digits, a space, 18 times 8 characters such as " AB(171)" and the newline: 16 + 1 +
  // 144 + 1 = 162.
  EXPECT_EQ(widest.size(), Report::MAX_LINE);
}

TEST(Report, WritesOnlyWholeLinesWhenAWriteFails) {
  std::string screen;
  test::FakeFiles files(screen);
  const int handle = files.open_write("out.txt");
  files.fail_write_call = 2;
  // 5000 is no multiple of the 16-byte line, so the failing write can break off inside a line; the
  // broken part must not stay in the file.
  files.write_fail_keeps = 5000;
  Report report(files, handle, "out.txt", false);
  uint8_t byte = 0x41;
  const uint8_t* at[] = {&byte};
  uint64_t offset = 0;
  while (report.write_line(offset, at, 1, 0)) ++offset;
  EXPECT_TRUE(report.failed());
  EXPECT_FALSE(report.close());
  const auto& data = files.file("out.txt").data;
  const std::string text(data.begin(), data.end());
  ASSERT_EQ(text.size() % 16, 0u);
  ASSERT_GT(text.size(), 64u * 1024 - 200);
  // Every line that made it is whole and in order.
  for (size_t at_line = 0; at_line < text.size(); at_line += 16) {
    // Line n starts at byte n * 16 and was written with offset n: the line at byte 48 begins with
    // 000003.
    EXPECT_EQ(text.substr(at_line, 16), line_for(at_line / 16, {0x41})) << at_line;
  }
}

TEST(Report, StandardOutputIsNeverCutOrClosed) {
  std::string screen;
  test::FakeFiles files(screen);
  Report report(files, STDOUT_HANDLE, "standard output", true);
  uint8_t byte = 3;
  const uint8_t* at[] = {&byte};
  ASSERT_TRUE(report.write_line(5, at, 1, 0));
  EXPECT_EQ(screen, "");  // still buffered
  EXPECT_TRUE(report.close());
  EXPECT_EQ(screen, "000005  03(003)\n");
  // close() flushes the buffer but leaves this handle open.
  EXPECT_TRUE(files.closed.empty());
}

}  // namespace
}  // namespace zk
