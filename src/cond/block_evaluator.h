// The conditions over a whole tile of positions at once: each instruction of a
// code is one pass over the tile, the comparisons give a match mask, and the
// masks of all conditions are combined. The tests hold it to a reference
// evaluator that takes one position at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cond/conditions.h"
#include "platform/cpu.h"

namespace zk {

// Positions evaluated together. A code needs two tiles per entry of its value
// stack; at this size the stack of a usual code stays in the L1 cache.
inline constexpr uint32_t TILE_SIZE = 2048;

// The current block of every input file, entry n for file n.
using BlockBuffers = std::array<const uint8_t*, MAX_FILES>;

// A condition that can fail, with the outcomes it accepts as a set of bits
// (less 1, equal 2, greater 4).
struct PreparedCondition {
  const condition* cond;
  uint8_t relations;
};

// The kernels of one instruction set: all conditions over a tile, and the
// walk over its mask.
struct TileKernels {
  bool (*match)(const PreparedCondition* conditions, size_t cond_count, const BlockBuffers& buffers,
                uint32_t start, uint32_t n, uint8_t* scratch, uint8_t* mask);
  uint32_t (*next_match)(const uint8_t* mask, uint32_t from, uint32_t count);
};

// The kernels built for the instruction set; the baseline ones when this CPU
// cannot run it.
TileKernels kernels_for(Kernel kernel);

class BlockEvaluator {
 public:
  // The set must stay alive and unchanged while the evaluator is used. This
  // one keeps its scratch room on the heap.
  explicit BlockEvaluator(const ConditionSet& set, Kernel kernel = fastest_kernel());
  // Works in the given scratch room, scratch_size(set) bytes that stay alive
  // while the evaluator is used: the scan maps it with its buffers, where the
  // heap could not be counted on.
  BlockEvaluator(const ConditionSet& set, uint8_t* scratch, Kernel kernel);

  // The scratch room an evaluator of the set works in: two tiles for every
  // stack entry that its deepest code writes.
  static size_t scratch_size(const ConditionSet& set);

  // Sets mask[i] to 1 where every condition holds at position start + i of the
  // blocks and to 0 where one fails, for i below count (at most TILE_SIZE).
  // Returns false when no position of the tile matches; the mask then holds
  // nothing of use, as the conditions behind the first empty mask are skipped.
  bool match_tile(const BlockBuffers& buffers, uint32_t start, uint32_t count, uint8_t* mask);

  // Calls visit(pos) for every position below block_len where all conditions
  // hold, in rising order. visit returns false to stop; the result is false
  // when it did.
  template <class Visit>
  bool for_each_match(const BlockBuffers& buffers, uint32_t block_len, Visit&& visit);

 private:
  TileKernels kernels_;                                // built for the instruction set chosen
  std::array<PreparedCondition, MAX_CONDS> prepared_;  // the conditions that can fail, in table order
  unsigned prepared_count_ = 0;                        // entries of prepared_ in use
  bool never_ = false;                                 // a condition accepts no outcome at all
  std::vector<uint8_t> own_scratch_;                   // the scratch room, when the evaluator keeps its own
  uint8_t* scratch_ = nullptr;  // scratch_size bytes: two tiles per stack entry a code writes
  alignas(64) std::array<uint8_t, TILE_SIZE> mask_{};  // the match mask of the tile in hand
};

// The first position at or after from whose mask byte is set, or count when
// there is none.
uint32_t next_match(const uint8_t* mask, uint32_t from, uint32_t count, Kernel kernel);

template <class Visit>
bool BlockEvaluator::for_each_match(const BlockBuffers& buffers, uint32_t block_len, Visit&& visit) {
  for (uint32_t start = 0; start < block_len; start += TILE_SIZE) {
    const uint32_t count = block_len - start < TILE_SIZE ? block_len - start : TILE_SIZE;
    if (!match_tile(buffers, start, count, mask_.data())) continue;
    for (uint32_t at = kernels_.next_match(mask_.data(), 0, count); at < count;
         at = kernels_.next_match(mask_.data(), at + 1, count)) {
      if (!visit(start + at)) return false;
    }
  }
  return true;
}

}  // namespace zk
