#include "platform/linux/processors.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <csignal>

namespace zk {

unsigned LinuxProcessors::usable_count() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  const int count = CPU_COUNT(&cpus);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

uint64_t LinuxProcessors::worker_reservation() {
  // A new thread's stack is as large as the stack limit of the process (a
  // fixed size when there is none); the heap may take a step of its own for
  // the thread's bookkeeping.
  constexpr uint64_t UNLIMITED_STACK = 8ull << 20;
  constexpr uint64_t BOOKKEEPING = 1ull << 20;
  struct rlimit limit;
  const bool limited = ::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  return (limited ? static_cast<uint64_t>(limit.rlim_cur) : UNLIMITED_STACK) + BOOKKEEPING;
}

std::thread LinuxProcessors::start_worker(std::function<void()> work) {
  // A new thread takes the mask of the thread that starts it: block
  // everything for the start, then give the scan's thread its mask back.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  struct MaskRestored {
    sigset_t& mask;
    ~MaskRestored() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  return std::thread(std::move(work));
}

}  // namespace zk
