// A small process for the tests of zk_snap and zk_addr: it holds one counter
// in its data segment and one in a heap block, and obeys commands, one per
// line on standard input, answering each with one line:
//   l       lower both counters by one
//   g N     grow the heap by N MiB (blocks small enough to come from brk)
//   shrink  give the grown blocks back, so that the heap shrinks
//   t+ t-   start a thread / end the last one started
//   odd F   map a write-only page (no reading it from outside) and two
//           pages of the one-page file F (its second page cannot be read)
//   churn   start a thread that starts and joins short threads without end
//   creep   start a thread that maps 256 KiB more every 100 us up to 32 MiB,
//           unmaps it all, and starts again
//   watch   start a thread that notes the longest pause it sees between two
//           looks at the clock (a pause means the process was held)
//   pause   print that longest pause in microseconds, and start anew
// It prints the counters' addresses first and ends at the end of its input.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Initialised, so it lies in the data segment rather than in bss.
volatile uint8_t data_counter = 200;

constexpr size_t HEAP_COUNTER_AT = 123;
constexpr size_t GROW_BLOCK = 64 << 10;  // below malloc's mmap threshold

std::atomic<bool> stopping{false};
std::atomic<uint64_t> longest_pause_ns{0};

uint64_t now_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

void watch() {
  uint64_t last = now_ns();
  while (!stopping) {
    const uint64_t t = now_ns();
    if (t - last > longest_pause_ns) longest_pause_ns = t - last;
    last = t;
  }
}

void creep() {
  constexpr size_t CHUNK = 256 << 10;
  std::vector<void*> chunks;
  while (!stopping) {
    void* chunk = mmap(nullptr, CHUNK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (chunk != MAP_FAILED) std::memset(chunk, 0x33, CHUNK), chunks.push_back(chunk);
    if (chunks.size() * CHUNK >= (32u << 20)) {
      for (void* c : chunks) munmap(c, CHUNK);
      chunks.clear();
    }
    usleep(100);
  }
  for (void* c : chunks) munmap(c, CHUNK);
}

void churn() {
  while (!stopping) std::thread([] { usleep(100); }).join();
}

}  // namespace

int main() {
  alarm(600);  // never outlive a test that lost track of us
  auto* heap_block = static_cast<volatile uint8_t*>(std::calloc(4096, 1));
  heap_block[HEAP_COUNTER_AT] = 100;
  std::printf("data %p heap %p\n", static_cast<const void*>(const_cast<uint8_t*>(&data_counter)),
              static_cast<const void*>(const_cast<uint8_t*>(heap_block + HEAP_COUNTER_AT)));
  std::fflush(stdout);

  std::vector<std::thread> threads;
  std::vector<std::atomic<bool>*> thread_ends;
  std::vector<std::thread> helpers;
  std::vector<void*> grown;
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    const std::string command(line, std::strcspn(line, "\n"));
    if (command == "l") {
      data_counter = static_cast<uint8_t>(data_counter - 1);
      heap_block[HEAP_COUNTER_AT] = static_cast<uint8_t>(heap_block[HEAP_COUNTER_AT] - 1);
    } else if (command.rfind("g ", 0) == 0) {
      const long mib = std::atol(command.c_str() + 2);
      for (long i = 0; i < mib * static_cast<long>((1 << 20) / GROW_BLOCK); ++i) {
        void* block = std::malloc(GROW_BLOCK);
        std::memset(block, 0x5a, GROW_BLOCK);
        grown.push_back(block);
      }
    } else if (command == "shrink") {
      for (void* block : grown) std::free(block);
      grown.clear();
      malloc_trim(0);
    } else if (command.rfind("odd ", 0) == 0) {
      mmap(nullptr, 4096, PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      const int fd = open(command.c_str() + 4, O_RDWR | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ftruncate(fd, 4096) != 0) return 1;
      auto* pages =
          static_cast<volatile uint8_t*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
      if (pages == MAP_FAILED) return 1;
      pages[0] = 1;  // a private copy of the first page; the second lies past the file's end
      close(fd);
    } else if (command == "t+") {
      auto* end = new std::atomic<bool>(false);
      thread_ends.push_back(end);
      threads.emplace_back([end] {
        while (!*end) usleep(1000);
      });
    } else if (command == "t-" && !threads.empty()) {
      *thread_ends.back() = true;
      threads.back().join();
      delete thread_ends.back();
      threads.pop_back(), thread_ends.pop_back();
    } else if (command == "churn") {
      helpers.emplace_back(churn);
    } else if (command == "creep") {
      helpers.emplace_back(creep);
    } else if (command == "watch") {
      helpers.emplace_back(watch);
    } else if (command == "pause") {
      std::printf("%llu\n", static_cast<unsigned long long>(longest_pause_ns.exchange(0) / 1000));
      std::fflush(stdout);
      continue;
    }
    std::printf("ok\n");
    std::fflush(stdout);
  }
  stopping = true;
  for (auto* end : thread_ends) *end = true;
  for (auto& t : threads) t.join();
  for (auto& t : helpers) t.join();
  return 0;
}
