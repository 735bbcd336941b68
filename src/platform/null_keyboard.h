// A keyboard that never has a key: for runs without a terminal.
#pragma once

#include "platform/keyboard.h"

namespace zk {

class NullKeyboard final : public Keyboard {
 public:
  uint16_t poll_key() override { return 0; }
};

}  // namespace zk
