// The report: one line per matching offset, formatted by hand into a buffer
// and written in whole lines, so a failed write never leaves half a line.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zk {

class Files;

class Report {
 public:
  // handle is open for writing; at_stdout tells standard output, which is
  // never truncated or closed.
  Report(Files& files, int handle, std::string name, bool at_stdout);

  // Appends the line of an offset: the offset in at least six upper-case hex
  // digits, a blank, then " XX(ddd)" for each file's byte. False once a write
  // has failed.
  bool write_line(uint64_t offset, const uint8_t* const* bytes_at, unsigned file_count, unsigned pos);

  // Appends lines formatted elsewhere (by format_report_line), size bytes of
  // count whole lines. The report's writes fall exactly where write_line
  // would put them for the same lines. False once a write has failed.
  bool append_lines(const char* text, size_t size, uint64_t count);

  // Writes out what is buffered. On a failed write the report file is cut
  // back to its last whole line. False once a write has failed.
  bool flush();

  // Flushes and closes (standard output stays open). False when the report
  // could not be written in full.
  bool close();

  bool failed() const { return failed_; }
  bool at_stdout() const { return at_stdout_; }
  const std::string& name() const { return name_; }
  int handle() const { return handle_; }
  uint64_t lines() const { return lines_; }

  // Room for the longest line: 16 offset digits, a blank and 18 byte pieces.
  static constexpr size_t MAX_LINE = 16 + 1 + 18 * 8 + 1;

 private:
  Files& files_;
  int handle_;
  std::string name_;
  bool at_stdout_;
  bool failed_ = false;
  bool closed_ = false;
  uint64_t written_ = 0;  // bytes of whole lines in the file so far
  uint64_t lines_ = 0;    // lines accepted so far
  size_t used_ = 0;       // bytes waiting in buffer_
  std::array<char, 64 * 1024> buffer_;
};

// Formats one report line into out (at least Report::MAX_LINE bytes);
// returns its length.
size_t format_report_line(char* out, uint64_t offset, const uint8_t* const* bytes_at, unsigned file_count,
                          unsigned pos);

}  // namespace zk
