// The series of input files: the first name as typed, and each next name made
// by raising its eighth character by one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cond/code.h"

namespace zk {

class Files;

// Index of the character that is raised from one name of the series to the
// next, counted from the first character of the name as typed.
inline constexpr size_t SEQ_INDEX = 7;

// One input file of the scan.
struct FileEntry {
  int handle = -1;            // open for reading raw bytes
  uint8_t* buffer = nullptr;  // its block buffer, buf_size bytes of the set's buffer region
  std::string name;           // the name it was opened by
};

// The input files, in the order of the series: entry n is Fn.
struct FileSet {
  std::array<FileEntry, MAX_FILES> file_set{};
  uint16_t file_count = 0;
  uint8_t* buffer_region = nullptr;  // every block buffer of the scan, in one allocation
  size_t region_size = 0;            // its size in bytes
};

// Advances the name to the next of its series. False when there is none: the
// name is shorter than eight characters, or its eighth character is already
// the highest byte value.
bool next_series_name(std::string& name);

// Opens the series from the first name until a name cannot be opened or
// MAX_FILES files are open.
void open_series(FileSet& files, const char* first_name, Files& layer);

}  // namespace zk
