// The operating system as the driver is given it.
#pragma once

#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory.h"

namespace zk {

struct Platform {
  Console& console;
  Files& files;
  Memory& memory;
  Keyboard& keyboard;
};

}  // namespace zk
