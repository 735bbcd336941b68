// The tests' own target process (snap_target) run as a child: commands go
// through a pipe, its memory is read from /proc/PID/mem, and it is killed and
// reaped at every end of a test.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace zk::e2e {

// Whether this machine lets us trace a child of ours; the reason when not.
bool ptrace_permitted(std::string& reason);

class TargetProcess {
 public:
  TargetProcess();
  ~TargetProcess();
  TargetProcess(const TargetProcess&) = delete;
  TargetProcess& operator=(const TargetProcess&) = delete;

  pid_t pid() const { return pid_; }
  uint64_t data_counter() const { return data_counter_; }
  uint64_t heap_counter() const { return heap_counter_; }

  // Sends one command and returns its answer line (without the newline).
  std::string command(const std::string& text);

  // The byte at the address, read from /proc/PID/mem; -1 when unreadable.
  int byte_at(uint64_t address) const;

  // The state letter of /proc/PID/stat ('S', 'R', 'T', 't', ...).
  char state() const;
  // The TracerPid of /proc/PID/status.
  pid_t tracer() const;
  // Whether waitpid, asked for stops and continues, has anything to tell us
  // about the child: a stop its parent (the test) would see.
  bool parent_saw_change();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;  // answer bytes read past the last line
  uint64_t data_counter_ = 0;
  uint64_t heap_counter_ = 0;

  std::string read_line();
};

}  // namespace zk::e2e
