// The series of input files and the command line's switches.
#include <gtest/gtest.h>

#include "driver/command_line.h"
#include "driver/file_series.h"
#include "expected_output.h"
#include "fakes.h"

namespace zk {
namespace {

TEST(SeriesName, RaisesTheEighthCharacterOnly) {
  struct Case {
    std::string name;
    bool has_next;
    std::string next;
  };
  // The eighth byte is counted from the start of the whole string, folder included: in
  // "dumps/a9.bin" it is the '9', which becomes ':'. It goes up by one with no regard for letters,
  // so 'z' gives '{'. A string under eight bytes, or one whose eighth byte is already 0xff, yields
  // false and stays unchanged.
  const Case cases[] = {
      {"zk~~~~~a.dmp", true, "zk~~~~~b.dmp"},
      {"zk~~~~~z.dmp", true, "zk~~~~~{.dmp"},
      {"dumps/a9.bin", true, "dumps/a:.bin"},
      {"1234567", false, "1234567"},
      {"12345678", true, "12345679"},
      {"", false, ""},
      {"zk~~~~~\xff.dmp", false, "zk~~~~~\xff.dmp"},
      {"zk~~~~~\xfe", true, "zk~~~~~\xff"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(next_series_name(name), c.has_next) << c.name;
    EXPECT_EQ(name, c.next);
  }
}

TEST(Series, EndsAtTheFirstGap) {
  std::string screen;
  test::FakeFiles files(screen);
  files.add("zk~~~~~a.dmp");
  files.add("zk~~~~~b.dmp");
  files.add("zk~~~~~d.dmp");
  FileSet set;
  open_series(set, "zk~~~~~a.dmp", files);
  EXPECT_EQ(set.file_count, 2);
  EXPECT_EQ(set.file_set[1].name, "zk~~~~~b.dmp");
  // The missing "c" is tried and recorded too, and "d" is never asked for although it exists.
  EXPECT_EQ(files.opened, (std::vector<std::string>{"zk~~~~~a.dmp", "zk~~~~~b.dmp", "zk~~~~~c.dmp"}));
}

TEST(Series, StopsAtEighteenFiles) {
  std::string screen;
  test::FakeFiles files(screen);
  // Twenty files exist, so the limit ends the series here and not a gap.
  for (int n = 0; n < 20; ++n) files.add(test::series_name(n));
  FileSet set;
  open_series(set, "zk~~~~~a.dmp", files);
  EXPECT_EQ(set.file_count, 18);
  EXPECT_EQ(files.opened.size(), 18u);  // the nineteenth name is never tried
}

TEST(Series, AShortNameIsASeriesOfOne) {
  std::string screen;
  test::FakeFiles files(screen);
  files.add("a.dmp");
  FileSet set;
  open_series(set, "a.dmp", files);
  EXPECT_EQ(set.file_count, 1);
  // With five characters there is no eighth one to raise, so no second name is tried.
  EXPECT_EQ(files.opened, std::vector<std::string>{"a.dmp"});
}

TEST(CommandLine, HelpSwitch) {
  // After a slash only the next character counts, in either case, so "/Hx" passes; "--help" must
  // match whole and in lower case.
  for (const char* yes : {"/?", "/h", "/H", "/help", "/Hx", "--help"})
    EXPECT_TRUE(is_help_switch(yes)) << yes;
  for (const char* no : {"/", "/x", "-?", "?", "", "h", "--h", "--help=x", "--HELP", "-help", "--version"}) {
    EXPECT_FALSE(is_help_switch(no)) << no;
  }
}

}  // namespace
}  // namespace zk
