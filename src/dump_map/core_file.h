// The layout of an ELF core file (as gcore writes them): its PT_LOAD program
// headers say which file bytes hold which addresses, its NT_FILE note which
// file each mapping comes from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dump_map/layout.h"

namespace zk::map {

// Random access to the bytes of a file, so that a core of gigabytes is read
// only where its headers and notes lie.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly length bytes at offset; false when they cannot be read.
  virtual bool read_at(uint64_t offset, void* out, size_t length) = 0;
};

// True when the bytes begin like an ELF file.
bool looks_like_elf(ByteSource& source);

// Reads the core file's layout: one piece per PT_LOAD segment with bytes in
// the file, named after its NT_FILE entry. A file that is not a 64-bit
// little-endian core, is cut short or is malformed gives false and the
// reason in error.
bool read_core(ByteSource& source, Layout& layout, std::string& error);

}  // namespace zk::map
