#include "zk_snap/hold.h"

#include <dirent.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zk::snap {

namespace {

// The thread ids of /proc/PID/task; empty when the process is gone.
std::vector<pid_t> list_threads(pid_t pid) {
  std::vector<pid_t> tids;
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (!dir) return tids;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') tids.push_back(std::atoi(entry->d_name));
  }
  closedir(dir);
  return tids;
}

// Whether the thread was seized before; one that ended since is not seized
// again (a dying thread refuses it).
// The TracerPid of /proc/PID/status: who traces the thread, 0 for nobody.
pid_t tracer_of(pid_t tid) {
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10);
  }
  return 0;
}

bool known(const Hold& hold, pid_t tid) {
  return std::find(hold.seen.begin(), hold.seen.end(), tid) != hold.seen.end();
}

// Waits until the seized thread stops, and the threads it starts meanwhile
// (held by the kernel at birth, since the seize asks for clone events).
void wait_for_stops(Hold& hold, std::vector<pid_t> waiting) {
  while (!waiting.empty()) {
    const pid_t tid = waiting.back();
    waiting.pop_back();
    int status = 0;
    pid_t got;
    do {
      got = waitpid(tid, &status, __WALL);
    } while (got < 0 && errno == EINTR);
    if (got < 0 || !WIFSTOPPED(status)) {  // the thread exited meanwhile
      hold.threads.erase(std::remove_if(hold.threads.begin(), hold.threads.end(),
                                        [tid](const HeldThread& t) { return t.tid == tid; }),
                         hold.threads.end());
      continue;
    }
    const int event = status >> 16;
    if (event == PTRACE_EVENT_CLONE) {
      unsigned long child = 0;
      if (ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &child) == 0 && !known(hold, static_cast<pid_t>(child))) {
        hold.threads.push_back({static_cast<pid_t>(child), 0});
        hold.seen.push_back(static_cast<pid_t>(child));
        waiting.push_back(static_cast<pid_t>(child));
      }
    } else if (event == 0) {
      // A signal reached the thread before the interrupt did: it waits in
      // its delivery stop, and gets the signal when it is let go.
      for (HeldThread& t : hold.threads) {
        if (t.tid == tid) t.resume_signal = WSTOPSIG(status);
      }
    }
  }
}

// Seizes one thread and waits for its stop; returns 0, or the errno of the
// seize (ESRCH: the thread ended before).
int seize(Hold& hold, pid_t tid) {
  if (ptrace(PTRACE_SEIZE, tid, nullptr, PTRACE_O_TRACECLONE) != 0) return errno;
  hold.threads.push_back({tid, 0});
  if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0) wait_for_stops(hold, {tid});
  return 0;
}

}  // namespace

HoldResult hold_process(Hold& hold, pid_t pid) {
  hold = Hold{pid, {}, {}};
  // The main thread first: whether we may trace the process is told by it.
  hold.seen.push_back(pid);
  if (const int error = seize(hold, pid)) {
    if (error == ESRCH) return HoldResult::no_process;
    if (error != EPERM && error != EACCES) return HoldResult::no_process;
    hold.other_tracer = tracer_of(pid);
    return hold.other_tracer != 0 ? HoldResult::already_traced : HoldResult::not_permitted;
  }
  for (bool more = true; more;) {
    more = false;
    for (pid_t tid : list_threads(pid)) {
      if (known(hold, tid)) continue;
      // Another thread of a process we may trace refuses only on its way
      // out (ESRCH, or EPERM once it is exiting): nothing to hold.
      hold.seen.push_back(tid);
      if (seize(hold, tid) == 0) more = true;
    }
  }
  const bool main_thread_held = std::any_of(hold.threads.begin(), hold.threads.end(),
                                            [pid](const HeldThread& t) { return t.tid == pid; });
  if (!main_thread_held) {
    release(hold);
    return HoldResult::ended;
  }
  return HoldResult::held;
}

void release(Hold& hold) {
  for (const HeldThread& t : hold.threads) {
    ptrace(PTRACE_DETACH, t.tid, nullptr, reinterpret_cast<void*>(static_cast<long>(t.resume_signal)));
  }
  hold.threads.clear();
}

}  // namespace zk::snap
