// The condition table and the test of all its conditions at one position.
#pragma once

#include <array>
#include <cstdint>

#include "cond/code.h"

namespace zk {

class Console;

// The most conditions one run holds.
inline constexpr unsigned MAX_CONDS = 50;

// One condition: it holds when the sign of left minus right is one of the two
// accept entries (their order does not matter).
struct condition {
  cond_code left{};                                  // code of the left side
  cond_code right{};                                 // code of the right side
  std::array<int8_t, 2> accept{REL_NONE, REL_NONE};  // accepted outcomes
};

// All conditions of a run. Entries 0 to cond_count - 1 are valid, in the order
// they were stored; the entries above may hold the rest of a refused line.
struct ConditionSet {
  std::array<condition, MAX_CONDS> cond_table{};  // the conditions
  uint16_t cond_count = 0;                        // number of valid conditions
};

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

// The fallback when no condition file can be opened: each file's byte must lie
// above the next file's. Prints the notice that says so.
void set_default_conditions(ConditionSet& set, uint16_t file_count, Console& console);

// Largest number of values a well-formed code holds on the stack at once.
unsigned stack_depth(const cond_code& code);

}  // namespace zk
