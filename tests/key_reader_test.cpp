// The bytes a terminal sends, turned into key words one key at a time.
#include "platform/key_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace zk {
namespace {

// The terminal's bytes in bursts. A burst marked "soon" comes within the wait
// after a lone Esc byte; any other burst comes later, once the reader has
// found nothing waiting.
struct Burst {
  bool soon;
  std::string bytes;
};

class ScriptedBytes final : public KeySource {
 public:
  explicit ScriptedBytes(std::vector<Burst> bursts) : bursts_(std::move(bursts)) {}
  int take() override {
    if (burst_ >= bursts_.size() || at_ >= bursts_[burst_].bytes.size()) return -1;
    return static_cast<unsigned char>(bursts_[burst_].bytes[at_++]);
  }
  bool wait() override {
    ++waits;
    if (!next_is_there() || !bursts_[burst_ + 1].soon) return false;
    next_burst();
    return true;
  }
  // Nothing was waiting: the next burst comes.
  bool next_burst() {
    if (!next_is_there()) return false;
    ++burst_, at_ = 0;
    return true;
  }
  unsigned waits = 0;

 private:
  bool next_is_there() const { return burst_ + 1 < bursts_.size() && at_ >= bursts_[burst_].bytes.size(); }
  std::vector<Burst> bursts_;
  size_t burst_ = 0, at_ = 0;
};

// Reads keys the way the scan polls: one key per call until no byte is left.
std::vector<uint16_t> keys_of(ScriptedBytes& source) {
  KeyReader reader;
  std::vector<uint16_t> keys;
  for (int polls = 0; polls < 100; ++polls) {
    const uint16_t key = reader.read_key(source);
    if (key != 0) {
      keys.push_back(key);
    } else if (!source.next_burst()) {
      break;
    }
  }
  return keys;
}

constexpr uint16_t UP = 0x4800, DOWN = 0x5000, RIGHT = 0x4D00, LEFT = 0x4B00, HOME = 0x4700, END = 0x4F00,
                   DEL = 0x5300, PAGE_UP = 0x4900, F1 = 0x3B00, F5 = 0x3F00, F10 = 0x4400, F12 = 0x8600;

TEST(KeyReader, TurnsBytesIntoKeys) {
  const struct {
    std::vector<Burst> bursts;
    std::vector<uint16_t> keys;
    unsigned waits;  // waits for the rest of a sequence
  } cases[] = {
      {{{false, "a"}}, {'a'}, 0},
      {{{false, "ab\r"}}, {'a', 'b', '\r'}, 0},        // one key per read
      {{{false, std::string(1, '\0')}}, {0x0300}, 0},  // Ctrl+Space is a key, not "no key"
      // A lone Esc waits, and nothing more comes.
      {{{false, "\x1b"}}, {KEY_ESC}, 1},
      {{{false, "\x1b"}, {false, "\x1b"}}, {KEY_ESC, KEY_ESC}, 2},
      // Sequences whose bytes came together are one other key each.
      {{{false, "\x1b[A\x1b[B\x1b[C\x1b[D"}}, {UP, DOWN, RIGHT, LEFT}, 0},
      {{{false, "\x1bOA\x1bOH\x1bOF\x1bOP"}}, {UP, HOME, END, F1}, 0},
      {{{false, "\x1b[1;5C\x1b[3~\x1b[5~\x1b[21~\x1b[24~\x1b[1~"}}, {RIGHT, DEL, PAGE_UP, F10, F12, HOME}, 0},
      {{{false, "\x1b[[A\x1b[[E"}}, {F1, F5}, 0},                   // the Linux console's F1 and F5
      {{{false, "\x1b[200~\x1b[99x"}}, {KEY_OTHER, KEY_OTHER}, 0},  // unknown sequences
      // The rest of a sequence that comes within the wait still belongs to it.
      {{{false, "\x1b"}, {true, "[A"}}, {UP}, 1},
      // What comes only after the wait is keys of its own.
      {{{false, "\x1b"}, {false, "[A"}}, {KEY_ESC, '[', 'A'}, 1},
      // An arrow, then Esc, typed while the scan was busy.
      {{{false, "\x1b[A\x1b"}}, {UP, KEY_ESC}, 1},
      {{{false, "x\x1b"}}, {'x', KEY_ESC}, 1},
      // Esc twice is two Escs.
      {{{false, "\x1b\x1b"}}, {KEY_ESC, KEY_ESC}, 1},
      // Alt with a key: Esc and one more byte together.
      {{{false, "\x1bx"}}, {'x'}, 0},
      {{{false, "\x1b["}}, {'['}, 0},
      {{{false, "\x1bO"}}, {'O'}, 0},
      // A sequence cut short by a byte that cannot be part of it ends there.
      {{{false, "\x1b[1\r"}}, {KEY_OTHER, '\r'}, 0},
      {{{false, "\x1b[\x1b"}}, {'[', KEY_ESC}, 1},
      {{{false, "\x1b[1;"}, {false, "5A"}}, {KEY_OTHER, '5', 'A'}, 0},
      // A runaway sequence is cut after 16 parameter bytes.
      {{{false, std::string("\x1b[").append(20, '1').append("~")}}, {KEY_OTHER, '1', '1', '1', '~'}, 0},
  };
  for (const auto& c : cases) {
    ScriptedBytes source(c.bursts);
    std::string shown;
    for (const Burst& b : c.bursts) shown.append(b.soon ? "+" : "|").append(testing::PrintToString(b.bytes));
    EXPECT_EQ(keys_of(source), c.keys) << shown;
    EXPECT_EQ(source.waits, c.waits) << shown;
  }
}

TEST(KeyReader, NoByteIsNoKeyAndNoWait) {
  ScriptedBytes source({});
  KeyReader reader;
  EXPECT_EQ(reader.read_key(source), 0);
  EXPECT_EQ(source.waits, 0u);
}

}  // namespace
}  // namespace zk
