// Console messages of every length, around the size of the buffer that takes
// the short ones.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/messages.h"
#include "expected_output.h"

namespace zk {
namespace {

class RecordingConsole final : public Console {
 public:
  bool write(std::string_view text) override {
    screen.append(text);
    return true;
  }
  std::string screen;
};

TEST(Say, MessagesOfAnyLengthComeOutWhole) {
  // Message lengths from well below to well above 256 bytes.
  for (size_t name_length = 200; name_length < 300; ++name_length) {
    const std::string name(name_length, 'n');
    RecordingConsole console;
    EXPECT_TRUE(say(console, msg::CANT_OPEN_OUTPUT, name.c_str()));
    const std::string expected = test::cant_open_output(name);
    EXPECT_EQ(console.screen, expected) << "a message of " << expected.size() << " bytes";
  }
}

}  // namespace
}  // namespace zk
