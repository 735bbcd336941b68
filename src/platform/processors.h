// The processors the scan may spread its work over, and the start of its
// worker threads.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

namespace zk {

class Processors {
 public:
  virtual ~Processors() = default;
  // How many CPUs this process may run on, at least 1.
  virtual unsigned usable_count() = 0;
  // What a worker thread itself takes of the free-memory figure beside its
  // buffers: its stack, where the figure counts address space.
  virtual uint64_t worker_reservation() { return 0; }
  // Starts a worker thread. The worker must never take a signal meant for the
  // scan's own thread (a stop, a pause of the terminal), so where the system
  // has signals the worker starts with all of them blocked.
  virtual std::thread start_worker(std::function<void()> work) { return std::thread(std::move(work)); }
};

}  // namespace zk
