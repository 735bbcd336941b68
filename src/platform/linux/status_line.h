// The scan's status line as a signal handler sees it.
//
// The progress line of a long scan stands on the terminal's last line. A
// handler that is about to stop or end the process (Ctrl-Z's SIGTSTP, or a
// signal that ends it at once) calls erase_status_line() first, so that the
// shell's "Stopped" line and prompt land on a clean line; after SIGCONT the
// next poll point of the scan draws the line again.
#pragma once

namespace zk {

// Records how many columns the status line now on standard output takes, 0
// when none is shown. Called by the console before it draws the line and
// after it erases it.
void set_status_line_width(unsigned width);

// Overwrites the status line with blanks and returns the cursor to the start
// of its line, with write(2) only: safe in a signal handler. Does nothing when
// no line is shown.
void erase_status_line();

}  // namespace zk
