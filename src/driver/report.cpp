#include "driver/report.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "platform/files.h"

namespace zk {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

// " XX(ddd)" for every byte value: the byte in two hex digits, then in three
// decimal digits; eight characters each, no terminator. A report line is
// mostly these pieces, so each is one copy.
struct BytePieces {
  char text[256][8];
};

constexpr BytePieces make_byte_pieces() {
  BytePieces pieces{};
  for (unsigned value = 0; value < 256; ++value) {
    char* p = pieces.text[value];
    p[0] = ' ';
    p[1] = HEX[value >> 4];
    p[2] = HEX[value & 0xF];
    p[3] = '(';
    p[4] = static_cast<char>('0' + value / 100);
    p[5] = static_cast<char>('0' + value / 10 % 10);
    p[6] = static_cast<char>('0' + value % 10);
    p[7] = ')';
  }
  return pieces;
}

constexpr BytePieces BYTE_PIECES = make_byte_pieces();

// The eight upper-case hex digits of a 32-bit value, most significant first,
// all made at once: each nibble is spread into a byte of its own and turned
// into its character there.
uint64_t hex_digits(uint32_t value) {
  uint64_t x = value;
  x = ((x & 0xFFFF0000ull) << 16) | (x & 0xFFFFull);
  x = ((x & 0x0000FF000000FF00ull) << 8) | (x & 0x000000FF000000FFull);
  x = ((x & 0x00F000F000F000F0ull) << 4) | (x & 0x000F000F000F000Full);
  // Nibble n now sits in byte n; bytes of 10 and more get the gap to 'A'.
  const uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
  x += 0x3030303030303030ull + letters * ('A' - '9' - 1);
  return __builtin_bswap64(x);  // the highest digit first in memory
}

// Upper-case hex of the offset, zero-filled to six digits at least.
char* put_offset(char* out, uint64_t offset) {
  const int digits = std::max(6, (static_cast<int>(std::bit_width(offset)) + 3) / 4);
  if (digits <= 8) {
    // Drop the leading zeros beyond the digits wanted; the bytes written past
    // them lie inside the line and are written over next.
    const uint64_t text = hex_digits(static_cast<uint32_t>(offset)) >> (8 * (8 - digits));
    std::memcpy(out, &text, 8);
    return out + digits;
  }
  for (int i = digits - 1; i >= 0; --i, offset >>= 4) out[i] = HEX[offset & 0xF];
  return out + digits;
}

}  // namespace

size_t format_report_line(char* out, uint64_t offset, const uint8_t* const* bytes_at, unsigned file_count,
                          unsigned pos) {
  char* p = put_offset(out, offset);
  *p++ = ' ';
  for (unsigned n = 0; n < file_count; ++n, p += 8) std::memcpy(p, BYTE_PIECES.text[bytes_at[n][pos]], 8);
  *p++ = '\n';
  return static_cast<size_t>(p - out);
}

Report::Report(Files& files, int handle, std::string name, bool at_stdout)
    : files_(files), handle_(handle), name_(std::move(name)), at_stdout_(at_stdout) {}

bool Report::write_line(uint64_t offset, const uint8_t* const* bytes_at, unsigned file_count, unsigned pos) {
  if (failed_) return false;
  if (buffer_.size() - used_ < MAX_LINE && !flush()) return false;
  used_ += format_report_line(buffer_.data() + used_, offset, bytes_at, file_count, pos);
  ++lines_;
  return true;
}

bool Report::append_lines(const char* text, size_t size, uint64_t count) {
  if (failed_) return false;
  while (size > 0) {
    if (buffer_.size() - used_ < MAX_LINE && !flush()) return false;
    // write_line flushes before a line that starts with less than MAX_LINE
    // bytes of room: every line that starts at or before this many bytes
    // goes in before the next flush.
    const size_t last_start = buffer_.size() - MAX_LINE - used_;
    size_t take = size;
    if (last_start < size) {
      const void* end = std::memchr(text + last_start, '\n', size - last_start);
      take = static_cast<size_t>(static_cast<const char*>(end) - text) + 1;
    }
    std::memcpy(buffer_.data() + used_, text, take);
    used_ += take;
    text += take;
    size -= take;
  }
  lines_ += count;
  return true;
}

bool Report::flush() {
  if (failed_) return false;
  if (used_ == 0) return true;
  const size_t done = files_.write(handle_, buffer_.data(), used_);
  if (done == used_) {
    written_ += done;
    used_ = 0;
    return true;
  }
  // Keep the whole lines that made it and cut off the piece of the next.
  failed_ = true;
  const size_t last_newline = std::string_view(buffer_.data(), done).rfind('\n');
  const uint64_t whole = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  if (!at_stdout_ && whole != done) files_.truncate(handle_, written_ + whole);
  used_ = 0;
  return false;
}

bool Report::close() {
  if (closed_) return !failed_;
  const bool flushed = flush();
  closed_ = true;
  if (at_stdout_) return flushed;
  const bool closed = files_.close(handle_);
  if (!closed) failed_ = true;
  return flushed && closed;
}

}  // namespace zk
