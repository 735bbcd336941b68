// Puts the address and the region in front of zk_comp report lines:
//
//   0x556b63b1c2d8 game+0x2d8  007900  03(003) 02(002)
//
// the address in hex, a blank, the region (the mapping's file name without
// its folder, [heap], [stack], or "anon", then "+0x" and the distance from
// the region's start), two blanks, and the report line as it was. A region
// is a run of pieces with one name whose addresses follow each other. Bytes
// the process no longer had get "(zero)" after the region; an offset outside
// every piece gets "- -".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dump_map/layout.h"

namespace zk::addr {

// A layout ready for look-ups.
struct AddressBook {
  map::Layout layout;                  // pieces in file-offset order
  std::vector<uint64_t> region_start;  // for each piece, where its region begins
};

AddressBook make_address_book(map::Layout layout);

// The offset of a report line: six to sixteen upper-case hex digits, then
// one or more " XX(ddd)" pieces. False for any other line.
bool report_offset(std::string_view line, uint64_t& offset);

// The line with its address and region in front, or the line unchanged when
// it is not a report line. The line comes without its newline.
std::string annotate(const AddressBook& book, std::string_view line);

}  // namespace zk::addr
