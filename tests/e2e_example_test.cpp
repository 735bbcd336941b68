// The worked example of examples/: its reports, with its condition file and
// on the default conditions, and dumps that are exactly what its generator
// makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e_support.h"

namespace zk::e2e {
namespace {

const std::string EXAMPLES = ZK_EXAMPLES_DIR;
const std::vector<std::string> DUMPS = {"game~~~a.dmp", "game~~~b.dmp", "game~~~c.dmp", "game~~~d.dmp",
                                        "game~~~e.dmp"};

std::string read_example(const std::string& name) {
  std::ifstream in(EXAMPLES + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "examples/" << name << " is missing";
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The example's dumps, and its condition file when asked for, in a folder of their own.
void copy_example(const Folder& folder, bool with_conditions) {
  for (const std::string& dump : DUMPS) folder.write(dump, read_example(dump));
  if (with_conditions) folder.write("zk_comp.ini", read_example("zk_comp.ini"));
}

TEST(Example, FindsTheLivesCounterWithItsConditions) {
  Folder folder;
  copy_example(folder, true);
  const Outcome outcome = run_tool(folder, {DUMPS[0], "out.txt"});
  EXPECT_EQ(mask_memory(outcome.out), scan_head(5, 4));
  EXPECT_EQ(folder.read("out.txt"), read_example("expected_report.txt"));
  EXPECT_EQ(outcome.status, 0);
}

TEST(Example, ShowsTheLivesAndTheTimerOnTheDefaultConditions) {
  Folder folder;
  copy_example(folder, false);
  const Outcome outcome = run_tool(folder, {DUMPS[0], "out.txt"});
  EXPECT_EQ(mask_memory(outcome.out), default_scan_head(5));
  EXPECT_EQ(folder.read("out.txt"), read_example("expected_default_report.txt"));
  EXPECT_EQ(outcome.status, 0);
}

TEST(Example, TheDumpsAreWhatTheGeneratorMakes) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed, so examples/make_dumps.py cannot be run";
  }
  Folder folder;
  const std::string command = "python3 '" + EXAMPLES + "/make_dumps.py' '" + folder.path() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const std::string& dump : DUMPS) {
    const std::string made = folder.read(dump);
    EXPECT_EQ(made.size(), 4096u) << dump;
    EXPECT_TRUE(made == read_example(dump)) << "examples/" << dump << " differs from the generator's output";
  }
  EXPECT_FALSE(folder.exists("game~~~f.dmp"));
}

}  // namespace
}  // namespace zk::e2e
