#include "e2e_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace zk::e2e {

Folder::Folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zk_e2e_XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

Folder::~Folder() {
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
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Folder::exists(const std::string& name) const {
  struct stat st;
  return lstat(at(name).c_str(), &st) == 0;
}

std::vector<std::string> Folder::names() const {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

void exec_tool(const std::vector<std::string>& args) { exec_program(ZK_COMP_BINARY, args); }

void exec_program(const char* program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program, argv.data());
  _exit(121);
}

Outcome run_tool(const Folder& folder, const std::vector<std::string>& args, RunOptions options) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]), close(err_pipe[0]);
    if (chdir(folder.path().c_str()) != 0) _exit(120);
    const int input = open(options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY);
    dup2(input, 0);
    if (options.address_space_limit) {
      struct rlimit limit = {options.address_space_limit, options.address_space_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.file_size_limit) {
      struct rlimit limit = {options.file_size_limit, options.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, SIG_IGN);
    }
    if (options.user >= 0 && (setgid(options.user) != 0 || setuid(options.user) != 0)) _exit(119);
    exec_program(options.program ? options.program : ZK_COMP_BINARY, args);
  }
  close(out_pipe[1]), close(err_pipe[1]);
  if (options.while_running) options.while_running(child);
  Outcome outcome;
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[65536];
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

std::string mask_memory(const std::string& out) {
  static const std::regex figure(" Available memory : [0-9]+ Kb\\.\n");
  return std::regex_replace(out, figure, " Available memory : # Kb.\n");
}

void expect_run(const Folder& folder, const std::vector<std::string>& args, const std::string& out) {
  const Outcome outcome = run_tool(folder, args);
  EXPECT_EQ(mask_memory(outcome.out), out);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text.push_back(static_cast<char>(v));
  return text;
}

}  // namespace zk::e2e
