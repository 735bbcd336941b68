#include "platform/stop_request.h"

#include <csignal>

namespace zk {

namespace {
volatile sig_atomic_t requested_signal = 0;
}

void request_stop(int signal_number) { requested_signal = signal_number; }
bool stop_requested() { return requested_signal != 0; }
int stop_signal() { return requested_signal; }

}  // namespace zk
