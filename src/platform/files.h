// File access by name and by handle. The Linux layer is the only one the tool
// ships; tests supply their own to fail a call on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/path.h"

namespace zk {

// What tells two names of one file apart from two files: device and inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class Files {
 public:
  virtual ~Files() = default;

  // Opens a file for reading raw bytes. Returns a handle, or -1.
  virtual int open_read(const char* name) = 0;

  // Reads until count bytes are in, the file ends, or an error occurs;
  // interrupted and short reads are retried. Returns the count read (below
  // count only at the end of the file, or when a stop was asked for), or -1
  // when the read failed.
  virtual int64_t read_block(int handle, uint8_t* buffer, size_t count) = 0;

  // Reads count bytes from the given offset of the file, with read_block's
  // promise: the count read is below count only at the end of the file, and
  // -1 tells a failed read. It leaves the handle's own position alone, and
  // several threads may call it at once on one handle. Only for a handle that
  // can_read_at accepts.
  virtual int64_t read_at(int handle, uint64_t offset, uint8_t* buffer, size_t count) = 0;

  // True when the handle can be read at any offset, as read_at does: a
  // regular file or a block device. A pipe, a FIFO or a character device can
  // only be read in order, by read_block.
  virtual bool can_read_at(int handle) = 0;

  // Creates the file, or empties it when it exists, for writing. Returns a
  // handle, or -1.
  virtual int open_write(const char* name) = 0;

  // Writes as much of the bytes as it can. Returns the count written, which
  // is below count only when an error stopped it.
  virtual size_t write(int handle, const void* data, size_t count) = 0;

  // Cuts a file open for writing back to length bytes.
  virtual bool truncate(int handle, uint64_t length) = 0;

  // Closes a handle. Returns false when the close reported an error (for a
  // file written to, data may then be lost).
  virtual bool close(int handle) = 0;

  // The identity of an open handle, and of a name (following links; a
  // folder's name too).
  virtual std::optional<FileIdentity> identity_of(int handle) = 0;
  virtual std::optional<FileIdentity> identity_of(const char* name) = 0;

  // How this system spells names: where their folders end, whether case counts.
  virtual NameRules name_rules() { return NameRules::posix; }

  // The name that a name leads to through symbolic links, followed to their
  // end, dangling ones included: what a file written under the name would
  // be called. The name itself when it is no link.
  virtual std::string final_name(const char* name) { return name; }

  // The size of an open regular file, or nothing for a pipe or device.
  virtual std::optional<uint64_t> size_of(int handle) = 0;

  // True when the handle is a terminal.
  virtual bool is_terminal(int handle) {
    (void)handle;
    return false;
  }
};

// Standard output as a handle of the file layer.
inline constexpr int STDOUT_HANDLE = 1;

}  // namespace zk
