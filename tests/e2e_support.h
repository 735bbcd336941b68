// Running the real binary in a temporary folder of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "expected_output.h"

namespace zk::e2e {

using test::available_memory;
using test::cant_open_output;
using test::cant_read;
using test::cant_write;
using test::comparing;
using test::correct_conditions;
using test::DEFAULT_NOTICE;
using test::default_scan_head;
using test::HEAD;
using test::help;
using test::HELP_SAMPLES;
using test::help_samples;
using test::NOT_ENOUGH_MEMORY;
using test::report_line;
using test::report_lines;
using test::scan_head;
using test::series_name;
using test::size_buffer;
using test::USAGE;

// A fresh temporary folder, removed with everything in it at the end.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  // The file's bytes; a file that is not there fails the test (and reads as
  // empty), so that a report that was never made never passes for an empty one.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names in the folder, sorted: what a run left there.
  std::vector<std::string> names() const { return names_in(path_); }
  static std::vector<std::string> names_in(const std::string& folder);

 private:
  std::string path_;
};

struct Outcome {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status, or 128 + signal
};

// The most any file that a run writes may grow to, and the most of its
// standard output a test keeps: a faulty build that reports every offset of a
// large dump must fail its test, not fill the disk or the memory.
inline constexpr uint64_t WRITE_LIMIT = 256ull << 20;
// How long a run may take before it counts as a hang and is killed.
inline constexpr int RUN_TIME_LIMIT_MS = 60000;

struct RunOptions {
  uint64_t address_space_limit = 0;  // bytes, 0 for none
  uint64_t data_limit = 0;           // bytes, 0 for none
  uint64_t file_size_limit = WRITE_LIMIT;
  const char* program = nullptr;  // the binary to run; null for zk_comp
  std::string input;              // the file standard input reads; empty for /dev/null
  int user = -1;                  // a user id to run as (needs root); -1 for ours
  // Called in the parent with the child's pid while it runs, before its
  // output is read (to signal it, say).
  std::function<void(pid_t)> while_running;
  const char* threads = nullptr;  // ZK_COMP_THREADS for the run; unset when null
};

// In a child process: replaces it with zk_comp and the arguments, with the
// files it writes bounded by file_size_limit.
[[noreturn]] void exec_tool(const std::vector<std::string>& args, uint64_t file_size_limit = WRITE_LIMIT);

// The same for any program.
[[noreturn]] void exec_program(const char* program, const std::vector<std::string>& args,
                               uint64_t file_size_limit = WRITE_LIMIT);

// True when the tool under test is the Windows build, run through Wine.
bool tool_is_windows_build();

// Skips a test of what only the Linux build does, and says why.
#define ZK_LINUX_ONLY(reason) \
  if (::zk::e2e::tool_is_windows_build()) GTEST_SKIP() << "the Windows build has no " << (reason)

// Run options with one limit set.
inline RunOptions limited(uint64_t RunOptions::*limit, uint64_t bytes) {
  RunOptions options;
  options.*limit = bytes;
  return options;
}

// Runs zk_comp (or options.program) with the arguments in the folder,
// standard input /dev/null unless options.input names a file. A
// run that writes more than WRITE_LIMIT to its standard output or takes
// longer than RUN_TIME_LIMIT_MS is killed, and fails the test.
Outcome run_tool(const Folder& folder, const std::vector<std::string>& args, RunOptions options = {});

// Opens the writing end of a FIFO without waiting for good: waits until the
// tool opens its reading end, up to RUN_TIME_LIMIT_MS. Returns the descriptor
// (in blocking mode), or -1 when no reader came.
int open_fifo_for_writing(const std::string& path);

// Milliseconds on the monotonic clock, for the tests' time limits.
int64_t now_ms();

// The output with the machine's own free-memory figure replaced by "#".
std::string mask_memory(const std::string& out);

// Runs the tool and expects exactly this standard output (free-memory figure
// masked), nothing on standard error and exit status 0.
void expect_run(const Folder& folder, const std::vector<std::string>& args, const std::string& out);

// Bytes from a string of byte values.
std::string bytes(std::initializer_list<int> values);

}  // namespace zk::e2e
