// zk_comp: lists the offsets at which a series of dumps meets the conditions
// of zk_comp.ini.
#include <new>

#include "driver/messages.h"
#include "driver/run.h"
#include "platform/system_platform.h"

namespace {

int run_tool(int argc, char** argv, zk::Platform& platform) {
  try {
    return zk::run(argc, argv, platform);
  } catch (const std::bad_alloc&) {
    // Only names and messages are allocated; when even they find no room the
    // run ends as it does when the block buffers find none.
    platform.console.write(zk::msg::NOT_ENOUGH_MEMORY);
    return 0;
  }
}

}  // namespace

int main(int argc, char** argv) { return zk::run_on_system(argc, argv, run_tool); }
