#include "driver/report.h"

#include <cstring>

#include "platform/files.h"

namespace zk {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

// Upper-case hex of the offset, zero-filled to six digits at least.
char* put_offset(char* out, uint64_t offset) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = HEX[offset & 0xF];
    offset >>= 4;
  } while (offset != 0);
  for (int pad = n; pad < 6; ++pad) *out++ = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

// " XX(ddd)": the byte in two hex digits, then in three decimal digits.
char* put_byte(char* out, uint8_t value) {
  *out++ = ' ';
  *out++ = HEX[value >> 4];
  *out++ = HEX[value & 0xF];
  *out++ = '(';
  *out++ = static_cast<char>('0' + value / 100);
  *out++ = static_cast<char>('0' + value / 10 % 10);
  *out++ = static_cast<char>('0' + value % 10);
  *out++ = ')';
  return out;
}

}  // namespace

size_t format_report_line(char* out, uint64_t offset, const uint8_t* const* bytes_at,
                          unsigned file_count, unsigned pos) {
  char* p = put_offset(out, offset);
  *p++ = ' ';
  for (unsigned n = 0; n < file_count; ++n) p = put_byte(p, bytes_at[n][pos]);
  *p++ = '\n';
  return static_cast<size_t>(p - out);
}

Report::Report(Files& files, int handle, std::string name, bool at_stdout)
    : files_(files), handle_(handle), name_(std::move(name)), at_stdout_(at_stdout) {}

bool Report::write_line(uint64_t offset, const uint8_t* const* bytes_at, unsigned file_count,
                        unsigned pos) {
  if (failed_) return false;
  if (buffer_.size() - used_ < MAX_LINE && !flush()) return false;
  used_ += format_report_line(buffer_.data() + used_, offset, bytes_at, file_count, pos);
  ++lines_;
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
  const void* last_newline = done > 0 ? memrchr(buffer_.data(), '\n', done) : nullptr;
  const uint64_t whole = last_newline ? static_cast<size_t>(static_cast<const char*>(last_newline) - buffer_.data()) + 1 : 0;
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
