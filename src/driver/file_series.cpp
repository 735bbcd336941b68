/*
 * Opens input files one after another, making each name from the last, until an open fails, the
 * set is full or no next name exists.
 */
#include "driver/file_series.h"

#include "platform/files.h"

namespace zk {

bool next_series_name(std::string& name) {
  if (name.size() <= SEQ_INDEX) return false;
  // Unsigned, so that the 0xFF test also works where char is signed; '9' is followed by ':'.
  auto& c = reinterpret_cast<unsigned char&>(name[SEQ_INDEX]);
  if (c == 0xFF) return false;
  ++c;
  return true;
}

void open_series(FileSet& files, const char* first_name, Files& layer) {
  std::string name = first_name;
  while (files.file_count < MAX_FILES) {
    const int handle = layer.open_read(name.c_str());
    if (handle < 0) return;  // the series ends at the first gap
    FileEntry& entry = files.file_set[files.file_count++];
    entry.handle = handle;
    entry.name = name;
    if (!next_series_name(name)) return;
  }
}

}  // namespace zk
