#include "platform/system_platform.h"

#include <cstdlib>

#include "platform/linux/clock.h"
#include "platform/linux/console.h"
#include "platform/linux/files.h"
#include "platform/linux/memory.h"
#include "platform/linux/processors.h"
#include "platform/linux/scan_signals.h"
#include "platform/linux/terminal_keyboard.h"

namespace zk {

int run_on_system(int argc, char** argv, ProgramBody body) {
  treat_file_size_limit_as_write_failure();
  LinuxConsole console;
  LinuxFiles files;
  LinuxMemory memory;
  TerminalKeyboard keyboard;
  LinuxClock clock;
  LinuxProcessors processors;
  Platform platform{console, files, memory, keyboard, &clock, &processors, std::getenv("ZK_COMP_THREADS")};
  const int status = body(argc, argv, platform);
  // The scan gives the terminal back itself; this covers a scan left by an
  // exception.
  keyboard.end_scan();
  // Ctrl-C and its kind stopped the scan as Esc does; now the program ends by
  // the signal, the one end whose exit status is not 0.
  end_by_stop_signal();
  return status;
}

}  // namespace zk
