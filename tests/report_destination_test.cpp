// The refusal of a report that would destroy an input or the condition file,
// by the name rules of each system, on the fake file layer.
#include "driver/report_destination.h"

#include <gtest/gtest.h>

#include "driver/file_series.h"
#include "fakes.h"

namespace zk {
namespace {

TEST(ReportDestination, RefusesTheConditionFilesNameAsTheSystemSpellsIt) {
  struct Case {
    const char* report;
    bool posix_refused;
    bool windows_refused;
  };
  const Case cases[] = {
      {"zk_comp.ini", true, true},           {"./zk_comp.ini", true, true},
      {"ZK_COMP.INI", false, true},          {".\\Zk_Comp.Ini", false, true},
      {"zk_comp.ini.", false, true},         {"here/zk_comp.ini", true, true},
      {"here\\ZK_COMP.ini", false, true},    {"C:zk_comp.ini", false, true},
      {"sub/zk_comp.ini", false, false},     {"sub\\zk_comp.ini", false, false},
      {"nowhere/zk_comp.ini", false, false}, {"out.txt", false, false},
  };
  for (const NameRules rules : {NameRules::posix, NameRules::windows}) {
    std::string screen;
    test::FakeFiles files(screen);
    files.rules = rules;
    // "here" and the current folder of drive C are the current folder; "sub"
    // is another one.
    files.folders = {{".", 1}, {"here", 1}, {"C:.", 1}, {"sub", 2}};
    const FileSet no_inputs;
    for (const Case& c : cases) {
      const bool refused = rules == NameRules::posix ? c.posix_refused : c.windows_refused;
      EXPECT_EQ(report_would_destroy(c.report, no_inputs, files), refused)
          << c.report << (rules == NameRules::posix ? " (posix)" : " (windows)");
    }
  }
}

}  // namespace
}  // namespace zk
