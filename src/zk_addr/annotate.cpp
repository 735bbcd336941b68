/*
 * Turns a dump's layout into a book for look-ups, then uses it to label report lines one by one.
 * The book is built once: its pieces are sorted by file offset, and each gets the start of the
 * region it belongs to. For each line the offset is parsed strictly, the piece holding it is
 * looked up, and the address and the distance from the region's start follow from that piece. The
 * pieces and the region starts share their indexes, so neither may be reordered alone.
 */
#include "zk_addr/annotate.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace zk::addr {

namespace {

bool upper_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool decimal_digit(char c) { return c >= '0' && c <= '9'; }

// " XX(ddd)": a byte in hex and the same byte in decimal.
bool byte_piece(std::string_view piece) {
  if (piece.size() != 8 || piece[0] != ' ' || piece[3] != '(' || piece[7] != ')') return false;
  if (!upper_hex_digit(piece[1]) || !upper_hex_digit(piece[2])) return false;
  if (!decimal_digit(piece[4]) || !decimal_digit(piece[5]) || !decimal_digit(piece[6])) return false;
  // The digits were checked above, so neither conversion can throw. "1F(031)" passes, while
  // "1F(032)" is refused because its two values differ.
  const int hex_value = std::stoi(std::string(piece.substr(1, 2)), nullptr, 16);
  return hex_value == std::stoi(std::string(piece.substr(4, 3)));
}

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string region_name(const std::string& name) {
  if (name.empty()) return "anon";
  if (name[0] == '[') return name;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  return name.substr(name.rfind('/') + 1);
}

}  // namespace

AddressBook make_address_book(map::Layout layout) {
  AddressBook book;
  std::sort(layout.pieces.begin(), layout.pieces.end(),
            [](const map::Piece& a, const map::Piece& b) { return a.offset < b.offset; });
  book.layout = std::move(layout);
  const auto& pieces = book.layout.pieces;
  // Neighbours in memory need not be neighbours in the file, so the pieces are walked through
  // indexes sorted by address while they stay in offset order themselves.
  std::vector<size_t> by_address(pieces.size());
  std::iota(by_address.begin(), by_address.end(), size_t{0});
  std::sort(by_address.begin(), by_address.end(),
            [&](size_t a, size_t b) { return pieces[a].address < pieces[b].address; });
  book.region_start.resize(pieces.size());
  for (size_t i = 0; i < by_address.size(); ++i) {
    const map::Piece& piece = pieces[by_address[i]];
    uint64_t start = piece.address;
    if (i > 0) {
      const map::Piece& before = pieces[by_address[i - 1]];
      if (before.name == piece.name && before.address + before.length == piece.address) {
        // The start is copied from the piece before, so it carries along a whole run: pieces of
        // one name at 0x1000 and 0x2000, each 0x1000 long, both get 0x1000.
        start = book.region_start[by_address[i - 1]];
      }
    }
    book.region_start[by_address[i]] = start;
  }
  return book;
}

bool report_offset(std::string_view line, uint64_t& offset) {
  const size_t digits = line.find(' ');
  if (digits < 6 || digits > 16 || digits == std::string_view::npos) return false;
  offset = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (!upper_hex_digit(line[i])) return false;
    offset = offset << 4 | static_cast<uint64_t>(line[i] <= '9' ? line[i] - '0' : line[i] - 'A' + 10);
  }
  // Only the first of the two blanks is dropped; the second belongs to the first byte piece.
  // "007900  03(003) 02(002)" leaves 16 characters, two pieces of 8.
  const std::string_view pieces = line.substr(digits + 1);
  if (pieces.empty() || pieces.size() % 8 != 0) return false;
  for (size_t at = 0; at < pieces.size(); at += 8) {
    if (!byte_piece(pieces.substr(at, 8))) return false;
  }
  return true;
}

std::string annotate(const AddressBook& book, std::string_view line) {
  uint64_t offset = 0;
  if (!report_offset(line, offset)) return std::string(line);
  const map::Piece* piece = map::piece_at(book.layout, offset);
  if (!piece) return "- -  " + std::string(line);
  const uint64_t address = piece->address + (offset - piece->offset);
  const uint64_t start = book.region_start[static_cast<size_t>(piece - book.layout.pieces.data())];
  return hex(address) + " " + region_name(piece->name) + "+" + hex(address - start) +
         (piece->zero ? "(zero)" : "") + "  " + std::string(line);
}

}  // namespace zk::addr
