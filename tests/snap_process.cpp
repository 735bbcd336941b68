/*
 * Starts the target with a pipe to its standard input and another from its standard output, then
 * observes it from outside. The constructor returns only after the target's first line has given
 * the two counter addresses. From then on each command writes one line and waits for one answer
 * line, with bytes read too far kept for the next call. Memory, state and tracer are read afresh
 * from /proc on each call, without the target's help.
 */
#include "snap_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zk::e2e {

namespace {

// Longest wait for an answer of the target; a test that waits longer fails.
constexpr int ANSWER_TIMEOUT_MS = 60000;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool ptrace_permitted(std::string& reason) {
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  // PTRACE_SEIZE attaches without stopping the child, so this tries the permission itself on a
  // process that only sleeps.
  bool permitted = ptrace(PTRACE_SEIZE, child, nullptr, nullptr) == 0;
  if (!permitted) reason = std::string("ptrace is not permitted here (") + std::strerror(errno) + ")";
  if (permitted) ptrace(PTRACE_DETACH, child, nullptr, nullptr);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return permitted;
}

TargetProcess::TargetProcess() {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps the pipe ends out of the target, while the dup2 copies on 0 and 1 lack the
  // flag and survive. Otherwise the target would hold a write end of its own input and never see
  // it end.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    execl(SNAP_TARGET_BINARY, SNAP_TARGET_BINARY, nullptr);
    // Reached only when execl fails; the parent then finds the pipe at its end and read_line
    // throws.
    _exit(121);
  }
  // While the parent kept its copy of the write end, read would not report the end of the output
  // after the target died.
  close(in_pipe[0]), close(out_pipe[1]);
  to_child_ = in_pipe[1], from_child_ = out_pipe[0];
  const std::string first = read_line();
  unsigned long long data = 0, heap = 0;
  if (std::sscanf(first.c_str(), "data %llx heap %llx", &data, &heap) != 2) {
    throw std::runtime_error("snap_target said: " + first);
  }
  data_counter_ = data, heap_counter_ = heap;
}

TargetProcess::~TargetProcess() {
  if (to_child_ >= 0) close(to_child_);
  if (from_child_ >= 0) close(from_child_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    kill(pid_, SIGCONT);
    waitpid(pid_, nullptr, 0);
  }
}

std::string TargetProcess::read_line() {
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    struct pollfd fd = {from_child_, POLLIN, 0};
    // The limit applies to each wait for more bytes, not to the whole line.
    if (poll(&fd, 1, ANSWER_TIMEOUT_MS) <= 0) throw std::runtime_error("snap_target gave no answer");
    char chunk[4096];
    const ssize_t n = read(from_child_, chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("snap_target ended");
    pending_.append(chunk, static_cast<size_t>(n));
    if (pending_.size() > 65536) throw std::runtime_error("snap_target talks too much");
  }
}

std::string TargetProcess::command(const std::string& text) {
  const std::string line = text + "\n";
  if (write(to_child_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("cannot write to snap_target");
  }
  return read_line();
}

int TargetProcess::byte_at(uint64_t address) const {
  const int fd = open(("/proc/" + std::to_string(pid_) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint8_t byte = 0;
  const ssize_t n = pread(fd, &byte, 1, static_cast<off_t>(address));
  close(fd);
  // An int leaves -1 distinct from the byte values 0 to 255.
  return n == 1 ? byte : -1;
}

char TargetProcess::state() const {
  const std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
  // The program name stands in parentheses and may itself contain one, so the last ')' counts: in
  // "42 (a) b) S 1" it is at 8 and the state at 10.
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

pid_t TargetProcess::tracer() const {
  const std::string status = read_file("/proc/" + std::to_string(pid_) + "/status");
  const size_t at = status.find("TracerPid:");
  return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 10);
}

bool TargetProcess::parent_saw_change() {
  int status = 0;
  // WNOHANG gives 0 when nothing has changed. A change that is reported is also consumed, so the
  // next call does not see it again.
  return waitpid(pid_, &status, WNOHANG | WUNTRACED | WCONTINUED) != 0;
}

}  // namespace zk::e2e
