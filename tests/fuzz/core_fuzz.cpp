// Fuzz target: arbitrary bytes as a core file. The reader must refuse what
// it cannot read with a message, never read past the bytes it was given, and
// every layout it accepts must lie inside the file with no two segments
// sharing a byte, so that each offset gets one address.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dump_map/core_file.h"
#include "zk_addr/annotate.h"

namespace {

using namespace zk;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

class MemorySource : public map::ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  bool read_at(uint64_t offset, void* out, size_t length) override {
    if (offset > size_ || length > size_ - offset) fail("read past the end of the file");
    std::memcpy(out, data_ + offset, length);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

std::string report_line(uint64_t offset) {
  char line[64];
  std::snprintf(line, sizeof line, "%06llX  01(001)", static_cast<unsigned long long>(offset));
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  map::Layout layout;
  std::string error;
  if (!map::read_core(source, layout, error)) {
    if (error.empty()) fail("a refusal without a message");
    return 0;
  }
  uint64_t end = 0;
  for (const map::Piece& piece : layout.pieces) {
    if (piece.offset < end) fail("segments overlap or are out of order");
    if (piece.length == 0 || piece.offset + piece.length > size) fail("a segment lies outside the file");
    end = piece.offset + piece.length;
  }
  const addr::AddressBook book = addr::make_address_book(layout);
  for (const map::Piece& piece : book.layout.pieces) {
    const std::string line = report_line(piece.offset + piece.length - 1);
    char expected[32];
    std::snprintf(expected, sizeof expected, "0x%llx ",
                  static_cast<unsigned long long>(piece.address + piece.length - 1));
    if (addr::annotate(book, line).rfind(expected, 0) != 0)
      fail("a segment's last byte gets another address");
  }
  return 0;
}
