/*
 * Takes up short and interrupted writes again from the first byte not yet written.
 */
#include "platform/linux/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace zk {

size_t write_all(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A return of 0 ends the loop too, which could otherwise spin without progress.
      break;
    }
  }
  return done;
}

}  // namespace zk
