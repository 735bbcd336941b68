// Names split into folder and name, and names compared, by the rules of each
// system.
#include "platform/path.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

// The folder is never empty: a bare name gives ".", and a root keeps its separator, so "/out.txt"
// gives "/". Otherwise the separators before the last part are dropped, however many there are:
// "a//out.txt" gives "a".
TEST(Path, SplitsAtTheSystemsSeparators) {
  struct Case {
    const char* name;
    NameRules rules;
    const char* folder;
    // Empty when the name ends in a separator or is a bare drive: "sub/" gives "sub" and "".
    const char* base;
  };
  constexpr NameRules POSIX = NameRules::posix, WINDOWS = NameRules::windows;
  // Backslash and colon are ordinary characters under the POSIX rules. Under the Windows rules
  // "C:x" is relative to the current folder of drive C, hence "C:." and not "C:\"; "1:x" has no
  // drive letter, so it stays whole.
  const Case cases[] = {
      {"out.txt", POSIX, ".", "out.txt"},
      {"sub/out.txt", POSIX, "sub", "out.txt"},
      {"a/b/out.txt", POSIX, "a/b", "out.txt"},
      {"a//out.txt", POSIX, "a", "out.txt"},
      {"/out.txt", POSIX, "/", "out.txt"},
      {"./out.txt", POSIX, ".", "out.txt"},
      {"sub/", POSIX, "sub", ""},
      {"a\\out.txt", POSIX, ".", "a\\out.txt"},
      {"C:out.txt", POSIX, ".", "C:out.txt"},
      {"out.txt", WINDOWS, ".", "out.txt"},
      {"C:\\x", WINDOWS, "C:\\", "x"},
      {"C:x", WINDOWS, "C:.", "x"},
      {"c:/x", WINDOWS, "c:/", "x"},
      {"C:\\games\\x.dmp", WINDOWS, "C:\\games", "x.dmp"},
      {"x/y", WINDOWS, "x", "y"},
      {"x\\y", WINDOWS, "x", "y"},
      {"a\\b/c", WINDOWS, "a\\b", "c"},
      {"\\x", WINDOWS, "\\", "x"},
      {"C:", WINDOWS, "C:.", ""},
      {"1:x", WINDOWS, ".", "1:x"},
      {"sub\\\\x", WINDOWS, "sub", "x"},
  };
  for (const Case& c : cases) {
    const PathParts parts = split_path(c.name, c.rules);
    EXPECT_EQ(parts.folder, c.folder) << c.name;
    EXPECT_EQ(parts.base, c.base) << c.name;
  }
}

TEST(Path, ComparesNamesAsTheSystemDoes) {
  struct Case {
    const char* a;
    const char* b;
    bool posix_same;
    bool windows_same;
  };
  // On Windows a mixed tail of dots and spaces is ignored as well as case, so "zk_comp.ini . "
  // matches. The shorter and longer names catch a comparison that stops at a common prefix.
  const Case cases[] = {
      {"zk_comp.ini", "zk_comp.ini", true, true},
      {"ZK_COMP.INI", "zk_comp.ini", false, true},
      {"Zk_Comp.Ini", "zk_comp.ini", false, true},
      {"zk_comp.ini.", "zk_comp.ini", false, true},
      {"zk_comp.ini . ", "zk_comp.ini", false, true},
      {"zk_comp.in", "zk_comp.ini", false, false},
      {"zk_comp.ini2", "zk_comp.ini", false, false},
      {"zk-comp.ini", "zk_comp.ini", false, false},
      {"", "", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_entry_name(c.a, c.b, NameRules::posix), c.posix_same) << c.a;
    EXPECT_EQ(same_entry_name(c.a, c.b, NameRules::windows), c.windows_same) << c.a;
  }
}

}  // namespace
}  // namespace zk
