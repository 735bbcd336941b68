// The reference evaluator, kept for checking the block evaluator: one code at
// one position, one byte at a time, in a walk of its own that shares nothing
// with the code it checks.
#pragma once

#include <array>
#include <cstdint>

#include "cond/conditions.h"

namespace zk::reference {

// The bytes that the evaluator sees: one block per input file and the
// position inside the blocks.
struct ScanPoint {
  std::array<const uint8_t*, MAX_FILES> buffers{};  // block of file n
  uint16_t cur_pos = 0;                             // position in every block
};

// Value of a well-formed code at the position: 0 to 255.
uint16_t eval_code(const cond_code& code, const ScanPoint& at);

// -1, 0 or 1 as d is negative, zero or positive.
int16_t sign_of(int16_t d);

// True when every valid condition holds at the position (always true when
// there is none). Stops at the first condition that fails.
bool test_conditions(const ConditionSet& set, const ScanPoint& at);

}  // namespace zk::reference
