// The real binary with a condition file in its folder, its whole output compared.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

#include "e2e_support.h"
#include "same_text.h"

namespace zk::e2e {
namespace {

using Dumps = std::vector<std::vector<uint8_t>>;

void write_series(const Folder& folder, const Dumps& dumps) {
  for (size_t n = 0; n < dumps.size(); ++n) folder.write(series_name(static_cast<int>(n)), dumps[n]);
}

// Eight dumps of pseudo-random bytes, with offsets planted where the sample
// lines of the help screen meet their edge cases.
Dumps eight_dumps() {
  const size_t size = 64;
  Dumps dumps(8, std::vector<uint8_t>(size));
  uint32_t seed = 12345;
  for (auto& dump : dumps) {
    for (auto& byte : dump) {
      seed = seed * 1103515245u + 12345u;
      byte = static_cast<uint8_t>(seed >> 16);
    }
  }
  auto plant = [&](size_t offset, std::array<uint8_t, 8> bytes) {
    for (size_t n = 0; n < 8; ++n) dumps[n][offset] = bytes[n];
  };
  plant(0, {50, 10, 9, 40, 200, 100, 3, 3});     // F1 - F2 = 1; F4 + F5 wraps to 44, above F3
  plant(1, {50, 0, 255, 50, 200, 100, 3, 3});    // 0 - 255 wraps to 1; 50 lies above the wrapped 44
  plant(2, {7, 1, 0, 0, 0, 7, 16, 2});           // F0 equals F5; F1 & F6 is 0: the quotient is 0
  plant(3, {200, 100, 99, 10, 5, 6, 7, 5});      // every sample line holds
  plant(4, {255, 0, 1, 255, 255, 0, 255, 254});  // 255 lies above 0
  plant(5, {0, 255, 254, 0, 0, 0, 16, 3});       // 0 below 255; 2 + 0 falls short of 3
  return dumps;
}

using Bytes = const std::vector<uint8_t>&;

struct Sample {
  std::string line;
  std::function<bool(Bytes f)> holds;
};

const Sample SAMPLES[] = {
    {HELP_SAMPLES[0], [](Bytes f) { return f[0] > f[1]; }},
    {HELP_SAMPLES[1], [](Bytes f) { return static_cast<uint8_t>(f[1] - f[2]) == 1; }},
    {HELP_SAMPLES[2], [](Bytes f) { return f[3] <= static_cast<uint8_t>(f[4] + f[5]); }},
    {HELP_SAMPLES[3], [](Bytes f) { return f[0] != f[5]; }},
    {HELP_SAMPLES[4],
     [](Bytes f) {
       const uint8_t product = static_cast<uint8_t>(f[6] * (f[5] | 3));
       const uint8_t divisor = f[1] & f[6];
       const uint8_t left = static_cast<uint8_t>(2 + (divisor == 0 ? 0 : product / divisor));
       return left >= (f[4] ^ f[7]);
     }},
};

// The report lines of the offsets where holds is true, and how many there are.
std::string expected_report(const Dumps& dumps, const std::function<bool(Bytes)>& holds, size_t& count) {
  std::string report;
  count = 0;
  for (size_t offset = 0; offset < dumps[0].size(); ++offset) {
    std::vector<uint8_t> f;
    for (const auto& dump : dumps) f.push_back(dump[offset]);
    if (!holds(f)) continue;
    report += report_line(offset, f);
    ++count;
  }
  return report;
}

TEST(ConditionFileRun, EachSampleLineOfTheHelpScreen) {
  Folder folder;
  const Dumps dumps = eight_dumps();
  write_series(folder, dumps);
  for (const Sample& sample : SAMPLES) {
    folder.write("zk_comp.ini", sample.line);
    size_t count = 0;
    const std::string report = expected_report(dumps, sample.holds, count);
    // Each line must pick some offsets and leave others, or the run would show nothing.
    EXPECT_GT(count, 0u) << sample.line;
    EXPECT_LT(count, dumps[0].size()) << sample.line;
    expect_run(folder, {series_name(0)}, scan_head(8, 1) + report);
  }
}

TEST(ConditionFileRun, AllSampleLinesTogether) {
  Folder folder;
  const Dumps dumps = eight_dumps();
  write_series(folder, dumps);
  std::string content;
  for (const Sample& sample : SAMPLES) content += sample.line;
  folder.write("zk_comp.ini", content);
  size_t count = 0;
  const auto all_hold = [](Bytes f) {
    return std::all_of(std::begin(SAMPLES), std::end(SAMPLES), [&](const Sample& s) { return s.holds(f); });
  };
  const std::string report = expected_report(dumps, all_hold, count);
  ASSERT_GT(count, 0u);
  expect_run(folder, {series_name(0), "out.txt"}, scan_head(8, 5));
  EXPECT_SAME_TEXT(folder.read("out.txt"), report);
}

TEST(ConditionFileRun, AValueThatFellByOneInEveryDump) {
  Folder folder;
  write_series(folder, {{9, 9, 1, 5, 6, 0x80, 0},
                        {8, 7, 0, 4, 7, 0x7F, 0},
                        {7, 5, 255, 3, 8, 0x7E, 0},
                        {6, 3, 254, 3, 9, 0x7D, 0}});
  folder.write("zk_comp.ini", "F0 - F1 = 1\r\nF1 - F2 = 1\r\nF2 - F3 = 1\r\n");
  expect_run(folder, {series_name(0), "out.txt"}, scan_head(4, 3));
  EXPECT_EQ(folder.read("out.txt"),
            "000000  09(009) 08(008) 07(007) 06(006)\n"
            "000002  01(001) 00(000) FF(255) FE(254)\n"
            "000005  80(128) 7F(127) 7E(126) 7D(125)\n");
}

TEST(ConditionFileRun, NoValidLineReportsEveryOffset) {
  Folder folder;
  write_series(folder, {{1, 2, 3}, {3, 2, 1}});
  folder.write("zk_comp.ini", "F0 >> \nhello\n\tF0 > F1\nF2 > F0\n");
  expect_run(folder, {series_name(0)},
             scan_head(2, 0) + "000000  01(001) 03(003)\n000001  02(002) 02(002)\n000002  03(003) 01(001)\n");
}

TEST(ConditionFileRun, AFolderNamedLikeTheConditionFileEndsTheRun) {
  Folder folder;
  write_series(folder, {{3, 1}, {2, 1}});
  ASSERT_EQ(mkdir(folder.at("zk_comp.ini").c_str(), 0755), 0);
  const std::string out = HEAD + comparing(2) + cant_read("zk_comp.ini");
  expect_run(folder, {series_name(0), "out.txt"}, out);
  ASSERT_TRUE(folder.exists("out.txt"));
  EXPECT_EQ(folder.read("out.txt"), "");
  expect_run(folder, {series_name(0)}, out);
}

}  // namespace
}  // namespace zk::e2e
