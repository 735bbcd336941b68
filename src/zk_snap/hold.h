// Holding every thread of a process still with ptrace while it is read:
// each thread of /proc/PID/task is seized and interrupted (a stop that only
// the tracer sees, so the process's parent shell sees no stopped job), and
// threads it starts meanwhile are held as they appear.
#pragma once

#include <sys/types.h>

#include <vector>

namespace zk::snap {

struct HeldThread {
  pid_t tid = 0;
  int resume_signal = 0;  // a signal that stopped it first, delivered when it is let go
};

struct Hold {
  pid_t pid = 0;
  std::vector<HeldThread> threads;
  std::vector<pid_t> seen;  // every thread seized, held now or ended since
  pid_t other_tracer = 0;   // the tracer that had the process first (already_traced)
};

enum class HoldResult { held, no_process, not_permitted, already_traced, ended };

// Stops every thread of the process. Threads that exit meanwhile are no
// failure, but the end of its main thread is. On a failure the threads held
// so far are let go.
HoldResult hold_process(Hold& hold, pid_t pid);

// Lets every held thread go on; a process that was stopped before stays
// stopped. Safe to call twice.
void release(Hold& hold);

}  // namespace zk::snap
