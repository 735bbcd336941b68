/*
 * Turns the program headers of a 64-bit little-endian ELF core into a Layout. read_core drives it:
 * CoreReader first collects the segments, then walks the note segments for NT_FILE mappings, and
 * only then are pieces built, since naming a piece needs the mappings of all notes. CoreReader's
 * reads pass one bounds check against the source's size. The first failure puts its reason in
 * error and ends the work with false; layout may then hold part of the pieces, unsorted.
 */
#include "dump_map/core_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zk::map {

namespace {

constexpr uint16_t ET_CORE = 4;
constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t PT_NOTE = 4;
constexpr uint32_t NT_FILE = 0x46494c45;
constexpr uint16_t PN_XNUM = 0xffff;
constexpr size_t HEADER_SIZE = 64;
constexpr size_t PHDR_SIZE = 56;
constexpr size_t SHDR_SIZE = 64;
// Notes larger than this are not read: a real core's notes take kilobytes
// per thread, and a corrupt size must not make us allocate gigabytes.
constexpr uint64_t MAX_NOTE_BYTES = 64 << 20;

// Built byte by byte, so neither the pointer's alignment nor the host's byte order matters: the
// bytes 34 12 give 0x1234.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return u16(p) | static_cast<uint32_t>(u16(p + 2)) << 16; }
uint64_t u64(const uint8_t* p) { return u32(p) | static_cast<uint64_t>(u32(p + 4)) << 32; }

struct Segment {
  uint32_t type = 0;
  uint32_t flags = 0;
  uint64_t offset = 0;
  uint64_t vaddr = 0;
  uint64_t filesz = 0;
};

// One mapping of the NT_FILE note.
struct FileMapping {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string name;
};

struct CoreReader {
  ByteSource& source;
  std::string& error;

  bool fail(const std::string& why) {
    error = why;
    return false;
  }

  bool read(uint64_t offset, void* out, size_t length, const char* what) {
    // Compared in two steps because offset + length could wrap. Once the first test has passed,
    // the subtraction cannot: size 100, offset 90 and length 11 fails as 11 > 10.
    if (offset > source.size() || length > source.size() - offset) {
      return fail(std::string("the core file is cut short: it ends before ") + what);
    }
    // Nothing to read (an empty note segment) asks the source for nothing.
    if (length > 0 && !source.read_at(offset, out, length)) return fail(std::string("cannot read ") + what);
    return true;
  }

  // The number of program headers, taken from section header 0 when the
  // header's field overflows.
  bool segment_count(const uint8_t* header, uint64_t& count) {
    count = u16(header + 56);
    // The value 0xffff is an escape: the real count then stands in 32 bits, 44 bytes into section
    // header 0.
    if (count != PN_XNUM) return true;
    const uint64_t shoff = u64(header + 40);
    uint8_t section[SHDR_SIZE];
    if (!read(shoff, section, sizeof section, "section header 0")) return false;
    count = u32(section + 44);
    return true;
  }

  bool segments(std::vector<Segment>& found) {
    uint8_t header[HEADER_SIZE];
    if (!read(0, header, sizeof header, "the ELF header")) return false;
    if (std::memcmp(header,
                    "\x7f"
                    "ELF",
                    4) != 0)
      return fail("not an ELF file");
    // Byte 4 is the class and byte 5 the byte order; the fixed field offsets and u16, u32 and u64
    // hold only for this pair.
    if (header[4] != 2 || header[5] != 1) return fail("not a 64-bit little-endian ELF file");
    if (u16(header + 16) != ET_CORE) return fail("an ELF file, but not a core file");
    const uint64_t phoff = u64(header + 32);
    const uint64_t entry_size = u16(header + 54);
    // Larger entries are accepted, as the loop steps by entry_size and reads the first 56 bytes of
    // each. The check also rules out a division by zero below.
    if (entry_size < PHDR_SIZE) return fail("its program headers are too small");
    uint64_t count = 0;
    if (!segment_count(header, count)) return false;
    // Bounds the loop and the growth of found when the count is corrupt: a file of 5600 bytes with
    // 56-byte entries allows at most 100.
    if (count > source.size() / entry_size)
      return fail("the core file is cut short: it ends before its program headers");
    for (uint64_t i = 0; i < count; ++i) {
      uint8_t entry[PHDR_SIZE];
      if (!read(phoff + i * entry_size, entry, sizeof entry, "a program header")) return false;
      found.push_back({u32(entry), u32(entry + 4), u64(entry + 8), u64(entry + 16), u64(entry + 32)});
    }
    return true;
  }

  // The mappings of one NT_FILE note's description.
  bool file_note(const std::vector<uint8_t>& desc, std::vector<FileMapping>& mappings) {
    if (desc.size() < 16) return fail("its NT_FILE note is too short");
    const uint64_t count = u64(desc.data());
    // The description is a 16-byte head, 24 bytes per mapping, then the names. Dividing keeps
    // count * 24 from wrapping: 100 bytes leave 84 after the head, room for 3 entries.
    if (count > (desc.size() - 16) / 24) return fail("its NT_FILE note lists more files than it holds");
    size_t name_at = 16 + static_cast<size_t>(count) * 24;
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* entry = desc.data() + 16 + i * 24;
      const auto name_end = std::find(desc.begin() + static_cast<std::ptrdiff_t>(name_at), desc.end(), 0);
      if (name_end == desc.end()) return fail("its NT_FILE note's names are cut short");
      const std::string name(desc.begin() + static_cast<std::ptrdiff_t>(name_at), name_end);
      mappings.push_back({u64(entry), u64(entry + 8), name});
      // Names lie in entry order, each ended by a zero byte, so the next one begins just past it.
      name_at = static_cast<size_t>(name_end - desc.begin()) + 1;
    }
    return true;
  }

  bool notes(const Segment& segment, std::vector<FileMapping>& mappings) {
    if (segment.filesz > MAX_NOTE_BYTES) return fail("its notes are larger than 64 MiB");
    std::vector<uint8_t> bytes(segment.filesz);
    if (!read(segment.offset, bytes.data(), bytes.size(), "the notes")) return false;
    const auto padded = [](uint64_t n) { return (n + 3) / 4 * 4; };
    uint64_t at = 0;
    // Each turn leaves at no greater than bytes.size(), so the subtraction cannot wrap. A tail
    // under 12 bytes cannot hold a note's head and is ignored.
    while (bytes.size() - at >= 12) {
      const uint64_t name_size = u32(&bytes[at]), desc_size = u32(&bytes[at + 4]);
      const uint32_t type = u32(&bytes[at + 8]);
      // Sizes are stored without their padding to 4 bytes: a name of 5 bytes takes 8, which puts
      // the description 20 bytes after the note's start.
      const uint64_t desc_at = at + 12 + padded(name_size);
      if (desc_at > bytes.size() || padded(desc_size) > bytes.size() - desc_at)
        return fail("a note runs past its segment");
      const std::string name(bytes.begin() + static_cast<std::ptrdiff_t>(at + 12),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + 12 + name_size));
      // The stored name size counts the closing zero byte, hence 5 characters.
      if (type == NT_FILE && name == std::string("CORE", 5)) {
        const std::vector<uint8_t> desc(bytes.begin() + static_cast<std::ptrdiff_t>(desc_at),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(desc_at + desc_size));
        if (!file_note(desc, mappings)) return false;
      }
      at = desc_at + padded(desc_size);
    }
    return true;
  }
};

// Flags 6 give "rw-p". Program headers have no bit for a shared mapping, so the last letter is
// fixed.
std::string perms_of(uint32_t flags) {
  return std::string{flags & 4 ? 'r' : '-', flags & 2 ? 'w' : '-', flags & 1 ? 'x' : '-', 'p'};
}

std::string name_at(const std::vector<FileMapping>& mappings, uint64_t address) {
  for (const FileMapping& mapping : mappings) {
    if (address >= mapping.start && address < mapping.end) return mapping.name;
  }
  return "";
}

}  // namespace

bool looks_like_elf(ByteSource& source) {
  char magic[4];
  return source.size() >= 4 && source.read_at(0, magic, 4) &&
         std::memcmp(magic,
                     "\x7f"
                     "ELF",
                     4) == 0;
}

bool read_core(ByteSource& source, Layout& layout, std::string& error) {
  layout = Layout{};
  CoreReader reader{source, error};
  std::vector<Segment> segments;
  if (!reader.segments(segments)) return false;
  std::vector<FileMapping> mappings;
  for (const Segment& segment : segments) {
    if (segment.type == PT_NOTE && !reader.notes(segment, mappings)) return false;
  }
  for (const Segment& segment : segments) {
    if (segment.type != PT_LOAD || segment.filesz == 0) continue;
    if (segment.offset > source.size() || segment.filesz > source.size() - segment.offset) {
      return reader.fail("the core file is cut short: it ends before the bytes of a segment");
    }
    if (segment.vaddr + segment.filesz < segment.vaddr)
      return reader.fail("a segment's addresses run past 2^64");
    layout.pieces.push_back({segment.offset, segment.filesz, segment.vaddr, perms_of(segment.flags), false,
                             name_at(mappings, segment.vaddr)});
  }
  // piece_at searches by offset and the check below compares neighbours only, so both depend on
  // this order.
  std::sort(layout.pieces.begin(), layout.pieces.end(),
            [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < layout.pieces.size(); ++i) {
    const Piece& before = layout.pieces[i - 1];
    // A length of 0x1000 at offset 0 merely touches a piece at 0x1000 and passes; 0x1001 fails.
    if (layout.pieces[i].offset - before.offset < before.length) {
      return reader.fail("two segments share bytes of the file");
    }
  }
  return true;
}

}  // namespace zk::map
