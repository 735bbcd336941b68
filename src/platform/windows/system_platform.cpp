#include "platform/system_platform.h"

#include <cstdlib>

#include "platform/windows/clock.h"
#include "platform/windows/console.h"
#include "platform/windows/console_keyboard.h"
#include "platform/windows/files.h"
#include "platform/windows/memory.h"
#include "platform/windows/processors.h"

namespace zk {

int run_on_system(int argc, char** argv, ProgramBody body) {
  WindowsConsole console;
  WindowsFiles files;
  WindowsMemory memory;
  ConsoleKeyboard keyboard;
  WindowsClock clock;
  WindowsProcessors processors;
  Platform platform{console, files, memory, keyboard, &clock, &processors, std::getenv("ZK_COMP_THREADS")};
  const int status = body(argc, argv, platform);
  // The scan gives the console back itself; this covers a scan left by an
  // exception.
  keyboard.end_scan();
  // Ctrl-C stopped the scan as Esc does; now the program ends as one ended by
  // Ctrl-C, the one end whose exit status is not 0.
  end_by_stop_request();
  return status;
}

}  // namespace zk
