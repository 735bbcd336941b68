// A code slot filled from a list of bytes, for tests that write codes by hand.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "cond/code.h"

namespace zk::test {

inline cond_code code_of(std::initializer_list<uint8_t> bytes) {
  cond_code code{};
  std::copy(bytes.begin(), bytes.end(), code.begin());
  return code;
}

}  // namespace zk::test
