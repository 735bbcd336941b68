/*
 * Runs a command-line program in a temporary folder and collects its two output streams and its
 * status for tests to compare. A run forks: the child arranges its descriptors, limits and
 * environment and then replaces itself with the program, while the parent reads both pipes to
 * their end and only then reaps the child. A run that takes too long or writes too much is killed
 * and recorded as a test failure, and its outcome still comes back; a folder or pipe that cannot
 * be made throws.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "same_text.h"

namespace zk::e2e {

Folder::Folder() {
  // mkdtemp replaces the six X's in place, so it needs a writable string of its own.
  std::string pattern = (std::filesystem::temp_directory_path() / "zk_e2e_XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

Folder::~Folder() {
  // The error_code overload keeps a failed removal from throwing; an exception leaving a
  // destructor would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void Folder::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(at(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

void Folder::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  write(name, std::string(bytes.begin(), bytes.end()));
}

std::string Folder::read(const std::string& name) const {
  std::ifstream in(at(name), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << name << " is not there to be read";
    return "";
  }
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Folder::exists(const std::string& name) const {
  struct stat st;
  // lstat looks at the name itself and does not follow a link, so a dangling symbolic link counts
  // as existing.
  return lstat(at(name).c_str(), &st) == 0;
}

std::vector<std::string> Folder::names_in(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    found.push_back(entry.path().filename());
  // Directory iteration has no set order; sorting lets a test compare the names with a fixed list.
  std::sort(found.begin(), found.end());
  return found;
}

namespace {

void set_limit(int resource, uint64_t bytes) {
  if (bytes == 0) return;
  // Soft and hard limit are both set, so an unprivileged program cannot raise its own bound again.
  const struct rlimit limit = {bytes, bytes};
  setrlimit(resource, &limit);
}

}  // namespace

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The program that starts a build for another system (wine), empty for none.
#ifndef ZK_TOOL_WRAPPER
#define ZK_TOOL_WRAPPER ""
#endif

void exec_tool(const std::vector<std::string>& args, uint64_t file_size_limit) {
  // A build for another system starts through its wrapper: wine zk_comp.exe.
  if (ZK_TOOL_WRAPPER[0] != '\0') {
    std::vector<std::string> wrapped{ZK_COMP_BINARY};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    exec_program(ZK_TOOL_WRAPPER, wrapped, file_size_limit);
  }
  exec_program(ZK_COMP_BINARY, args, file_size_limit);
}

void exec_program(const char* program, const std::vector<std::string>& args, uint64_t file_size_limit) {
  set_limit(RLIMIT_FSIZE, file_size_limit);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program, argv.data());
  // _exit skips the exit handlers and stream buffers that fork copied from the test process.
  // Status 121 marks a failed exec, as 120 and 119 mark a failed chdir and a failed change of user
  // in run_tool.
  _exit(121);
}

bool tool_is_windows_build() {
  const std::string_view tool = ZK_COMP_BINARY;
  return tool.size() > 4 && tool.substr(tool.size() - 4) == ".exe";
}

Outcome run_tool(const Folder& folder, const std::vector<std::string>& args, RunOptions options) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (chdir(folder.path().c_str()) != 0) _exit(120);
    const int input = open(options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY);
    dup2(input, 0);
    set_limit(RLIMIT_AS, options.address_space_limit);
    set_limit(RLIMIT_DATA, options.data_limit);
    if (options.threads != nullptr)
      setenv("ZK_COMP_THREADS", options.threads, 1);
    else
      unsetenv("ZK_COMP_THREADS");
    // The group changes first, because after setuid has given up root the setgid would be refused.
    if (options.user >= 0 && (setgid(options.user) != 0 || setuid(options.user) != 0)) _exit(119);
    if (options.program) exec_program(options.program, args, options.file_size_limit);
    exec_tool(args, options.file_size_limit);
  }
  // While the parent holds a writing end, its reads never see the end of the output and the loop
  // below could not finish, even after a kill.
  close(out_pipe[1]), close(err_pipe[1]);
  if (options.while_running) options.while_running(child);
  Outcome outcome;
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_pipes = 2;
  const int64_t deadline = now_ms() + RUN_TIME_LIMIT_MS;
  bool killed = false;
  while (open_pipes > 0) {
    if (!killed && now_ms() > deadline) {
      ADD_FAILURE() << "the run took longer than " << RUN_TIME_LIMIT_MS << " ms and was killed";
      kill(child, SIGKILL), killed = true;
    }
    // A silent run still lets this loop turn every 100 ms, so the deadline is checked.
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[65536];
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        // The size is tested before the append, so a sink may pass WRITE_LIMIT by less than one
        // chunk; later output is read and dropped, which keeps the pipe draining.
        if (sinks[i]->size() < WRITE_LIMIT) sinks[i]->append(chunk, static_cast<size_t>(n));
        if (!killed && sinks[i]->size() >= WRITE_LIMIT) {
          ADD_FAILURE() << "the run wrote more than " << WRITE_LIMIT << " bytes and was killed";
          kill(child, SIGKILL), killed = true;
        }
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A run ended by SIGKILL, signal 9, gives 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

int open_fifo_for_writing(const std::string& path) {
  // A reader that goes away must fail the test's write, not kill the test.
  signal(SIGPIPE, SIG_IGN);
  const int64_t deadline = now_ms() + RUN_TIME_LIMIT_MS;
  for (;;) {
    // Without a reader a non-blocking open fails at once instead of waiting.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // Blocking mode lets a writer wait for room in a full FIFO, where a non-blocking write would
      // fail with EAGAIN.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO && errno != EINTR) return -1;
    if (now_ms() > deadline) return -1;
    usleep(1000);
  }
}

std::string mask_memory(const std::string& out) {
  static const std::regex figure(" Available memory : [0-9]+ Kb\\.\n");
  return std::regex_replace(out, figure, available_memory(test::MASKED));
}

void expect_run(const Folder& folder, const std::vector<std::string>& args, const std::string& out) {
  const Outcome outcome = run_tool(folder, args);
  EXPECT_SAME_TEXT(mask_memory(outcome.out), out);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text.push_back(static_cast<char>(v));
  return text;
}

}  // namespace zk::e2e
