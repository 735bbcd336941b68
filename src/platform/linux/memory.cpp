#include "platform/linux/memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace zk {

namespace {

// Reads a small /proc file into the caller's buffer, with no allocation: the
// query must work when memory is scarcest.
std::string_view read_small_file(const char* path, char* buffer, size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  size_t used = 0;
  ssize_t n;
  while (used < size && ((n = ::read(fd, buffer + used, size - used)) > 0 || (n < 0 && errno == EINTR))) {
    if (n > 0) used += static_cast<size_t>(n);
  }
  ::close(fd);
  return {buffer, used};
}

// Room left under a resource limit, given what the process uses of it now.
uint64_t room_under(int resource, std::optional<uint64_t> used) {
  struct rlimit limit;
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  const uint64_t cap = limit.rlim_cur;
  const uint64_t in_use = used.value_or(0);
  return cap > in_use ? cap - in_use : 0;
}

}  // namespace

std::optional<uint64_t> proc_figure(std::string_view text, std::string_view name) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
      uint64_t kb = 0;
      bool digits = false;
      for (char c : line.substr(name.size() + 1)) {
        if (c >= '0' && c <= '9')
          kb = kb * 10 + static_cast<uint64_t>(c - '0'), digits = true;
        else if (digits)
          break;
      }
      if (digits) return kb * 1024;
    }
    at = end + 1;
  }
  return std::nullopt;
}

uint64_t LinuxMemory::free_memory() {
  char text[16384];
  const std::string_view meminfo = read_small_file("/proc/meminfo", text, sizeof text);
  uint64_t figure =
      proc_figure(meminfo, "MemAvailable").value_or(proc_figure(meminfo, "MemFree").value_or(0));
  const std::string_view status = read_small_file("/proc/self/status", text, sizeof text);
  figure = std::min(figure, room_under(RLIMIT_AS, proc_figure(status, "VmSize")));
  figure = std::min(figure, room_under(RLIMIT_DATA, proc_figure(status, "VmData")));
  return figure;
}

uint8_t* LinuxMemory::allocate(size_t size) { return static_cast<uint8_t*>(std::malloc(size)); }

void LinuxMemory::release(uint8_t* buffer) { std::free(buffer); }

}  // namespace zk
