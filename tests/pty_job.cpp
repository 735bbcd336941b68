#include "pty_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "platform/linux/write_all.h"

namespace zk::e2e {

namespace {

// What the shell tells the test: the job's pid, a stop, the end.
constexpr char EVENT_STARTED = 'P', EVENT_STOPPED = 'Z', EVENT_ENDED = 'X';

void send_event(int fd, char event, int value) {
  char message[1 + sizeof value];
  message[0] = event;
  std::memcpy(message + 1, &value, sizeof value);
  write_all(fd, message, sizeof message);
}

struct JobSetup {
  const char* folder;
  const char* input_file;  // nullptr: the terminal
  int output;              // the job's standard output
  int terminal;
  bool foreground;
  const std::vector<std::string>* args;
};

// The job: a process group of its own, given the terminal when it runs in
// the foreground, with every signal at its default as a shell leaves them.
[[noreturn]] void exec_job(const JobSetup& job) {
  setpgid(0, 0);
  if (job.foreground) tcsetpgrp(job.terminal, getpid());
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (chdir(job.folder) != 0) _exit(120);
  const int input = job.input_file ? open(job.input_file, O_RDONLY) : job.terminal;
  if (input < 0) _exit(120);
  dup2(input, 0);
  dup2(job.output, 1);
  dup2(job.terminal, 2);
  exec_tool(*job.args);
}

// A job-control shell of one job: a session with the terminal as its
// controlling terminal; on a stop it takes the terminal back and waits for
// "fg" or "bg", as an interactive shell does.
[[noreturn]] void run_shell(const JobSetup& job, int events, int commands) {
  setsid();
  if (ioctl(job.terminal, TIOCSCTTY, 0) != 0) _exit(122);
  signal(SIGTTOU, SIG_IGN);  // a shell hands the terminal over from the background
  const pid_t pid = fork();
  if (pid == 0) exec_job(job);
  setpgid(pid, pid);
  send_event(events, EVENT_STARTED, pid);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      _exit(123);
    }
    if (!WIFSTOPPED(status)) {
      send_event(events, EVENT_ENDED, status);
      _exit(0);
    }
    tcsetpgrp(job.terminal, getpgrp());
    send_event(events, EVENT_STOPPED, WSTOPSIG(status));
    char command;
    ssize_t n;
    do n = read(commands, &command, 1);
    while (n < 0 && errno == EINTR);
    if (n != 1) {  // the test is gone
      kill(-pid, SIGKILL);
      continue;
    }
    if (command == 'F') tcsetpgrp(job.terminal, pid);  // "bg" ('B') leaves the terminal to the shell
    kill(-pid, SIGCONT);
  }
}

}  // namespace

PtyJob::PtyJob(const Folder& folder, const std::vector<std::string>& args, JobOptions options) {
  // A shell that went away must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  winsize size = {};
  size.ws_col = options.columns;
  size.ws_row = options.rows;
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  termios raw_output = settings();
  raw_output.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(slave_, TCSANOW, &raw_output);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  int events[2], commands[2], output[2] = {-1, -1};
  if (pipe2(events, O_CLOEXEC) != 0 || pipe2(commands, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  if (options.output_to_pipe && pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  const JobSetup job = {folder.path().c_str(),
                        options.input_file.empty() ? nullptr : options.input_file.c_str(),
                        options.output_to_pipe ? output[1] : slave_,
                        slave_,
                        options.foreground,
                        &args};

  shell_ = fork();
  if (shell_ < 0) throw std::runtime_error("fork failed");
  if (shell_ == 0) {
    close(master_), close(events[0]), close(commands[1]);
    if (output[0] >= 0) close(output[0]);
    run_shell(job, events[1], commands[0]);
  }
  close(events[1]), close(commands[0]);
  if (output[1] >= 0) close(output[1]);
  events_ = events[0];
  commands_ = commands[1];
  output_pipe_ = output[0];
  if (!pump_until([&] { return job_ > 0 || ended_; })) throw std::runtime_error("the shell did not start");
}

PtyJob::~PtyJob() {
  if (!ended_) {
    if (job_ > 0) kill(-job_, SIGKILL), kill(job_, SIGKILL);
    kill(shell_, SIGKILL);
  }
  waitpid(shell_, nullptr, 0);
  for (int fd : {master_, slave_, events_, commands_, output_pipe_}) {
    if (fd >= 0) close(fd);
  }
}

termios PtyJob::settings() const {
  termios now;
  std::memset(&now, 0, sizeof now);
  tcgetattr(slave_, &now);
  return now;
}

int PtyJob::status_flags() const { return fcntl(slave_, F_GETFL); }

void PtyJob::type(const std::string& keys) { write_all(master_, keys.data(), keys.size()); }

bool PtyJob::typed_keys_arrived() {
  return pump_until([&] {
    pollfd ready = {slave_, POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
  });
}

bool PtyJob::typed_keys_taken() {
  return pump_until([&] {
    pollfd ready = {slave_, POLLIN, 0};
    return poll(&ready, 1, 0) == 0;
  });
}

bool PtyJob::wait_for_key_mode() {
  return pump_until([&] { return (settings().c_lflag & ICANON) == 0; });
}

bool PtyJob::wait_for_stop() {
  const bool stopped = pump_until([&] { return stops_ > stops_seen_ || ended_; }) && stops_ > stops_seen_;
  stops_seen_ = stops_;
  return stopped;
}

bool PtyJob::wait_for_output(const std::string& text, size_t from) {
  const auto seen = [&] { return output_.find(text, from) != std::string::npos; };
  return pump_until([&] { return seen() || ended_; }) && seen();
}

void PtyJob::send_signal(int signal_number) {
  if (job_ > 0) kill(job_, signal_number);
}

void PtyJob::resume_in_foreground() { write_all(commands_, "F", 1); }

const std::string& PtyJob::output_so_far() {
  // Bytes written before this call are in the terminal or the pipe by now; a
  // short wait takes in what a busy test machine is slow to hand over.
  const int64_t until = now_ms() + 100;
  while (now_ms() < until) pump(10);
  return output_;
}

void PtyJob::resume_in_background() { write_all(commands_, "B", 1); }

void PtyJob::resize(unsigned short columns) {
  winsize size = {};
  ioctl(master_, TIOCGWINSZ, &size);
  size.ws_col = columns;
  ioctl(master_, TIOCSWINSZ, &size);
}

bool PtyJob::wait_for_end() {
  if (!pump_until([&] { return ended_; })) return false;
  // The job is gone: what it wrote is all in the terminal by now.
  while (pump(0)) {
  }
  return true;
}

void PtyJob::close_output_pipe() {
  if (output_pipe_ >= 0) close(output_pipe_);
  output_pipe_ = -1;
}

template <class Done>
bool PtyJob::pump_until(Done done) {
  const int64_t deadline = now_ms() + WAIT_LIMIT_MS;
  while (!done()) {
    if (now_ms() > deadline) return false;
    pump(1);
  }
  return true;
}

bool PtyJob::pump(int timeout_ms) {
  pollfd fds[3] = {{events_, POLLIN, 0}, {master_, POLLIN, 0}, {output_pipe_, POLLIN, 0}};
  if (poll(fds, 3, timeout_ms) <= 0) return false;
  char chunk[65536];
  bool got_output = false;
  for (int n = 1; n < 3; ++n) {
    if (fds[n].fd < 0 || (fds[n].revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t got = read(fds[n].fd, chunk, sizeof chunk);
    if (got > 0 && output_.size() < WRITE_LIMIT) output_.append(chunk, static_cast<size_t>(got));
    if (got > 0) got_output = true;
    if (got == 0 && n == 2) close_output_pipe();
  }
  if (output_.size() >= WRITE_LIMIT && !output_overflowed_ && job_ > 0) {
    ADD_FAILURE() << "the job wrote more than " << WRITE_LIMIT << " bytes and was killed";
    output_overflowed_ = true;
    kill(-job_, SIGKILL);
  }
  if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) return got_output;
  const ssize_t got = read(events_, chunk, sizeof chunk);
  if (got > 0) events_seen_.append(chunk, static_cast<size_t>(got));
  int value;
  while (events_seen_.size() >= 1 + sizeof value) {
    std::memcpy(&value, events_seen_.data() + 1, sizeof value);
    switch (events_seen_[0]) {
      case EVENT_STARTED: job_ = value; break;
      case EVENT_STOPPED: ++stops_; break;
      case EVENT_ENDED: status_ = value, ended_ = true; break;
    }
    events_seen_.erase(0, 1 + sizeof value);
  }
  return got_output || got > 0;
}

}  // namespace zk::e2e
