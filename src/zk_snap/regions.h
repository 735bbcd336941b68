// The regions a dump holds: every private writable mapping of the process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "dump_map/layout.h"

namespace zk::snap {

// A mapping of /proc/PID/maps; the piece's offset is not used.
using Region = map::Piece;

// Reads the text of /proc/PID/maps into the private writable mappings, in
// address order.
std::vector<Region> private_writable_regions(const std::string& maps_text);

}  // namespace zk::snap
