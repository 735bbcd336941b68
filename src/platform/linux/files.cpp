#include "platform/linux/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>

#include "platform/linux/write_all.h"
#include "platform/stop_request.h"

namespace zk {

namespace {

FileIdentity identity(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

int LinuxFiles::open_read(const char* name) {
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && !stop_requested());
  return fd;
}

int64_t LinuxFiles::read_block(int handle, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    // A stop asked for between two reads of a pipe would not interrupt the
    // next one, which could wait for good.
    if (stop_requested()) break;
    const ssize_t n = ::read(handle, buffer + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      break;  // the end of the file
    } else if (errno == EINTR) {
      // A signal that asks for a stop ends a read that waits on a pipe; the
      // scan stops at the poll right after it, so the short count is not used.
      if (stop_requested()) break;
    } else {
      return -1;
    }
  }
  return static_cast<int64_t>(done);
}

int64_t LinuxFiles::read_at(int handle, uint64_t offset, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(handle, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      break;  // the end of the file
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return static_cast<int64_t>(done);
}

bool LinuxFiles::can_read_at(int handle) {
  struct stat st;
  return ::fstat(handle, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

int LinuxFiles::open_write(const char* name) {
  int fd;
  do {
    fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

size_t LinuxFiles::write(int handle, const void* data, size_t count) {
  return write_all(handle, data, count);
}

bool LinuxFiles::truncate(int handle, uint64_t length) {
  int rc;
  do {
    rc = ::ftruncate(handle, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool LinuxFiles::close(int handle) {
  // Linux releases the descriptor even when close is interrupted, so it is
  // never retried; only a real error counts as a failure.
  return ::close(handle) == 0 || errno == EINTR;
}

std::optional<FileIdentity> LinuxFiles::identity_of(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return std::nullopt;
  return identity(st);
}

std::optional<FileIdentity> LinuxFiles::identity_of(const char* name) {
  struct stat st;
  if (::stat(name, &st) != 0) return std::nullopt;
  return identity(st);
}

std::string LinuxFiles::final_name(const char* name) {
  // As many links as the kernel itself follows before it gives up.
  constexpr int MAX_LINKS = 40;
  std::string path(name);
  for (int n = 0; n < MAX_LINKS; ++n) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) == sizeof target) break;
    const std::string_view next(target, static_cast<size_t>(length));
    // A relative target counts from the link's own folder.
    if (next.front() == '/') {
      path = next;
    } else {
      const size_t base_length = split_path(path, NameRules::posix).base.size();
      path = path.substr(0, path.size() - base_length) + std::string(next);
    }
  }
  return path;
}

std::optional<uint64_t> LinuxFiles::size_of(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool LinuxFiles::is_terminal(int handle) { return isatty(handle) == 1; }

void treat_file_size_limit_as_write_failure() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace zk
