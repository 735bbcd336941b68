// A stop asked for from outside the scan: a signal on Linux, a console control
// event (Ctrl-C, Ctrl-Break) on Windows. The handler only sets a flag; the
// scan looks at it at its poll points, and a read that waits on a pipe gives
// up once it is set.
#pragma once

namespace zk {

void request_stop(int signal_number);
bool stop_requested();
// The signal that asked for the stop, 0 when none did.
int stop_signal();

}  // namespace zk
