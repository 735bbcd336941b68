// The map format, the planner that keeps offsets along a series, and the
// report lines zk_addr recognises.
#include <gtest/gtest.h>

#include "dump_map/map_text.h"
#include "zk_addr/annotate.h"
#include "zk_snap/plan.h"
#include "zk_snap/regions.h"

namespace zk {
namespace {

const std::string HEADER = "zk_snap map 1 pid 42 comm game\n";

TEST(MapText, WritesAndReadsBackEveryField) {
  // Each offset is the sum of the lengths before it: 0x1000 + 0x21000 gives 0x22000. The pieces
  // also cover a command and a path with blanks in them, both states, and an empty name.
  map::Layout layout{42,
                     "a game",
                     {{0, 0x1000, 0x556b63b1c000, "rw-p", false, "/usr/games/the game"},
                      {0x1000, 0x21000, 0x556b64a2e000, "rw-p", true, "[heap]"},
                      {0x22000, 3, 0x7f0000000000, "r-xs", false, ""}}};
  const std::string text = map::format_map(layout);
  // Offsets and lengths are padded to 12 digits and addresses to 16. A piece without a name ends
  // right after its state, with no trailing blank.
  EXPECT_EQ(text,
            "zk_snap map 1 pid 42 comm a game\n"
            "000000000000 000000001000 0000556b63b1c000 rw-p data /usr/games/the game\n"
            "000000001000 000000021000 0000556b64a2e000 rw-p zero [heap]\n"
            "000000022000 000000000003 00007f0000000000 r-xs data\n");
  map::Layout again;
  std::string error;
  ASSERT_TRUE(map::parse_map(text, again, error)) << error;
  EXPECT_EQ(again, layout);
}

TEST(MapText, RefusesEveryMalformedFieldNamingTheLine) {
  // Each text breaks one rule, and the message must give the line where it breaks. Unpadded
  // numbers are accepted, so the short ones here are not the error. Both ends are checked against
  // 2^64: fffffffffffffff8 + 0x10 overflows as an address, ffffffffffffffff + 2 as an offset. The
  // NUL case passes its length, sizeof less the terminator, because a string built from the bare
  // literal would stop at the NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "line 1: the map is empty"},
      {"zk_snap map 2 pid 42 comm x\n",
       "line 1: it does not begin with \"zk_snap map 1\": not a map of zk_snap"},
      {"zk_snap map 1 pid x comm x\n", "line 1: the pid is not a decimal number"},
      {"zk_snap map 1 pid 0 comm x\n", "line 1: the pid is 0"},
      {"zk_snap map 1 pid 42 x\n", "line 1: it does not begin with \"comm\" after the pid"},
      {HEADER + "0 10 1000 rw-p data", "line 2: the line has no end: the map is cut short"},
      {HEADER + "0 10 1000 rw-p data\n0 10 2000 rw-p data\n",
       "line 3: the offset does not follow the piece before"},
      {HEADER + "10 10 1000 rw-p data\n", "line 2: the offset does not follow the piece before"},
      {HEADER + "0 0 1000 rw-p data\n", "line 2: the length is 0"},
      {HEADER + "0 1g 1000 rw-p data\n", "line 2: the length is not hexadecimal"},
      {HEADER + "0 10 11112222333344445 rw-p data\n", "line 2: the address is not 1 to 16 hex digits"},
      {HEADER + " 10 1000 rw-p data\n", "line 2: the offset is not 1 to 16 hex digits"},
      {HEADER + "0 10 1000 rwxq data\n", "line 2: the permissions are not four letters like rw-p"},
      {HEADER + "0 10 1000 rw-p gone\n", "line 2: the state is neither data nor zero"},
      {HEADER + "0 10 fffffffffffffff8 rw-p data\n", "line 2: the address range runs past 2^64"},
      {HEADER + "0 ffffffffffffffff 0 rw-p data\nffffffffffffffff 2 1000 rw-p data\n",
       "line 3: the piece runs past 2^64"},
      {HEADER + "0 10 1000 rw-p data\n10 10 1008 rw-p data\n",
       "line 3: the piece covers addresses of another piece"},
      {HEADER + std::string("0 10 1000 rw-p data a\0b\n", sizeof "0 10 1000 rw-p data a\0b\n" - 1),
       "line 2: the line holds a NUL byte"},
  };
  for (const auto& [text, message] : cases) {
    map::Layout layout;
    std::string error;
    EXPECT_FALSE(map::parse_map(text, layout, error)) << text;
    EXPECT_EQ(error, message) << text;
  }
}

// The offset stays 0 and the zero flag false: a region is only a range of addresses, and
// plan_layout gives it its place.
snap::Region region(uint64_t address, uint64_t length, const std::string& name) {
  return {0, length, address, "rw-p", false, name};
}

map::Piece piece(uint64_t offset, uint64_t length, uint64_t address, bool zero, const std::string& name) {
  return {offset, length, address, "rw-p", zero, name};
}

TEST(PlanLayout, FirstDumpPlacesTheRegionsInAddressOrder) {
  // The null pointer means there is no earlier map, so offsets start at 0 and the second region
  // follows at 0x100.
  const map::Layout layout =
      snap::plan_layout(nullptr, {region(0x1000, 0x100, "a"), region(0x5000, 0x20, "b")});
  EXPECT_EQ(layout.pieces, (std::vector<map::Piece>{piece(0, 0x100, 0x1000, false, "a"),
                                                    piece(0x100, 0x20, 0x5000, false, "b")}));
}

TEST(PlanLayout, EarlierPiecesKeepTheirOffsetsWhatGrewGoesAfterTheEnd) {
  // The earlier map ends at 0x300 + 0x10 = 0x310, which is where anything new has to start.
  const map::Layout earlier{
      1,
      "x",
      {piece(0, 0x100, 0x1000, false, "data"), piece(0x100, 0x200, 0x8000, false, "[heap]"),
       piece(0x300, 0x10, 0x20000, false, "")}};
  // The heap grew by 0x80 and shrank at its start by 0x40, the anonymous
  // mapping is gone, a new one came before all others.
  const map::Layout next = snap::plan_layout(
      &earlier, {region(0x500, 0x30, "new"), region(0x1000, 0x100, "data"), region(0x8040, 0x240, "[heap]")});
  // The heap was 0x8000 to 0x8200 and is now 0x8040 to 0x8280. Its lost first 0x40 bytes stay as a
  // zero piece, the shared 0x1c0 bytes keep offset 0x140, and the 0x80 new bytes go to the end.
  // The vanished mapping also stays as zeros, since dropping it would shift later offsets.
  // Appended pieces follow in address order: 0x500 at 0x310, then 0x8200 at 0x340.
  EXPECT_EQ(next.pieces, (std::vector<map::Piece>{
                             piece(0, 0x100, 0x1000, false, "data"),
                             piece(0x100, 0x40, 0x8000, true, "[heap]"),
                             piece(0x140, 0x1c0, 0x8040, false, "[heap]"),
                             piece(0x300, 0x10, 0x20000, true, ""),
                             piece(0x310, 0x30, 0x500, false, "new"),
                             piece(0x340, 0x80, 0x8200, false, "[heap]"),
                         }));
}

TEST(PlanLayout, UnreadBytesAreMarkedZeroInPlace) {
  map::Layout layout{1, "x", {piece(0, 0x3000, 0x1000, false, "a"), piece(0x3000, 0x10, 0x9000, false, "b")}};
  // Marks 0x1000 bytes from 0x1000 into the first piece, so it splits in three. Offsets and
  // addresses advance together, and the second piece keeps offset 0x3000.
  snap::mark_zero(layout, 0, 0x1000, 0x1000);
  EXPECT_EQ(layout.pieces,
            (std::vector<map::Piece>{
                piece(0, 0x1000, 0x1000, false, "a"), piece(0x1000, 0x1000, 0x2000, true, "a"),
                piece(0x2000, 0x1000, 0x3000, false, "a"), piece(0x3000, 0x10, 0x9000, false, "b")}));
}

TEST(Regions, OnlyPrivateWritableMappingsWithTheirNames) {
  const std::string maps =
      "55d0c0a00000-55d0c0a02000 r--p 00000000 fe:01 123  /usr/bin/game\n"
      "55d0c0a02000-55d0c0a03000 rw-p 00002000 fe:01 123  /usr/bin/game\n"
      "55d0c1000000-55d0c1021000 rw-p 00000000 00:00 0    [heap]\n"
      "7f0000000000-7f0000001000 rw-s 00000000 00:05 77   /dev/shm/x\n"
      "7f0000001000-7f0000002000 ---p 00000000 00:00 0 \n"
      "7f0000002000-7f0000003000 rw-p 00000000 00:00 0 \n"
      "7f0000003000-7f0000004000 rw-p 00000000 fe:01 9    /tmp/a b (deleted)\n";
  // Read-only, shared and inaccessible mappings drop out. Lengths are end minus start, and a name
  // runs to the end of its line, blanks and "(deleted)" included.
  EXPECT_EQ(snap::private_writable_regions(maps),
            (std::vector<snap::Region>{
                region(0x55d0c0a02000, 0x1000, "/usr/bin/game"), region(0x55d0c1000000, 0x21000, "[heap]"),
                region(0x7f0000002000, 0x1000, ""), region(0x7f0000003000, 0x1000, "/tmp/a b (deleted)")}));
}

TEST(ReportLines, OnlyZkCompReportLinesCount) {
  // An expected value of -2 marks a line that must be refused. The -1 is a real offset: cast to
  // unsigned it is FFFFFFFFFFFFFFFF, the largest that sixteen digits can hold.
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"00012A  10(016) 0F(015) 0E(014)", 0x12A},
      {"1000000  FF(255)", 0x1000000},
      {"FFFFFFFFFFFFFFFF  00(000)", -1},
      {"00012A  10(016)  0F(015)", -2},  // two blanks between pieces
      {"00012a  10(016)", -2},           // lower-case offset
      {"0012A  10(016)", -2},            // five digits
      {"00012A  10(017)", -2},           // decimal does not match
      {"00012A ", -2},
      {"00012A  10(016) ", -2},
      {" Comparing 2 files. ", -2},
      {"10000000000000000  00(000)", -2},  // seventeen digits
  };
  for (const auto& [line, expected] : cases) {
    uint64_t offset = 0;
    const bool is_report = addr::report_offset(line, offset);
    EXPECT_EQ(is_report, expected != -2) << line;
    // The offset is compared only for accepted lines, since a refused line has none to expect.
    if (is_report) {
      EXPECT_EQ(offset, static_cast<uint64_t>(expected)) << line;
    }
  }
}

}  // namespace
}  // namespace zk
