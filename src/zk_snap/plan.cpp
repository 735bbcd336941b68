/*
 * Builds the list of pieces that tells which memory goes to which offset of the dump. Pieces of an
 * earlier layout are laid out again first, cut into parts to read and parts that stay zero, and
 * memory they do not cover is then appended behind the highest offset they use. Both passes walk
 * the regions in ascending address order and go wrong if these are unsorted or overlap. After the
 * copy, mark_zero corrects the plan for bytes that could not be read.
 */
#include "zk_snap/plan.h"

#include <algorithm>

namespace zk::snap {

namespace {

struct Span {
  uint64_t start = 0;
  uint64_t end = 0;
};

// Perms and name come from `like`: the live region for bytes to read, the earlier piece for gaps.
// Empty parts are dropped here, so callers need not test for them.
void place(map::Layout& layout, uint64_t offset, uint64_t address, uint64_t length, const Region& like,
           bool zero) {
  if (length == 0) return;
  layout.pieces.push_back({offset, length, address, like.perms, zero, like.name});
}

// The earlier piece again at its offset: the parts the regions cover are
// read, the gaps between them stay zero.
void follow_piece(map::Layout& layout, const map::Piece& earlier, const std::vector<Region>& regions) {
  const uint64_t stop = earlier.address + earlier.length;
  // Finds the first region that ends after the piece begins. One that ends exactly at the piece's
  // address has no byte in it and is skipped.
  auto region = std::upper_bound(regions.begin(), regions.end(), earlier.address,
                                 [](uint64_t at, const Region& r) { return at < r.address + r.length; });
  uint64_t cursor = earlier.address;
  const auto offset_of = [&](uint64_t address) { return earlier.offset + (address - earlier.address); };
  while (cursor < stop) {
    if (region == regions.end() || region->address >= stop) {
      place(layout, offset_of(cursor), cursor, stop - cursor, earlier, true);
      break;
    }
    if (region->address > cursor) {
      place(layout, offset_of(cursor), cursor, region->address - cursor, earlier, true);
      cursor = region->address;
    }
    // A region may reach past the piece; only the part inside is read here, and plan_layout places
    // the rest.
    const uint64_t part_end = std::min(stop, region->address + region->length);
    place(layout, offset_of(cursor), cursor, part_end - cursor, *region, false);
    cursor = part_end;
    ++region;
  }
}

}  // namespace

map::Layout plan_layout(const map::Layout* earlier, const std::vector<Region>& regions) {
  map::Layout layout;
  std::vector<Span> covered;
  uint64_t end = 0;
  if (earlier) {
    for (const map::Piece& piece : earlier->pieces) {
      follow_piece(layout, piece, regions);
      covered.push_back({piece.address, piece.address + piece.length});
      end = std::max(end, piece.offset + piece.length);
    }
    std::sort(covered.begin(), covered.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  }
  // What no earlier piece covers goes after the end, in address order.
  auto span = covered.begin();
  for (const Region& region : regions) {
    uint64_t cursor = region.address;
    const uint64_t stop = region.address + region.length;
    while (span != covered.end() && span->end <= cursor) ++span;
    // A second iterator looks ahead, because a covered span may reach into the next region too and
    // `span` must still point at it then. For a region 0x1000-0x5000 with 0x2000-0x3000 covered,
    // 0x1000 bytes go to `end`, the cursor jumps to 0x3000, and the last 0x2000 bytes follow them.
    for (auto s = span; cursor < stop; ++s) {
      const uint64_t gap_end = s == covered.end() ? stop : std::min(stop, s->start);
      if (gap_end > cursor) {
        place(layout, end, cursor, gap_end - cursor, region, false);
        end += gap_end - cursor;
      }
      if (s == covered.end()) break;
      cursor = std::max(cursor, s->end);
    }
  }
  return layout;
}

// from + length must not exceed the piece's length, or the last part's unsigned count wraps. A
// split moves the later indexes up, so several ranges must be marked from the last to the first,
// as read_process does.
void mark_zero(map::Layout& layout, size_t index, uint64_t from, uint64_t length) {
  const map::Piece piece = layout.pieces[index];
  std::vector<map::Piece> parts;
  const auto part = [&](uint64_t at, uint64_t count, bool zero) {
    if (count == 0) return;
    map::Piece p = piece;
    // Offset and address move by the same amount, so each part still maps to its own memory; a
    // piece that was zero already stays so.
    p.offset += at, p.address += at, p.length = count, p.zero = piece.zero || zero;
    parts.push_back(p);
  };
  part(0, from, false);
  part(from, length, true);
  part(from + length, piece.length - from - length, false);
  layout.pieces.erase(layout.pieces.begin() + static_cast<std::ptrdiff_t>(index));
  layout.pieces.insert(layout.pieces.begin() + static_cast<std::ptrdiff_t>(index), parts.begin(),
                       parts.end());
}

}  // namespace zk::snap
