#include "platform/linux/memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

// The soft limit of a resource, nothing when there is none.
std::optional<uint64_t> limit_of(int resource) {
  struct rlimit limit;
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  // The limit counts whole pages.
  return static_cast<uint64_t>(limit.rlim_cur -
                               limit.rlim_cur % static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)));
}

// Room left under a limit, given what the process uses of it now.
uint64_t room_under(std::optional<uint64_t> limit, std::optional<uint64_t> used) {
  if (!limit) return UINT64_MAX;
  const uint64_t in_use = used.value_or(0);
  return *limit > in_use ? *limit - in_use : 0;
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

uint64_t free_memory_figure(const MemorySources& sources) {
  const std::optional<uint64_t> available = proc_figure(sources.meminfo, "MemAvailable");
  uint64_t figure = available ? *available : proc_figure(sources.meminfo, "MemFree").value_or(0);
  figure = std::min(figure, room_under(sources.address_space_limit, proc_figure(sources.status, "VmSize")));
  figure = std::min(figure, room_under(sources.data_limit, proc_figure(sources.status, "VmData")));
  return figure;
}

uint64_t LinuxMemory::free_memory() {
  char meminfo[16384], status[16384];
  return free_memory_figure({read_small_file("/proc/meminfo", meminfo, sizeof meminfo),
                             read_small_file("/proc/self/status", status, sizeof status), limit_of(RLIMIT_AS),
                             limit_of(RLIMIT_DATA)});
}

// A mapping takes from the address space exactly its pages, where malloc would
// reserve an arena or a heap step beyond them.
uint8_t* LinuxMemory::allocate(size_t size) {
  if (size == 0) return nullptr;
  void* region = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return region == MAP_FAILED ? nullptr : static_cast<uint8_t*>(region);
}

void LinuxMemory::release(uint8_t* region, size_t size) { ::munmap(region, size); }

}  // namespace zk
