// zk_comp: lists the offsets at which a series of dumps meets the conditions
// of zk_comp.ini.
#include <cstdlib>
#include <new>

#include "driver/messages.h"
#include "driver/run.h"
#include "platform/linux/clock.h"
#include "platform/linux/console.h"
#include "platform/linux/files.h"
#include "platform/linux/memory.h"
#include "platform/linux/processors.h"
#include "platform/linux/scan_signals.h"
#include "platform/linux/terminal_keyboard.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  zk::treat_file_size_limit_as_write_failure();
  zk::LinuxConsole console;
  zk::LinuxFiles files;
  zk::LinuxMemory memory;
  zk::TerminalKeyboard keyboard;
  zk::LinuxClock clock;
  zk::LinuxProcessors processors;
  zk::Platform platform{
      console, files, memory, keyboard, &clock, &processors, std::getenv("ZK_COMP_THREADS")};
  int status = 0;
  try {
    status = zk::run(argc, argv, platform);
  } catch (const std::bad_alloc&) {
    // Only names and messages are allocated; when even they find no room the
    // run ends as it does when the block buffers find none.
    console.write(zk::msg::NOT_ENOUGH_MEMORY);
  }
  // The scan gives the terminal back itself; this covers a scan left by an
  // exception.
  keyboard.end_scan();
  // Ctrl-C and its kind stopped the scan as Esc does; now the program ends by
  // the signal, the one end whose exit status is not 0.
  zk::end_by_stop_signal();
  return status;
}
