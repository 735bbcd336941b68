// The layout of a dump: which bytes of the file hold which addresses of the
// process. zk_snap writes it next to every dump; zk_addr reads it (or the
// program headers of a core file) to turn report offsets into addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk::map {

// One placed piece: length bytes at file offset `offset` stand for the
// process's memory from `address` on.
struct Piece {
  uint64_t offset = 0;
  uint64_t length = 0;
  uint64_t address = 0;
  std::string perms;  // as /proc/PID/maps shows them: "rw-p"
  bool zero = false;  // the region no longer had these bytes: the dump holds zeros
  std::string name;   // the mapping's path, [heap], [stack], or empty

  bool operator==(const Piece&) const = default;
};

// A dump's whole layout: the process it was taken of, and its pieces in
// file-offset order.
struct Layout {
  int64_t pid = 0;
  std::string comm;  // the process's command name
  std::vector<Piece> pieces;

  bool operator==(const Layout&) const = default;
};

// The bytes the layout places: the end of its last piece.
uint64_t layout_size(const Layout& layout);

// The piece that holds the file offset, or nullptr. The pieces must be in
// offset order and must not overlap.
const Piece* piece_at(const Layout& layout, uint64_t offset);

}  // namespace zk::map
