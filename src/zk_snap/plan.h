// Where each region goes in the dump. Without an earlier layout the regions
// follow each other in address order. With one, every piece of the earlier
// layout keeps its offset and length, so an offset means the same address
// all along a series: what the process still has there is read into it, the
// rest stays zero and is marked so. Bytes no earlier piece covers (a heap
// that grew, a new mapping) go after the end of the earlier layout, in
// address order.
#pragma once

#include "dump_map/layout.h"
#include "zk_snap/regions.h"

namespace zk::snap {

// regions: in address order, not overlapping. earlier may be null.
map::Layout plan_layout(const map::Layout* earlier, const std::vector<Region>& regions);

// Marks the bytes [from, from + length) of the layout's piece `index` as
// zero (they could not be read), splitting the piece where needed.
void mark_zero(map::Layout& layout, size_t index, uint64_t from, uint64_t length);

}  // namespace zk::snap
