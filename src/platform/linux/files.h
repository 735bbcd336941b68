// Files on Linux: POSIX descriptors as handles.
#pragma once

#include "platform/files.h"

namespace zk {

class LinuxFiles final : public Files {
 public:
  int open_read(const char* name) override;
  int64_t read_block(int handle, uint8_t* buffer, size_t count) override;
  int64_t read_at(int handle, uint64_t offset, uint8_t* buffer, size_t count) override;
  bool can_read_at(int handle) override;
  int open_write(const char* name) override;
  size_t write(int handle, const void* data, size_t count) override;
  bool truncate(int handle, uint64_t length) override;
  bool close(int handle) override;
  std::optional<FileIdentity> identity_of(int handle) override;
  std::optional<FileIdentity> identity_of(const char* name) override;
  std::string final_name(const char* name) override;
  std::optional<uint64_t> size_of(int handle) override;
  bool is_terminal(int handle) override;
};

// A write past the file-size limit (ulimit -f) then fails as on a full disk,
// instead of killing the process by SIGXFSZ with half a line written.
void treat_file_size_limit_as_write_failure();

}  // namespace zk
