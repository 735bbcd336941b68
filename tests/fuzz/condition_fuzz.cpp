// Fuzz target: arbitrary bytes as a condition file. The first byte chooses the
// number of input files; the rest is zk_comp.ini. Every condition the loader
// accepts must be well formed, and the block path must agree with the
// reference evaluator at every position of random blocks.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cond/block_evaluator.h"
#include "cond/code.h"
#include "cond/condition_file.h"
#include "cond/conditions.h"
#include "fakes.h"
#include "reference_evaluator.h"

namespace {

using namespace zk;

[[noreturn]] void fail(const char* what, const cond_code& code) {
  std::fprintf(stderr, "%s: %s\n", what, dump(code).c_str());
  std::abort();
}

// A code the evaluator can run: every operator finds two values, exactly one
// value is left at OP_END, file numbers lie below file_count, and the stack
// never passes EVAL_STACK_SIZE.
void check_well_formed(const cond_code& code, uint16_t file_count) {
  unsigned depth = 0;
  for (unsigned i = 0; i < CODE_SIZE; ++i) {
    const uint8_t op = code[i];
    const OpcodeInfo* info = opcode_info(op);
    if (info == nullptr) fail("byte that is no opcode", code);
    if (depth < info->takes) fail("opcode without the values it takes", code);
    if (op == OP_END) {
      if (depth != 1) fail("code does not leave one value", code);
      return;
    }
    if (i + info->operand_bytes >= CODE_SIZE) fail("operand beyond the slot", code);
    if (op == OP_FILE && code[i + 1] >= file_count) fail("file number out of range", code);
    i += info->operand_bytes;
    depth = depth - info->takes + 1;
    if (depth > EVAL_STACK_SIZE) fail("value stack overflow", code);
  }
  fail("code without OP_END", code);
}

// Random blocks for every file, drawn from the input so a failure replays.
struct Blocks {
  std::vector<std::vector<uint8_t>> data;
  BlockBuffers buffers{};
  uint32_t length = 0;
};

Blocks random_blocks(uint64_t seed, uint16_t file_count) {
  uint64_t state = seed | 1;
  const auto next = [&state] {  // xorshift64: cheap and good enough here
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  Blocks blocks;
  // Mostly short blocks for speed; now and then one that spans several tiles.
  blocks.length = static_cast<uint32_t>(next() % 16 == 0 ? next() % 6000 + 1 : next() % 700 + 1);
  blocks.data.resize(file_count);
  for (unsigned n = 0; n < file_count; ++n) {
    blocks.data[n].resize(blocks.length);
    // Few distinct values make equal bytes and edge values common.
    const unsigned spread = 1u << (next() % 9);
    for (auto& byte : blocks.data[n]) {
      const uint64_t r = next();
      const unsigned value = static_cast<unsigned>(r % spread);
      byte = static_cast<uint8_t>((r >> 40) % 4 == 0 ? 255 - value : value);
    }
    blocks.buffers[n] = blocks.data[n].data();
  }
  return blocks;
}

uint64_t hash_of(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

void compare_paths(const ConditionSet& set, const Blocks& blocks, Kernel kernel) {
  std::vector<uint8_t> expected(blocks.length);
  reference::ScanPoint at;
  at.buffers = blocks.buffers;
  for (uint32_t pos = 0; pos < blocks.length; ++pos) {
    at.cur_pos = static_cast<uint16_t>(pos);
    expected[pos] = reference::test_conditions(set, at) ? 1 : 0;
  }
  std::vector<uint8_t> seen(blocks.length, 0);
  BlockEvaluator evaluator(set, kernel);
  uint32_t last = 0;
  bool first = true;
  evaluator.for_each_match(blocks.buffers, blocks.length, [&](uint32_t pos) {
    if (pos >= blocks.length || (!first && pos <= last)) {
      std::fprintf(stderr, "match %u out of order or range\n", pos);
      std::abort();
    }
    first = false, last = pos, seen[pos] = 1;
    return true;
  });
  for (uint32_t pos = 0; pos < blocks.length; ++pos) {
    if (seen[pos] != expected[pos]) {
      std::fprintf(stderr, "block path and reference differ at %u (reference %u)\n", pos, expected[pos]);
      for (unsigned i = 0; i < set.cond_count; ++i) {
        std::fprintf(stderr, "  %s  ?  %s  accept %d,%d\n", dump(set.cond_table[i].left).c_str(),
                     dump(set.cond_table[i].right).c_str(), set.cond_table[i].accept[0],
                     set.cond_table[i].accept[1]);
      }
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint16_t file_count = static_cast<uint16_t>(1 + data[0] % MAX_FILES);
  std::string screen;
  test::FakeFiles files(screen);
  files.add(CONDITION_FILE_NAME, std::vector<uint8_t>(data + 1, data + size));
  ConditionSet set;
  if (load_condition_file(set, file_count, files) != LoadResult::loaded) std::abort();
  if (set.cond_count > MAX_CONDS || files.open_handles() != 0) std::abort();
  for (unsigned i = 0; i < set.cond_count; ++i) {
    check_well_formed(set.cond_table[i].left, file_count);
    check_well_formed(set.cond_table[i].right, file_count);
  }
  const Blocks blocks = random_blocks(hash_of(data, size), file_count);
  // Both kernels, so that either one's fault shows.
  compare_paths(set, blocks, Kernel::baseline);
  if (cpu_runs(Kernel::avx2)) compare_paths(set, blocks, Kernel::avx2);
  return 0;
}
