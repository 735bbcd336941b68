// The map file zk_snap writes next to a dump, DUMP.map: a text file, a first
// line naming the process, then one line per placed piece:
//
//   zk_snap map 1 pid 1234 comm game
//   000000000000 000000021000 0000556b63b1c000 rw-p data /usr/games/game
//   000000021000 000000084000 0000556b64a2e000 rw-p data [heap]
//
// offset, length and address in hexadecimal (1 to 16 digits), the
// permissions, "data" or "zero" (the region no longer had those bytes, the
// dump holds zeros there), and the mapping's name after one blank (path,
// [heap], [stack], or nothing for an anonymous mapping). The pieces follow
// each other in the file without gaps from offset 0, and no two of them
// cover the same address.
#pragma once

#include <string>

#include "dump_map/layout.h"

namespace zk::map {

// The first word of every map, which tells it from a core file.
inline constexpr char MAP_MAGIC[] = "zk_snap map 1 ";

// The map's text for the layout.
std::string format_map(const Layout& layout);

// Reads a map's text into layout. On a malformed map returns false and says
// why in error, naming the line ("line 3: the length is not hexadecimal").
bool parse_map(const std::string& text, Layout& layout, std::string& error);

}  // namespace zk::map
