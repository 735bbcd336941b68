// The block evaluator: plain loops over byte rows that the compiler turns into
// vector code. The loops are inlined into one function that is built twice,
// for AVX2 and for the baseline x86-64; the evaluator is given the one to run.
#include "cond/block_evaluator.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zk {

namespace {

// The kernels must land inside the function built for an instruction set so
// that they are built for it too.
#define ZK_KERNEL [[gnu::always_inline]] inline

// The outcomes of a comparison as bits, so that an accept pair is one set.
constexpr uint8_t REL_BIT_LESS = 1;
constexpr uint8_t REL_BIT_EQUAL = 2;
constexpr uint8_t REL_BIT_GREATER = 4;

// An accept entry that is no outcome of a comparison (REL_NONE) matches nothing.
uint8_t relation_bit(int8_t accept) {
  switch (accept) {
    case REL_LESS: return REL_BIT_LESS;
    case REL_EQUAL: return REL_BIT_EQUAL;
    case REL_GREATER: return REL_BIT_GREATER;
    default: return 0;
  }
}

uint8_t outcome_bit(uint8_t left, uint8_t right) {
  return left < right ? REL_BIT_LESS : (left == right ? REL_BIT_EQUAL : REL_BIT_GREATER);
}

// One entry of the tile stack: a row with a value for every position of the
// tile, or one constant for all of them. A row is an input block itself or a
// tile of the scratch room.
struct Operand {
  const uint8_t* row;  // nullptr for a constant
  uint8_t value;       // the constant
};

// The two kinds of element source a kernel reads.
struct Row {
  const uint8_t* at;
  ZK_KERNEL uint8_t operator[](uint32_t i) const { return at[i]; }
};
struct Splat {
  uint8_t value;
  ZK_KERNEL uint8_t operator[](uint32_t) const { return value; }
};

// The operators on one pair of values, written without branches so that the
// loops over a tile vectorise. They also fold two constants.
struct Add {
  ZK_KERNEL uint8_t operator()(uint8_t a, uint8_t b) const { return static_cast<uint8_t>(a + b); }
};
struct Sub {
  ZK_KERNEL uint8_t operator()(uint8_t a, uint8_t b) const { return static_cast<uint8_t>(a - b); }
};
struct Mul {
  ZK_KERNEL uint8_t operator()(uint8_t a, uint8_t b) const { return static_cast<uint8_t>(a * b); }
};
// a / b rounded down, 0 for b = 0. There is no vector integer division, but
// a float holds both bytes exactly and its rounded quotient never reaches the
// next whole number: a quotient that is not whole lies at least 1/255 below
// it, far more than the float's rounding error. So the truncated float
// quotient is the exact one.
struct Slash {
  ZK_KERNEL uint8_t operator()(uint8_t a, uint8_t b) const {
    const int32_t divisor = b;
    const int32_t nonzero = divisor != 0;
    const float q = static_cast<float>(int32_t{a}) / static_cast<float>(divisor | (1 - nonzero));
    return static_cast<uint8_t>(static_cast<int32_t>(q) & -nonzero);
  }
};
struct And {
  ZK_KERNEL uint8_t operator()(uint8_t a, uint8_t b) const { return a & b; }
};
struct Or {
  ZK_KERNEL uint8_t operator()(uint8_t a, uint8_t b) const { return a | b; }
};
struct Xor {
  ZK_KERNEL uint8_t operator()(uint8_t a, uint8_t b) const { return a ^ b; }
};

// The six relations that can both hold and fail, as 0 or 1.
struct Less {
  ZK_KERNEL uint8_t operator()(uint8_t a, uint8_t b) const { return a < b; }
};
struct Equal {
  ZK_KERNEL uint8_t operator()(uint8_t a, uint8_t b) const { return a == b; }
};
struct Greater {
  ZK_KERNEL uint8_t operator()(uint8_t a, uint8_t b) const { return a > b; }
};
struct LessEqual {
  ZK_KERNEL uint8_t operator()(uint8_t a, uint8_t b) const { return a <= b; }
};
struct GreaterEqual {
  ZK_KERNEL uint8_t operator()(uint8_t a, uint8_t b) const { return a >= b; }
};
struct Differ {
  ZK_KERNEL uint8_t operator()(uint8_t a, uint8_t b) const { return a != b; }
};

// One operator over the tile: out never overlaps a row that it reads.
template <class Op, class A, class B>
ZK_KERNEL void apply_over(uint8_t* __restrict out, A a, B b, uint32_t n, Op op) {
  for (uint32_t i = 0; i < n; ++i) out[i] = op(a[i], b[i]);
}

template <class Op>
ZK_KERNEL Operand apply_op(Op op, Operand a, Operand b, uint32_t n, uint8_t* out) {
  if (a.row == nullptr && b.row == nullptr) return {nullptr, op(a.value, b.value)};
  if (a.row != nullptr && b.row != nullptr) {
    apply_over(out, Row{a.row}, Row{b.row}, n, op);
  } else if (a.row != nullptr) {
    apply_over(out, Row{a.row}, Splat{b.value}, n, op);
  } else {
    apply_over(out, Splat{a.value}, Row{b.row}, n, op);
  }
  return {out, 0};
}

ZK_KERNEL Operand apply_opcode(uint8_t opcode, Operand a, Operand b, uint32_t n, uint8_t* out) {
  switch (opcode) {
    case OP_ADD: return apply_op(Add{}, a, b, n, out);
    case OP_SUB: return apply_op(Sub{}, a, b, n, out);
    case OP_MUL: return apply_op(Mul{}, a, b, n, out);
    case OP_SLASH: return apply_op(Slash{}, a, b, n, out);
    case OP_AND: return apply_op(And{}, a, b, n, out);
    case OP_OR: return apply_op(Or{}, a, b, n, out);
    default: return apply_op(Xor{}, a, b, n, out);
  }
}

// The value of a code at every position of the tile. Stack entry k keeps its
// results in two tiles of the scratch room and writes into the one that its
// left operand does not occupy, so no kernel writes over what it reads.
// An operator that finds fewer than two values (no well-formed code has one)
// empties the stack, as stack_depth counts it.
ZK_KERNEL Operand evaluate(const cond_code& code, const BlockBuffers& buffers, uint32_t start, uint32_t n,
                           uint8_t* slots) {
  std::array<Operand, EVAL_STACK_SIZE> stack;
  unsigned depth = 0;
  for (unsigned i = 0; i < CODE_SIZE; ++i) {
    const uint8_t op = code[i];
    if (op == OP_END) break;
    if (op == OP_FILE || op == OP_CONST) {
      if (i + 1 == CODE_SIZE) break;  // the operand would lie beyond the slot
      const uint8_t operand = code[++i];
      stack[depth++] = op == OP_FILE ? Operand{buffers[operand] + start, 0} : Operand{nullptr, operand};
    } else if (op >= OP_ADD && op <= OP_XOR) {
      if (depth < 2) {
        depth = 0;
        continue;
      }
      --depth;
      Operand& a = stack[depth - 1];
      uint8_t* out = slots + 2 * size_t{depth - 1} * TILE_SIZE;
      if (out == a.row) out += TILE_SIZE;
      a = apply_opcode(op, a, stack[depth], n, out);
    }
    // Any other byte is an instruction without effect.
  }
  return depth == 0 ? Operand{nullptr, 0} : stack[depth - 1];
}

// Sets (First) or narrows the mask by one relation; true when a position is
// still set.
template <bool First, class Rel, class A, class B>
ZK_KERNEL bool compare_over(uint8_t* __restrict mask, A a, B b, uint32_t n, Rel rel) {
  uint8_t any = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t m = rel(a[i], b[i]);
    if constexpr (!First) m &= mask[i];
    mask[i] = m;
    any |= m;
  }
  return any != 0;
}

// Not both constants: the caller settles that case at once.
template <bool First, class Rel>
ZK_KERNEL bool compare_operands(Rel rel, Operand left, Operand right, uint32_t n, uint8_t* mask) {
  if (left.row != nullptr && right.row != nullptr)
    return compare_over<First>(mask, Row{left.row}, Row{right.row}, n, rel);
  if (left.row != nullptr) return compare_over<First>(mask, Row{left.row}, Splat{right.value}, n, rel);
  return compare_over<First>(mask, Splat{left.value}, Row{right.row}, n, rel);
}

template <bool First>
ZK_KERNEL bool compare(uint8_t relations, Operand left, Operand right, uint32_t n, uint8_t* mask) {
  switch (relations) {
    case REL_BIT_LESS: return compare_operands<First>(Less{}, left, right, n, mask);
    case REL_BIT_EQUAL: return compare_operands<First>(Equal{}, left, right, n, mask);
    case REL_BIT_GREATER: return compare_operands<First>(Greater{}, left, right, n, mask);
    case REL_BIT_LESS | REL_BIT_EQUAL: return compare_operands<First>(LessEqual{}, left, right, n, mask);
    case REL_BIT_GREATER | REL_BIT_EQUAL:
      return compare_operands<First>(GreaterEqual{}, left, right, n, mask);
    default: return compare_operands<First>(Differ{}, left, right, n, mask);  // less or greater
  }
}

// All conditions over one tile.
ZK_KERNEL bool match_conditions(const PreparedCondition* conditions, size_t cond_count,
                                const BlockBuffers& buffers, uint32_t start, uint32_t n, uint8_t* scratch,
                                uint8_t* mask) {
  bool first = true;
  for (size_t c = 0; c < cond_count; ++c) {
    const PreparedCondition& p = conditions[c];
    const Operand left = evaluate(p.cond->left, buffers, start, n, scratch);
    // Stack entry 0 may hold the left value; the right side stacks above it.
    const Operand right = evaluate(p.cond->right, buffers, start, n, scratch + 2 * TILE_SIZE);
    if (left.row == nullptr && right.row == nullptr) {
      if ((p.relations & outcome_bit(left.value, right.value)) == 0) return false;
      continue;  // holds at every position
    }
    const bool any = first ? compare<true>(p.relations, left, right, n, mask)
                           : compare<false>(p.relations, left, right, n, mask);
    if (!any) return false;  // the conditions behind it cannot bring a match back
    first = false;
  }
  if (first) std::memset(mask, 1, n);
  return true;
}

ZK_KERNEL uint32_t find_next_match(const uint8_t* mask, uint32_t from, uint32_t count) {
  static_assert(std::endian::native == std::endian::little, "the first set byte is the lowest in a word");
  // A set byte is 1, so a word of the mask has one bit per match. A dense
  // mask has the next match in the word at hand; most of a sparse one is
  // zero and is passed over a chunk at a time (the fixed loop becomes a few
  // vector ORs).
  uint64_t word;
  if (count - from >= sizeof word) {
    std::memcpy(&word, mask + from, sizeof word);
    if (word != 0) return from + static_cast<uint32_t>(std::countr_zero(word)) / 8;
    from += sizeof word;
  }
  constexpr uint32_t CHUNK = 128;
  while (count - from >= CHUNK) {
    const uint8_t* chunk = mask + from;
    uint8_t any = 0;
    for (uint32_t i = 0; i < CHUNK; ++i) any |= chunk[i];
    if (any != 0) break;
    from += CHUNK;
  }
  while (count - from >= sizeof word) {
    std::memcpy(&word, mask + from, sizeof word);
    if (word != 0) return from + static_cast<uint32_t>(std::countr_zero(word)) / 8;
    from += sizeof word;
  }
  while (from < count && mask[from] == 0) ++from;
  return from;
}

// The two kernels, one for each instruction set. The AVX2 one is run only on a
// CPU that has it.
bool match_baseline(const PreparedCondition* conditions, size_t cond_count, const BlockBuffers& buffers,
                    uint32_t start, uint32_t n, uint8_t* scratch, uint8_t* mask) {
  return match_conditions(conditions, cond_count, buffers, start, n, scratch, mask);
}
uint32_t next_match_baseline(const uint8_t* mask, uint32_t from, uint32_t count) {
  return find_next_match(mask, from, count);
}
__attribute__((target("avx2"))) bool match_avx2(const PreparedCondition* conditions, size_t cond_count,
                                                const BlockBuffers& buffers, uint32_t start, uint32_t n,
                                                uint8_t* scratch, uint8_t* mask) {
  return match_conditions(conditions, cond_count, buffers, start, n, scratch, mask);
}
__attribute__((target("avx2"))) uint32_t next_match_avx2(const uint8_t* mask, uint32_t from, uint32_t count) {
  return find_next_match(mask, from, count);
}

}  // namespace

TileKernels kernels_for(Kernel kernel) {
  if (kernel == Kernel::avx2 && cpu_runs(Kernel::avx2)) return {match_avx2, next_match_avx2};
  return {match_baseline, next_match_baseline};
}

uint32_t next_match(const uint8_t* mask, uint32_t from, uint32_t count, Kernel kernel) {
  return kernels_for(kernel).next_match(mask, from, count);
}

size_t BlockEvaluator::scratch_size(const ConditionSet& set) {
  // Stack entries that the deepest condition writes. An operator writes its
  // result into the entry of its left operand, so a side of depth d writes
  // entries up to d - 2 of its own; the right side's entries start above the
  // left side's result. One entry at the least keeps the right side's start
  // inside the room.
  unsigned slots = 1;
  for (unsigned i = 0; i < set.cond_count; ++i) {
    const condition& c = set.cond_table[i];
    const unsigned left_depth = stack_depth(c.left);
    slots = std::max({slots, left_depth > 0 ? left_depth - 1 : 0, stack_depth(c.right)});
  }
  return 2 * size_t{slots} * TILE_SIZE;
}

BlockEvaluator::BlockEvaluator(const ConditionSet& set, Kernel kernel)
    : BlockEvaluator(set, nullptr, kernel) {
  own_scratch_.resize(scratch_size(set));
  scratch_ = own_scratch_.data();
}

BlockEvaluator::BlockEvaluator(const ConditionSet& set, uint8_t* scratch, Kernel kernel)
    : kernels_(kernels_for(kernel)), scratch_(scratch) {
  for (unsigned i = 0; i < set.cond_count; ++i) {
    const condition& c = set.cond_table[i];
    const uint8_t relations = relation_bit(c.accept[0]) | relation_bit(c.accept[1]);
    // Two accept entries name at most two of the three outcomes, so every
    // condition can fail; one that accepts none fails everywhere.
    if (relations == 0) {
      never_ = true;
      continue;
    }
    prepared_[prepared_count_++] = {&c, relations};
  }
}

bool BlockEvaluator::match_tile(const BlockBuffers& buffers, uint32_t start, uint32_t count, uint8_t* mask) {
  if (count == 0 || never_) return false;
  return kernels_.match(prepared_.data(), prepared_count_, buffers, start, count, scratch_, mask);
}

}  // namespace zk
