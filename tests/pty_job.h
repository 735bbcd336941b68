// zk_comp run as a job of a small job-control shell on a pseudo-terminal of
// its own, so that the tests can type keys, press Ctrl-C and Ctrl-Z, and look
// at the terminal's settings before, during and after the scan. Output
// processing is off, so what the job wrote comes back byte for byte.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace zk::e2e {

struct JobOptions {
  bool foreground = true;       // the job gets the terminal, as a shell gives it
  std::string input_file;       // standard input from this file; empty: the terminal
  bool output_to_pipe = false;  // standard output to a pipe; otherwise the terminal
  unsigned short columns = 80;  // the terminal's size
  unsigned short rows = 24;
};

// How long any wait of these tests may take before it counts as a hang.
inline constexpr int WAIT_LIMIT_MS = 20000;

class PtyJob {
 public:
  PtyJob(const Folder& folder, const std::vector<std::string>& args, JobOptions options = {});
  ~PtyJob();
  PtyJob(const PtyJob&) = delete;
  PtyJob& operator=(const PtyJob&) = delete;

  // The terminal's own side (the job's standard input when it is the
  // terminal): its settings and file status flags are the ones the job sees.
  int terminal() const { return slave_; }
  termios settings() const;
  int status_flags() const;

  // Bytes typed at the keyboard.
  void type(const std::string& keys);
  // True once typed bytes wait in the terminal to be read (in key mode).
  bool typed_keys_arrived();
  // True once the typed bytes have been read off the terminal: under Wine its
  // console takes them at once, to hand them to the tool as key events.
  bool typed_keys_taken();
  // True once the terminal is out of canonical mode (the scan is polling).
  bool wait_for_key_mode();

  // True when the job stopped (Ctrl-Z); false on its end or a hang.
  bool wait_for_stop();
  // Sends the job a signal, as kill(1) does.
  void send_signal(int signal_number);
  // "fg": the shell gives the terminal back to the job and continues it.
  void resume_in_foreground();
  // "bg": the shell continues the job and keeps the terminal.
  void resume_in_background();
  // The terminal's window gets this many columns, as when it is resized.
  void resize(unsigned short columns);
  // True when the job ended; its wait status is then in status() and all it
  // wrote in output().
  bool wait_for_end();
  int status() const { return status_; }

  // Everything the job wrote to the terminal or to its output pipe.
  const std::string& output() const { return output_; }
  // The output with what the job has written by now taken in.
  const std::string& output_so_far();
  // True once the output from byte `from` on holds the text; false on the
  // job's end or a hang.
  bool wait_for_output(const std::string& text, size_t from = 0);
  // Stops reading the output pipe: the job's next write there fails.
  void close_output_pipe();

 private:
  // Reads what the job and the shell wrote, waiting up to timeout_ms; false
  // when there was nothing.
  bool pump(int timeout_ms);
  template <class Done>
  bool pump_until(Done done);

  int master_ = -1, slave_ = -1;
  int events_ = -1, commands_ = -1;  // from and to the shell
  int output_pipe_ = -1;
  pid_t shell_ = -1, job_ = -1;
  int status_ = -1;
  bool ended_ = false;
  bool output_overflowed_ = false;  // the job wrote more than WRITE_LIMIT and was killed
  unsigned stops_ = 0, stops_seen_ = 0;
  std::string events_seen_;  // bytes from the shell not yet taken apart
  std::string output_;
};

}  // namespace zk::e2e
