#include "platform/stop_request.h"

#include <atomic>

namespace zk {

namespace {
// A Linux signal handler interrupts the scan's own thread; Windows runs its
// console control handler on a thread of its own. A lock-free atomic is safe
// for both.
std::atomic<int> requested_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

void request_stop(int signal_number) { requested_signal.store(signal_number); }
bool stop_requested() { return requested_signal.load(std::memory_order_relaxed) != 0; }
int stop_signal() { return requested_signal.load(); }

}  // namespace zk
