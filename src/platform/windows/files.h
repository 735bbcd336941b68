// Files on Windows: CreateFile handles, read and written raw (a CR or a
// Ctrl-Z in a dump is a byte like any other), kept in a table whose index is
// the handle the driver sees. Entry 1 is standard output.
//
// Inputs are opened for overlapped reads: each read names its offset, so
// reads at an offset leave the position of reads in order alone, and a read
// that waits on a pipe can give up when a Ctrl-C asks for a stop.
#pragma once

#include <vector>

#include "platform/files.h"

namespace zk {

class WindowsFiles final : public Files {
 public:
  WindowsFiles();
  ~WindowsFiles() override;
  WindowsFiles(const WindowsFiles&) = delete;
  WindowsFiles& operator=(const WindowsFiles&) = delete;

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
  NameRules name_rules() override { return NameRules::windows; }
  std::optional<uint64_t> size_of(int handle) override;
  bool is_terminal(int handle) override;

 private:
  struct OpenFile {
    void* handle = nullptr;  // the system's handle; null for a free entry
    uint64_t position = 0;   // where the next read in order starts
  };

  int keep(void* system_handle);
  void* system_handle(int handle) const;

  std::vector<OpenFile> table_;  // entry n for handle n
};

}  // namespace zk
