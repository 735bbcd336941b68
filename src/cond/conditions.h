// The condition table.
#pragma once

#include <array>
#include <cstdint>

#include "cond/code.h"

namespace zk {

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

// The fallback when no condition file can be opened: each file's byte must lie
// above the next file's.
void set_default_conditions(ConditionSet& set, uint16_t file_count);

}  // namespace zk
