// Fuzz target: arbitrary bytes as a zk_snap map. A map the reader accepts
// must be laid out as the format promises, read back the same after it is
// written again, and give a layout that a next dump can follow: the planner
// keeps every earlier piece at its offset whatever regions the process has.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dump_map/layout.h"
#include "dump_map/map_text.h"
#include "zk_snap/plan.h"

namespace {

using namespace zk;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Pieces follow each other from offset 0 without gaps, none is empty.
void check_contiguous(const map::Layout& layout) {
  uint64_t end = 0;
  for (const map::Piece& piece : layout.pieces) {
    if (piece.offset != end || piece.length == 0) fail("pieces do not follow each other");
    end += piece.length;
    if (map::piece_at(layout, piece.offset) != &piece) fail("piece_at misses a piece's first byte");
    if (map::piece_at(layout, end - 1) != &piece) fail("piece_at misses a piece's last byte");
  }
  if (map::piece_at(layout, end) != nullptr) fail("piece_at finds a byte past the end");
}

// The address the layout gives the offset, or 0 when it gives none.
uint64_t address_at(const map::Layout& layout, uint64_t offset) {
  const map::Piece* piece = map::piece_at(layout, offset);
  return piece ? piece->address + (offset - piece->offset) : 0;
}

// Regions for the next dump: some of the map's own pieces, chosen by bits
// of the input, in address order.
std::vector<snap::Region> some_regions(const map::Layout& layout, uint64_t bits) {
  std::vector<snap::Region> regions;
  for (size_t i = 0; i < layout.pieces.size(); ++i) {
    if ((bits >> (i % 64)) & 1) regions.push_back(layout.pieces[i]);
  }
  std::sort(regions.begin(), regions.end(),
            [](const snap::Region& a, const snap::Region& b) { return a.address < b.address; });
  return regions;
}

void check_following(const map::Layout& earlier, uint64_t bits) {
  map::Layout next = snap::plan_layout(&earlier, some_regions(earlier, bits));
  next.pid = earlier.pid, next.comm = earlier.comm;
  check_contiguous(next);
  if (map::layout_size(next) != map::layout_size(earlier)) fail("the next layout grew from its own regions");
  for (const map::Piece& piece : earlier.pieces) {
    if (address_at(next, piece.offset) != piece.address ||
        address_at(next, piece.offset + piece.length - 1) != piece.address + piece.length - 1) {
      fail("an earlier piece moved");
    }
  }
  map::Layout again;
  std::string error;
  if (!map::parse_map(map::format_map(next), again, error))
    fail(("a planned map is refused: " + error).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  map::Layout layout;
  std::string error;
  if (!map::parse_map(text, layout, error)) {
    if (error.rfind("line ", 0) != 0) fail("a refusal that names no line");
    return 0;
  }
  check_contiguous(layout);
  map::Layout again;
  if (!map::parse_map(map::format_map(layout), again, error) || !(again == layout))
    fail("map does not read back");
  uint64_t bits = 0;
  for (size_t i = 0; i < size; ++i) bits = bits * 31 + data[i];
  check_following(layout, bits);
  return 0;
}
