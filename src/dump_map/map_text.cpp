/*
 * Writes a Layout as text and reads such text back, checking its meaning as well as its syntax.
 * parse_map cuts the text into lines and gives each to a LineReader, whose helpers eat fields from
 * the left, so they must be called in the order of the fields. Each piece is checked against the
 * end of the one before, while first_overlap runs last because it needs all pieces. The helpers
 * supply the reason for a failure and parse_map the line number; layout may be partly filled by
 * then.
 */
#include "dump_map/map_text.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace zk::map {

namespace {

std::string hex(uint64_t value, int width) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llx", width, static_cast<unsigned long long>(value));
  return text;
}

// A cursor over one line of the map.
struct LineReader {
  // What is still unread, as a view into the caller's text, which must outlive the reader.
  std::string_view rest;
  std::string error;

  bool fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }

  // The text up to the next blank (or the end), and the blank after it.
  std::string_view word() {
    const size_t blank = rest.find(' ');
    const std::string_view found = rest.substr(0, blank);
    // Just one blank is dropped, so two in a row make the next word empty, which the field checks
    // refuse.
    rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
    return found;
  }

  bool literal(std::string_view expected, const char* what) {
    if (rest.substr(0, expected.size()) != expected)
      return fail(std::string("it does not begin with ") + what);
    rest.remove_prefix(expected.size());
    return true;
  }

  bool hex_field(uint64_t& value, const char* what) {
    const std::string_view text = word();
    // Sixteen digits fill 64 bits exactly, so the shifts below lose nothing. "1f" becomes 1, then
    // 1 << 4 | 15 = 31.
    if (text.empty() || text.size() > 16)
      return fail(std::string("the ") + what + " is not 1 to 16 hex digits");
    value = 0;
    for (char c : text) {
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return fail(std::string("the ") + what + " is not hexadecimal");
      }
      value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
  }

  bool decimal_field(int64_t& value, const char* what) {
    const std::string_view text = word();
    // Ten digits stay below 10^10, so the value cannot overflow int64_t. A sign is refused like
    // any other non-digit.
    if (text.empty() || text.size() > 10)
      return fail(std::string("the ") + what + " is not a decimal number");
    value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return fail(std::string("the ") + what + " is not a decimal number");
      value = value * 10 + (c - '0');
    }
    return value > 0 || fail(std::string("the ") + what + " is 0");
  }
};

bool valid_perms(std::string_view perms) {
  return perms.size() == 4 && (perms[0] == 'r' || perms[0] == '-') && (perms[1] == 'w' || perms[1] == '-') &&
         (perms[2] == 'x' || perms[2] == '-') && (perms[3] == 'p' || perms[3] == 's');
}

bool parse_header(LineReader& line, Layout& layout) {
  if (!line.literal(MAP_MAGIC, "\"zk_snap map 1\": not a map of zk_snap")) return false;
  if (!line.literal("pid ", "\"pid\" after the version")) return false;
  if (!line.decimal_field(layout.pid, "pid")) return false;
  if (!line.literal("comm ", "\"comm\" after the pid")) return false;
  // The whole rest of the line is taken, so a command name may hold blanks.
  layout.comm = std::string(line.rest);
  return true;
}

bool parse_piece(LineReader& line, uint64_t expected_offset, Piece& piece) {
  if (!line.hex_field(piece.offset, "offset") || !line.hex_field(piece.length, "length") ||
      !line.hex_field(piece.address, "address")) {
    return false;
  }
  piece.perms = std::string(line.word());
  if (!valid_perms(piece.perms)) return line.fail("the permissions are not four letters like rw-p");
  const std::string_view state = line.word();
  if (state != "data" && state != "zero") return line.fail("the state is neither data nor zero");
  piece.zero = state == "zero";
  piece.name = std::string(line.rest);
  if (piece.length == 0) return line.fail("the length is 0");
  // Gaps and overlaps in the file both fail here: after offset 0 with length 0x21000, the next
  // line must say 21000. This also gives the offset order that piece_at needs.
  if (piece.offset != expected_offset) return line.fail("the offset does not follow the piece before");
  if (piece.offset + piece.length < piece.offset) return line.fail("the piece runs past 2^64");
  if (piece.address + piece.length < piece.address) return line.fail("the address range runs past 2^64");
  return true;
}

// The number of the first line whose piece shares an address with another
// one, or 0 when none does.
size_t first_overlap(const std::vector<Piece>& pieces) {
  std::vector<size_t> order(pieces.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Indices are sorted rather than pieces, so that line numbers can still be told. Neighbours then
  // suffice: a piece that reaches into a later one also reaches into the one right after it.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return pieces[a].address < pieces[b].address; });
  size_t line = 0;
  for (size_t i = 1; i < order.size(); ++i) {
    const Piece& before = pieces[order[i - 1]];
    if (pieces[order[i]].address - before.address < before.length) {
      const size_t later = std::max(order[i - 1], order[i]) + 2;  // line 1 is the header
      line = line == 0 ? later : std::min(line, later);
    }
  }
  return line;
}

}  // namespace

std::string format_map(const Layout& layout) {
  std::string text =
      std::string(MAP_MAGIC) + "pid " + std::to_string(layout.pid) + " comm " + layout.comm + "\n";
  for (const Piece& piece : layout.pieces) {
    // The widths are minimums: a larger offset or length prints more digits, up to the 16 that
    // hex_field accepts.
    text += hex(piece.offset, 12) + " " + hex(piece.length, 12) + " " + hex(piece.address, 16) + " " +
            piece.perms + (piece.zero ? " zero" : " data");
    if (!piece.name.empty()) text += " " + piece.name;
    text += "\n";
  }
  return text;
}

bool parse_map(const std::string& text, Layout& layout, std::string& error) {
  layout = Layout{};
  size_t start = 0;
  for (size_t number = 1; start < text.size(); ++number) {
    const size_t end = text.find('\n', start);
    const auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    // The last line needs its newline too; otherwise a map cut off inside a name would pass with
    // the name shortened.
    if (end == std::string::npos) return fail("the line has no end: the map is cut short");
    LineReader line{std::string_view(text).substr(start, end - start), {}};
    start = end + 1;
    if (line.rest.find('\0') != std::string_view::npos) return fail("the line holds a NUL byte");
    if (number == 1) {
      if (!parse_header(line, layout)) return fail(line.error);
      continue;
    }
    Piece piece;
    // The sum cannot wrap, since parse_piece has refused such a piece before it was stored.
    const uint64_t next_offset =
        layout.pieces.empty() ? 0 : layout.pieces.back().offset + layout.pieces.back().length;
    if (!parse_piece(line, next_offset, piece)) return fail(line.error);
    layout.pieces.push_back(std::move(piece));
  }
  // With no text the loop never ran, so the missing header has to be caught here.
  if (text.empty()) {
    error = "line 1: the map is empty";
    return false;
  }
  if (const size_t line = first_overlap(layout.pieces)) {
    error = "line " + std::to_string(line) + ": the piece covers addresses of another piece";
    return false;
  }
  return true;
}

}  // namespace zk::map
