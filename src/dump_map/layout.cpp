#include "dump_map/layout.h"

#include <algorithm>

namespace zk::map {

uint64_t layout_size(const Layout& layout) {
  uint64_t end = 0;
  for (const Piece& piece : layout.pieces) end = std::max(end, piece.offset + piece.length);
  return end;
}

const Piece* piece_at(const Layout& layout, uint64_t offset) {
  // The last piece that begins at or before the offset is the only one that
  // can hold it.
  const auto after = std::upper_bound(layout.pieces.begin(), layout.pieces.end(), offset,
                                      [](uint64_t at, const Piece& piece) { return at < piece.offset; });
  if (after == layout.pieces.begin()) return nullptr;
  const Piece& piece = *(after - 1);
  return offset - piece.offset < piece.length ? &piece : nullptr;
}

}  // namespace zk::map
