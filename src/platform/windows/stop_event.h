// The event that a Ctrl-C sets: a read that waits on a pipe waits on it too,
// and gives up once it is set.
#pragma once

namespace zk {

// A manual-reset event, made at the first call (from any thread).
void* stop_event();

}  // namespace zk
