#include "platform/linux/processors.h"

#include <pthread.h>
#include <sched.h>

#include <csignal>

namespace zk {

unsigned LinuxProcessors::usable_count() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  const int count = CPU_COUNT(&cpus);
  return count > 0 ? static_cast<unsigned>(count) : 1;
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
