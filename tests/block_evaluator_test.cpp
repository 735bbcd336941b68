// The block evaluator against the reference evaluator: random codes over
// random blocks, every operator over every pair of bytes, and the walk over
// the matches.
#include "cond/block_evaluator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "code_of.h"
#include "cond/code.h"
#include "cond/conditions.h"
#include "kernels.h"
#include "reference_evaluator.h"

namespace zk {
namespace {

using reference::eval_code;
using reference::ScanPoint;
using reference::test_conditions;
using test::code_of;

// A small generator with a fixed seed, so every run draws the same cases;
// ZK_TEST_SEED picks another series.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {  // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }
  uint8_t byte() { return static_cast<uint8_t>(next()); }

 private:
  uint64_t state_;
};

uint64_t test_seed() {
  const char* text = std::getenv("ZK_TEST_SEED");
  return text != nullptr ? std::strtoull(text, nullptr, 0) : 20240521;
}

// Bytes that make equal values, zero divisors and wrap-arounds common.
constexpr uint8_t EDGE_BYTES[] = {0, 1, 2, 3, 7, 127, 128, 254, 255};

uint8_t random_value(Random& rng) {
  return rng.chance(0.4) ? EDGE_BYTES[rng.below(sizeof EDGE_BYTES)] : rng.byte();
}

// The opcodes of each kind, from the opcode table.
std::vector<uint8_t> opcodes_where(bool (*fits)(const OpcodeInfo&)) {
  std::vector<uint8_t> found;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const OpcodeInfo* info = opcode_info(static_cast<uint8_t>(byte));
    if (info != nullptr && fits(*info)) found.push_back(static_cast<uint8_t>(byte));
  }
  return found;
}
const std::vector<uint8_t> PUSHES = opcodes_where([](const OpcodeInfo& o) { return o.takes == 0; });
const std::vector<uint8_t> OPERATORS = opcodes_where([](const OpcodeInfo& o) { return o.takes == 2; });

// A byte that stands where an opcode is expected and is none.
uint8_t junk_byte(Random& rng) {
  for (;;) {
    const uint8_t byte = rng.chance(0.5) ? static_cast<uint8_t>(OP_XOR + 1 + rng.below(8)) : rng.byte();
    if (opcode_info(byte) == nullptr) return byte;
  }
}

// A well-formed code over files below file_count: up to max_pushes operands,
// every operator, now and then a byte without effect, and junk behind OP_END.
// A high push_bias builds deep stacks.
cond_code random_code(Random& rng, unsigned file_count, unsigned max_pushes, double push_bias) {
  cond_code code{};
  unsigned length = 0, depth = 0;
  unsigned pushes_left = 1 + rng.below(max_pushes);
  while (pushes_left > 0 || depth > 1) {
    // Bytes still needed: the pushes, an operator for all but one value, OP_END.
    const unsigned needed = 2 * pushes_left + (depth + pushes_left - 1) + 1;
    if (length + needed < CODE_SIZE && rng.chance(0.05)) code[length++] = junk_byte(rng);
    const bool push = pushes_left > 0 && (depth < 2 || rng.chance(push_bias));
    const uint8_t op = push ? PUSHES[rng.below(static_cast<uint32_t>(PUSHES.size()))]
                            : OPERATORS[rng.below(static_cast<uint32_t>(OPERATORS.size()))];
    code[length++] = op;
    if (op == OP_FILE) code[length++] = static_cast<uint8_t>(rng.below(file_count));
    if (op == OP_CONST) code[length++] = random_value(rng);
    const OpcodeInfo& info = *opcode_info(op);
    depth = depth - info.takes + 1;
    if (push) --pushes_left;
  }
  code[length++] = OP_END;
  while (length < CODE_SIZE) code[length++] = rng.byte();
  return code;
}

int8_t random_accept(Random& rng) {
  // Now and then a value that no comparison yields, which matches nothing too.
  if (rng.chance(0.03)) return static_cast<int8_t>(rng.chance(0.5) ? -128 : 5);
  const int8_t relations[] = {REL_LESS, REL_EQUAL, REL_GREATER, REL_NONE};
  return relations[rng.below(4)];
}

// One block of every file, longest first; its bytes come either from all
// 256 values or from a few edge values, to make equal sides frequent.
struct Blocks {
  std::vector<std::vector<uint8_t>> data;
  BlockBuffers buffers{};
  ScanPoint at(uint32_t pos) const {
    ScanPoint point;
    point.buffers = buffers;
    point.cur_pos = static_cast<uint16_t>(pos);
    return point;
  }
};

Blocks random_blocks(Random& rng, unsigned file_count, uint32_t length) {
  Blocks blocks;
  blocks.data.resize(file_count);
  for (unsigned n = 0; n < file_count; ++n) {
    const bool edges_only = rng.chance(0.3);
    blocks.data[n].resize(length);
    for (uint8_t& b : blocks.data[n]) b = edges_only ? EDGE_BYTES[rng.below(sizeof EDGE_BYTES)] : rng.byte();
    blocks.buffers[n] = blocks.data[n].data();
  }
  return blocks;
}

std::vector<uint32_t> reference_matches(const ConditionSet& set, const Blocks& blocks, uint32_t length) {
  std::vector<uint32_t> matches;
  for (uint32_t pos = 0; pos < length; ++pos) {
    if (test_conditions(set, blocks.at(pos))) matches.push_back(pos);
  }
  return matches;
}

std::vector<uint32_t> block_matches(const ConditionSet& set, const Blocks& blocks, uint32_t length,
                                    Kernel kernel) {
  BlockEvaluator evaluator(set, kernel);
  std::vector<uint32_t> matches;
  EXPECT_TRUE(evaluator.for_each_match(blocks.buffers, length, [&](uint32_t pos) {
    matches.push_back(pos);
    return true;
  }));
  return matches;
}

std::string describe(const ConditionSet& set) {
  testing::Message text;
  for (unsigned i = 0; i < set.cond_count; ++i) {
    const condition& c = set.cond_table[i];
    text << "[" << dump(c.left) << "] vs [" << dump(c.right) << "] accept " << int(c.accept[0]) << ","
         << int(c.accept[1]) << "\n";
  }
  return text.GetString();
}

class BlockEvaluatorKernel : public test::OnEachKernel {};
ZK_ON_EACH_KERNEL(BlockEvaluatorKernel);
class NextMatch : public test::OnEachKernel {};
ZK_ON_EACH_KERNEL(NextMatch);

TEST_P(BlockEvaluatorKernel, MatchesTheReferenceOnRandomCodesAndBlocks) {
  const uint64_t seed = test_seed();
  Random rng(seed);
  // Lengths around the tile and vector widths, and the largest block.
  const uint32_t lengths[] = {1, 7, 8, 31, 32, 33, 63, 65, 1000, 2047, 2048, 2049, 4097, 61440};
  for (unsigned round = 0; round < 600; ++round) {
    const unsigned file_count = 1 + rng.below(MAX_FILES);
    ConditionSet set;
    set.cond_count = static_cast<uint16_t>(rng.below(5));
    // Small codes most of the time, deep ones now and then.
    const bool deep = rng.chance(0.2);
    for (unsigned i = 0; i < set.cond_count; ++i) {
      condition& c = set.cond_table[i];
      c.left = random_code(rng, file_count, deep ? 60 : 6, deep ? 0.9 : 0.5);
      c.right = rng.chance(0.3) ? code_of({OP_CONST, random_value(rng), OP_END})
                                : random_code(rng, file_count, deep ? 30 : 4, deep ? 0.9 : 0.5);
      c.accept = {random_accept(rng), random_accept(rng)};
    }
    // The largest block only now and then: the reference is slow.
    const uint32_t length = lengths[rng.below(round % 8 == 0 ? 14 : 13)];
    const Blocks blocks = random_blocks(rng, file_count, length);
    const std::vector<uint32_t> expected = reference_matches(set, blocks, length);
    const std::vector<uint32_t> got = block_matches(set, blocks, length, GetParam());
    ASSERT_EQ(got, expected) << "seed " << seed << " round " << round << ", " << file_count << " files, "
                             << length << " positions, conditions:\n"
                             << describe(set);
  }
}

// Every operator over every pair of bytes, a row or a constant on either side:
// the condition "code = F2" must hold everywhere when F2 holds the value the
// reference gives.
TEST_P(BlockEvaluatorKernel, EveryOperatorGivesTheReferenceValueForEveryPair) {
  constexpr uint32_t PAIRS = 65536;
  std::vector<uint8_t> a(PAIRS), b(PAIRS), value(PAIRS);
  for (uint32_t i = 0; i < PAIRS; ++i) a[i] = static_cast<uint8_t>(i), b[i] = static_cast<uint8_t>(i >> 8);
  BlockBuffers buffers{a.data(), b.data(), value.data()};
  for (const uint8_t op : OPERATORS) {
    const std::vector<cond_code> codes = {
        code_of({OP_FILE, 0, OP_FILE, 1, op, OP_END}),    code_of({OP_FILE, 0, OP_CONST, 0, op, OP_END}),
        code_of({OP_FILE, 0, OP_CONST, 7, op, OP_END}),   code_of({OP_FILE, 0, OP_CONST, 255, op, OP_END}),
        code_of({OP_CONST, 200, OP_FILE, 1, op, OP_END}), code_of({OP_CONST, 0, OP_FILE, 1, op, OP_END}),
    };
    for (const cond_code& code : codes) {
      ScanPoint at;
      at.buffers = buffers;
      for (uint32_t i = 0; i < PAIRS; ++i) {
        at.cur_pos = static_cast<uint16_t>(i);
        value[i] = static_cast<uint8_t>(eval_code(code, at));
      }
      ConditionSet set;
      set.cond_table[0] = {code, code_of({OP_FILE, 2, OP_END}), {REL_EQUAL, REL_NONE}};
      set.cond_count = 1;
      BlockEvaluator evaluator(set, GetParam());
      uint32_t matched = 0, wrong_at = PAIRS;
      evaluator.for_each_match(buffers, PAIRS, [&](uint32_t pos) {
        if (pos != matched && wrong_at == PAIRS) wrong_at = matched;
        ++matched;
        return true;
      });
      EXPECT_EQ(matched, PAIRS) << dump(code);
      EXPECT_EQ(wrong_at, PAIRS) << dump(code) << ": a = " << int(a[wrong_at])
                                 << ", b = " << int(b[wrong_at]);
    }
  }
}

// The deepest well-formed code a slot holds: every operand first, each a
// file's byte so that every entry of the stack is a row of its own, then the
// operators, all of them in turn.
cond_code deepest_code(unsigned file_count, unsigned first_file) {
  constexpr unsigned PUSHES = CODE_SIZE / 3;  // two bytes an operand, one an operator, and OP_END
  cond_code code{};
  unsigned length = 0;
  for (unsigned n = 0; n < PUSHES; ++n) {
    code[length++] = OP_FILE;
    code[length++] = static_cast<uint8_t>((first_file + n) % file_count);
  }
  for (unsigned n = 0; n + 1 < PUSHES; ++n) code[length++] = OPERATORS[n % OPERATORS.size()];
  code[length] = OP_END;
  return code;
}

// Each side at the deepest stack a slot allows, over whole tiles: every entry
// of the scratch room is written, so a room too small for either side shows
// in the sanitizer build.
TEST_P(BlockEvaluatorKernel, MatchesTheReferenceAtTheDeepestStackOnEitherSide) {
  Random rng(test_seed() + 2);
  constexpr unsigned FILES = 5;
  constexpr uint32_t LENGTH = 3 * TILE_SIZE + 5;
  const Blocks blocks = random_blocks(rng, FILES, LENGTH);
  const cond_code deep = deepest_code(FILES, 0), other_deep = deepest_code(FILES, 2);
  ASSERT_EQ(stack_depth(deep), CODE_SIZE / 3);
  const cond_code shallow = code_of({OP_FILE, 1, OP_FILE, 3, OP_SUB, OP_END});
  struct Case {
    const char* what;
    cond_code left, right;
  };
  const Case cases[] = {
      {"the left side deepest", deep, shallow},
      {"the right side deepest", shallow, deep},
      {"both sides deepest", deep, other_deep},
  };
  for (const Case& c : cases) {
    for (const int8_t accept : {REL_LESS, REL_EQUAL, REL_GREATER}) {
      ConditionSet set;
      set.cond_table[0] = {c.left, c.right, {accept, REL_NONE}};
      set.cond_count = 1;
      const std::vector<uint32_t> expected = reference_matches(set, blocks, LENGTH);
      EXPECT_EQ(block_matches(set, blocks, LENGTH, GetParam()), expected)
          << c.what << ", accept " << int(accept);
    }
  }
}

TEST_P(BlockEvaluatorKernel, SettlesConditionsWithoutFileBytesAndEmptySets) {
  std::vector<uint8_t> data(5000, 9);
  const BlockBuffers buffers{data.data()};
  struct Case {
    const char* what;
    std::vector<condition> conditions;
    uint32_t matches;
  };
  const cond_code f0 = code_of({OP_FILE, 0, OP_END});
  const Case cases[] = {
      {"no condition", {}, 5000},
      {"constants that hold",
       {{code_of({OP_CONST, 3, OP_CONST, 4, OP_ADD, OP_END}),
         code_of({OP_CONST, 7, OP_END}),
         {REL_EQUAL, REL_NONE}}},
       5000},
      {"constants that fail",
       {{code_of({OP_CONST, 3, OP_END}), code_of({OP_CONST, 7, OP_END}), {REL_GREATER, REL_EQUAL}}},
       0},
      {"an empty code is 0",
       {{code_of({OP_END}), code_of({OP_CONST, 0, OP_END}), {REL_EQUAL, REL_NONE}}},
       5000},
      {"a condition that holds", {{f0, code_of({OP_CONST, 200, OP_END}), {REL_LESS, REL_NONE}}}, 5000},
      {"then one that holds nowhere",
       {{f0, code_of({OP_CONST, 200, OP_END}), {REL_LESS, REL_NONE}}, {f0, f0, {REL_NONE, REL_NONE}}},
       0},
      {"an accept value that no comparison gives", {{f0, f0, {static_cast<int8_t>(5), REL_NONE}}}, 0},
  };
  for (const Case& c : cases) {
    ConditionSet set;
    for (const condition& cond : c.conditions) set.cond_table[set.cond_count++] = cond;
    BlockEvaluator evaluator(set, GetParam());
    uint32_t matches = 0;
    evaluator.for_each_match(buffers, 5000, [&](uint32_t) { return ++matches, true; });
    EXPECT_EQ(matches, c.matches) << c.what;
  }
}

TEST_P(BlockEvaluatorKernel, TilesMayStartAnywhere) {
  Random rng(test_seed() + 1);
  const Blocks blocks = random_blocks(rng, 3, 300);
  ConditionSet set;
  set.cond_table[0] = {code_of({OP_FILE, 0, OP_FILE, 1, OP_XOR, OP_END}),
                       code_of({OP_FILE, 2, OP_END}),
                       {REL_LESS, REL_EQUAL}};
  set.cond_count = 1;
  BlockEvaluator evaluator(set, GetParam());
  std::array<uint8_t, TILE_SIZE> mask;
  for (uint32_t start : {1u, 3u, 17u, 100u}) {
    for (uint32_t count : {1u, 5u, 33u, 200u}) {
      const bool any = evaluator.match_tile(blocks.buffers, start, count, mask.data());
      bool expected_any = false;
      for (uint32_t i = 0; i < count; ++i) {
        const bool holds = test_conditions(set, blocks.at(start + i));
        expected_any |= holds;
        if (any) {
          EXPECT_EQ(mask[i], holds ? 1 : 0) << start << "+" << i;
        }
      }
      EXPECT_EQ(any, expected_any) << start << "+" << count;
    }
  }
}

TEST_P(BlockEvaluatorKernel, TheWalkStopsWhenAskedTo) {
  std::vector<uint8_t> data(3 * TILE_SIZE, 1);
  ConditionSet set;  // every position matches
  BlockEvaluator evaluator(set, GetParam());
  std::vector<uint32_t> seen;
  EXPECT_FALSE(evaluator.for_each_match({data.data()}, 3 * TILE_SIZE, [&](uint32_t pos) {
    seen.push_back(pos);
    return pos != TILE_SIZE + 2;
  }));
  ASSERT_EQ(seen.size(), TILE_SIZE + 3);
  EXPECT_EQ(seen.back(), TILE_SIZE + 2);
}

TEST_P(NextMatch, FindsTheNextSetByte) {
  std::vector<uint8_t> mask(100, 0);
  EXPECT_EQ(next_match(mask.data(), 0, 100, GetParam()), 100u);
  for (uint32_t at : {0u, 7u, 8u, 31u, 32u, 33u, 64u, 95u, 99u}) {
    std::fill(mask.begin(), mask.end(), 0);
    mask[at] = 1;
    for (uint32_t from : {0u, 1u, 9u, 40u}) {
      EXPECT_EQ(next_match(mask.data(), from, 100, GetParam()), from <= at ? at : 100u)
          << at << " from " << from;
    }
    EXPECT_EQ(next_match(mask.data(), 0, at, GetParam()), at) << "a set byte at the count is not seen";
  }
}

}  // namespace
}  // namespace zk
