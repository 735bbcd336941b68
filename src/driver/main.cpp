// zk_comp: lists the offsets at which a series of dumps meets the conditions
// of zk_comp.ini.
#include <new>

#include "driver/messages.h"
#include "driver/run.h"
#include "platform/linux_clock.h"
#include "platform/linux_console.h"
#include "platform/linux_files.h"
#include "platform/linux_memory.h"
#include "platform/null_keyboard.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  zk::LinuxConsole console;
  zk::LinuxFiles files;
  zk::LinuxMemory memory;
  zk::NullKeyboard keyboard;
  zk::LinuxClock clock;
  zk::Platform platform{console, files, memory, keyboard, &clock};
  try {
    return zk::run(argc, argv, platform);
  } catch (const std::bad_alloc&) {
    // Only names and messages are allocated; when even they find no room the
    // run ends as it does when the block buffers find none.
    console.write(zk::msg::NOT_ENOUGH_MEMORY);
    return 0;
  }
}
