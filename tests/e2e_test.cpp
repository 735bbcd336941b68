// The real binary, run in a temporary folder, its whole output compared.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "e2e_support.h"
#include "same_text.h"
#include "sanitizer.h"

namespace zk::e2e {
namespace {

const std::string HELP = help();

// Two dumps of one byte each, where the first one's lies above the second's.
void write_pair(const Folder& folder) {
  folder.write(series_name(0), bytes({3}));
  folder.write(series_name(1), bytes({2}));
}

TEST(CommandLine, NoArgumentPrintsTheUsage) {
  Folder folder;
  expect_run(folder, {}, std::string(HEAD) + USAGE);
}

TEST(CommandLine, HelpSwitchInAnyPlaceOpensNothing) {
  Folder folder;
  folder.write(series_name(0), bytes({9}));
  // In the last case below, out.txt stands where the report name goes and an ordinary run would
  // empty it; the surviving text shows that the report was not opened.
  folder.write("out.txt", "keep");
  // The switch counts in either letter case, with more letters after the h, and even past the
  // third argument.
  for (const auto& args : std::vector<std::vector<std::string>>{{"/?"},
                                                                {"/h"},
                                                                {"/H"},
                                                                {"/help"},
                                                                {series_name(0), "/Hx"},
                                                                {series_name(0), "out.txt", "third", "/?"}}) {
    expect_run(folder, args, HEAD + HELP);
  }
  EXPECT_EQ(folder.read("out.txt"), "keep");
}

TEST(CommandLine, GnuHelpAndVersionOpenNothing) {
  Folder folder;
  folder.write(series_name(0), bytes({9}));
  folder.write(series_name(1), bytes({8}));
  const std::string version = std::string("zk_comp ") + ZK_COMP_VERSION + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Help wins over the version whichever comes first, and the version line is expected without
  // HEAD in front.
  const Case cases[] = {
      {{"--help"}, HEAD + HELP},
      {{series_name(0), "out.txt", "--help"}, HEAD + HELP},
      {{"--version", "--help"}, HEAD + HELP},
      {{series_name(0), "out.txt", "/?", "--version"}, HEAD + HELP},
      {{"--version"}, version},
      {{series_name(0), "out.txt", "--version"}, version},
      {{series_name(0), "--version", "out.txt"}, version},
  };
  for (const Case& c : cases) {
    expect_run(folder, c.args, c.out);
    EXPECT_FALSE(folder.exists("out.txt"));
    EXPECT_FALSE(folder.exists("--version"));
  }
  // Near misses are file names like any other.
  for (const char* name : {"-help", "--Help", "--HELP", "--help=1", "-version", "--versions"}) {
    // None of these names is in the folder, so the series counts zero files, although other dumps
    // lie beside it.
    expect_run(folder, {name, "out.txt"}, HEAD + comparing(0));
  }
}

TEST(CommandLine, NonSwitchesAreFileNames) {
  ZK_LINUX_ONLY("'?' in file names, nor '/' as a folder to open");
  Folder folder;
  for (const char* name : {"/x", "-?"}) expect_run(folder, {name}, HEAD + comparing(0));
  // A lone "/" is the root folder, which opens but cannot be read.
  expect_run(folder, {"/"}, default_scan_head(1) + cant_read("/"));
  folder.write("-?", bytes({1, 2}));
  // Once the file exists, -? is the first dump and out.txt the report; the third and fourth
  // arguments change nothing, so -h is not a switch either.
  expect_run(folder, {"-?", "out.txt", "ignored", "-h"}, default_scan_head(1));
  EXPECT_EQ(folder.read("out.txt"), "000000  01(001)\n000001  02(002)\n");
}

TEST(Series, EndsAtTheFirstGap) {
  Folder folder;
  for (int n : {0, 1, 3}) folder.write(series_name(n), bytes({9}));
  expect_run(folder, {series_name(0), "out.txt"}, default_scan_head(2));
}

TEST(Series, TakesEighteenOfTwenty) {
  Folder folder;
  std::vector<uint8_t> falling;
  // First bytes fall from 0x40 to 0x2D over the twenty files, and the second byte is 7 in all, so
  // only offset 0 can be reported. The expected line stops at 2F, from file 17; a nineteenth file
  // would add 2E.
  for (int n = 0; n < 20; ++n) folder.write(series_name(n), bytes({0x40 - n, 7}));
  for (int n = 0; n < 18; ++n) falling.push_back(static_cast<uint8_t>(0x40 - n));
  expect_run(folder, {series_name(0)}, default_scan_head(18) + report_line(0, falling));
}

TEST(Series, AMissingFirstFileCreatesNoReport) {
  Folder folder;
  expect_run(folder, {series_name(0), "out.txt"}, HEAD + comparing(0));
  EXPECT_FALSE(folder.exists("out.txt"));
}

TEST(Series, AShortFirstNameIsASeriesOfOne) {
  Folder folder;
  folder.write("a.dmp", bytes({5}));
  folder.write("b.dmp", bytes({4}));
  // The lower byte in b.dmp would show up as a second value if this short name were counted on to
  // the next letter.
  expect_run(folder, {"a.dmp"}, default_scan_head(1) + "000000  05(005)\n");
}

TEST(Report, DefaultConditionsOnOneTwoAndThreeFiles) {
  Folder folder;
  folder.write(series_name(0), bytes({3, 3, 0xFF, 0}));
  // With one file there is no neighbour to compare, so every offset is listed, zero bytes
  // included.
  expect_run(folder, {series_name(0)},
             default_scan_head(1) + "000000  03(003)\n000001  03(003)\n000002  FF(255)\n000003  00(000)\n");
  folder.write(series_name(1), bytes({2, 3, 0, 0xFF}));
  // Offset 1 holds equal bytes and offset 3 rises from 00 to FF, so neither is reported. FF above
  // 00 at offset 2 also needs the bytes compared as unsigned values.
  expect_run(folder, {series_name(0)},
             default_scan_head(2) + "000000  03(003) 02(002)\n000002  FF(255) 00(000)\n");
  folder.write(series_name(2), bytes({1, 2, 0}));  // shorter: offset 3 is never examined
  // Each file must lie above the next: at offset 2 the bytes are now FF, 00, 00, and the equal
  // last pair drops a line that two files gave.
  expect_run(folder, {series_name(0)}, default_scan_head(3) + "000000  03(003) 02(002) 01(001)\n");
}

TEST(Report, ToAFileThatIsEmptiedFirst) {
  Folder folder;
  folder.write(series_name(0), bytes({3, 1}));
  folder.write(series_name(1), bytes({2, 1}));
  // The old text is longer than the 24-byte report, so a file that was not emptied would show
  // leftover x's.
  folder.write("out.txt", std::string(1000, 'x'));
  expect_run(folder, {series_name(0), "out.txt"}, default_scan_head(2));
  EXPECT_EQ(folder.read("out.txt"), "000000  03(003) 02(002)\n");
}

TEST(Report, AnEmptyFileInTheSeriesReportsNothing) {
  Folder folder;
  folder.write(series_name(0), bytes({3, 3}));
  folder.write(series_name(1), "");
  folder.write(series_name(2), bytes({1, 1}));
  // The empty middle file still counts toward the three but leaves no offset that all the files
  // share, so the report is created and stays empty.
  expect_run(folder, {series_name(0), "out.txt"}, default_scan_head(3));
  EXPECT_EQ(folder.read("out.txt"), "");
}

TEST(Report, WholeBlocksAndOffsetsPast16MiB) {
  Folder folder;
  // Two files of exactly 300 blocks; F0 lies above F1 at four offsets.
  const size_t size = 61440 * 300;
  std::string a(size, '\x10'), b(size, '\x10');
  // These are the first byte, the last of the first block, the byte at exactly 16 MiB and the last
  // of the file: 61440 * 300 - 1 is 18,431,999, or 0x1193FFF. From 0x1000000 on, an offset takes
  // seven digits instead of six.
  for (size_t at : {size_t{0}, size_t{61439}, size_t{0x1000000}, size - 1}) a[at] = '\x11';
  folder.write(series_name(0), a);
  folder.write(series_name(1), b);
  expect_run(folder, {series_name(0), "out.txt"}, default_scan_head(2));
  EXPECT_EQ(folder.read("out.txt"),
            "000000  11(017) 10(016)\n"
            "00EFFF  11(017) 10(016)\n"
            "1000000  11(017) 10(016)\n"
            "1193FFF  11(017) 10(016)\n");
}

TEST(Faults, AFullDiskIsReported) {
  Folder folder;
  folder.write(series_name(0), std::string(1000, 'a'));
  // /dev/full opens normally and fails each write with ENOSPC. The run must still end with status
  // 0 and a silent standard error, which expect_run checks.
  expect_run(folder, {series_name(0), "/dev/full"}, default_scan_head(1) + cant_write("/dev/full"));
  EXPECT_EQ(folder.names(), std::vector<std::string>{series_name(0)});
  EXPECT_EQ(folder.read(series_name(0)), std::string(1000, 'a'));
}

// The report's one line waits in its buffer until the run closes the report:
// the only write, and the only failure, come at the end.
TEST(Faults, AFullDiskAtTheLastWriteIsReported) {
  Folder folder;
  folder.write(series_name(0), bytes({7}));
  expect_run(folder, {series_name(0), "/dev/full"}, default_scan_head(1) + cant_write("/dev/full"));
  EXPECT_EQ(folder.names(), std::vector<std::string>{series_name(0)});
}

// A file-size limit (ulimit -f) is a full disk: the report keeps its whole
// lines, the message says so, and the run ends normally.
TEST(Faults, AFileSizeLimitIsAWriteFailure) {
  ZK_LINUX_ONLY("file-size limit (ulimit -f)");
  Folder folder;
  const size_t size = 20000;  // 20,000 lines of 24 bytes
  folder.write(series_name(0), std::string(size, '\x05'));
  folder.write(series_name(1), std::string(size, '\x04'));
  const uint64_t limit = 100000;
  const Outcome outcome =
      run_tool(folder, {series_name(0), "out.txt"}, limited(&RunOptions::file_size_limit, limit));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_SAME_TEXT(mask_memory(outcome.out), default_scan_head(2) + cant_write("out.txt"));
  const std::string report = folder.read("out.txt");
  const std::string full = report_lines(0, size, {5, 4});
  EXPECT_LE(report.size(), limit);
  // 100,000 bytes hold 4,166 whole lines of 24, or 99,984 bytes. Together with the prefix and
  // newline checks below, this bound accepts 4,166 or 4,165 lines and no fewer.
  EXPECT_GT(report.size(), limit - 2 * 24) << "whole lines up to the limit are kept";
  EXPECT_SAME_TEXT(report, full.substr(0, report.size()));
  EXPECT_TRUE(report.ends_with("\n"));
}

TEST(Faults, AFolderInTheSeriesCannotBeRead) {
  Folder folder;
  write_pair(folder);
  // The folder takes the third dump's name, so it is counted in the series, and the fault appears
  // only when it is read.
  ASSERT_EQ(mkdir(folder.at(series_name(2)).c_str(), 0755), 0);
  expect_run(folder, {series_name(0), "out.txt"}, default_scan_head(3) + cant_read("zk~~~~~c.dmp"));
  EXPECT_EQ(folder.read("out.txt"), "");
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"out.txt", series_name(0), series_name(1), series_name(2)}));
}

TEST(Faults, TheReportMustNotOverwriteAnInputOrTheConditionFile) {
  Folder folder;
  write_pair(folder);
  // The hard link gives the second dump another name, which a comparison of names alone would
  // miss.
  ASSERT_EQ(link(folder.at(series_name(1)).c_str(), folder.at("hard.lnk").c_str()), 0);
  ASSERT_EQ(mkdir(folder.at("sub").c_str(), 0755), 0);
  // Two names are paths to dumps, one is the hard link, and the other four spell the condition
  // file in the run's own folder, where it does not exist yet.
  for (const std::string& name :
       std::vector<std::string>{series_name(1), "./" + series_name(0), "hard.lnk", "zk_comp.ini",
                                "./zk_comp.ini", "sub/../zk_comp.ini", folder.at("zk_comp.ini")}) {
    expect_run(folder, {series_name(0), name}, HEAD + comparing(2) + cant_open_output(name));
    EXPECT_FALSE(folder.exists("zk_comp.ini")) << name;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"hard.lnk", "sub", series_name(0), series_name(1)}))
        << name;
  }
  // A refusal that came after the file was emptied would still lose data, so the dumps are read
  // back.
  EXPECT_EQ(folder.read(series_name(0)), bytes({3}));
  EXPECT_EQ(folder.read(series_name(1)), bytes({2}));
  // A report named so in another folder is fine.
  expect_run(folder, {series_name(0), "sub/zk_comp.ini"}, default_scan_head(2));
  EXPECT_EQ(folder.read("sub/zk_comp.ini"), "000000  03(003) 02(002)\n");
}

// The condition file under another name, and names that lead to it through
// links, even to where it does not exist yet: a report there would be read
// back as the condition file.
TEST(Faults, TheReportMustNotReachTheConditionFileByALink) {
  ZK_LINUX_ONLY("Unix symbolic links to follow");
  struct Case {
    const char* what;
    std::string report;
    std::vector<std::pair<std::string, std::string>> links;  // {name, where it leads}
    bool conditions_exist;
    bool hard = false;  // the links are hard links
  };
  // A symbolic target is relative to the folder that holds the link: ../zk_comp.ini from
  // sub/out.txt is the condition file beside the dumps. Where both links lead to one name, writing
  // the report would create sub/x.txt and with it the condition file.
  const Case cases[] = {
      {"a symbolic link to the condition file", "out.txt", {{"out.txt", "zk_comp.ini"}}, true},
      {"a dangling link to the condition file's name", "out.txt", {{"out.txt", "zk_comp.ini"}}, false},
      {"a dangling link through another link",
       "out.txt",
       {{"out.txt", "step.lnk"}, {"step.lnk", "./zk_comp.ini"}},
       false},
      {"a dangling link from a subfolder", "sub/out.txt", {{"sub/out.txt", "../zk_comp.ini"}}, false},
      {"the condition file a dangling link to the report", "out.txt", {{"zk_comp.ini", "out.txt"}}, false},
      {"both dangling links to one name",
       "out.txt",
       {{"zk_comp.ini", "sub/x.txt"}, {"out.txt", "sub/x.txt"}},
       false},
      // The condition file under a second name of its own.
      {"a hard link to the condition file", "out.txt", {{"out.txt", "zk_comp.ini"}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    write_pair(folder);
    ASSERT_EQ(mkdir(folder.at("sub").c_str(), 0755), 0);
    // This comes before the links, because a hard link can only be made to a file that exists;
    // symbolic links may dangle.
    if (c.conditions_exist) folder.write("zk_comp.ini", "F0 > F1\n");
    for (const auto& [name, target] : c.links) {
      // link gets full paths, because run_tool changes folder only in the child, while symlink
      // stores the target text as it stands.
      ASSERT_EQ(c.hard ? link(folder.at(target).c_str(), folder.at(name).c_str())
                       : symlink(target.c_str(), folder.at(name).c_str()),
                0);
    }
    // Opening a dangling link for writing could create its target, which would then appear as a
    // new name in one of these two listings.
    const std::vector<std::string> before = folder.names();
    const std::vector<std::string> sub_before = Folder::names_in(folder.at("sub"));
    expect_run(folder, {series_name(0), c.report}, HEAD + comparing(2) + cant_open_output(c.report));
    EXPECT_EQ(folder.names(), before);
    EXPECT_EQ(Folder::names_in(folder.at("sub")), sub_before);
    if (c.conditions_exist) {
      EXPECT_EQ(folder.read("zk_comp.ini"), "F0 > F1\n");
    }
  }
}

// A link that leads anywhere else is a report name like any other.
TEST(Faults, AReportThroughADanglingLinkElsewhereIsWritten) {
  Folder folder;
  write_pair(folder);
  ASSERT_EQ(mkdir(folder.at("sub").c_str(), 0755), 0);
  // The target shares the condition file's name but lies in another folder, so there is no
  // conflict. sub must exist already for the report to be created through the link.
  ASSERT_EQ(symlink("sub/zk_comp.ini", folder.at("out.txt").c_str()), 0);
  expect_run(folder, {series_name(0), "out.txt"}, default_scan_head(2));
  EXPECT_EQ(folder.read("sub/zk_comp.ini"), "000000  03(003) 02(002)\n");
}

TEST(Faults, AReportThatCannotBeOpened) {
  Folder folder;
  folder.write(series_name(0), bytes({3}));
  expect_run(folder, {series_name(0), "no/such/folder.txt"},
             HEAD + comparing(1) + cant_open_output("no/such/folder.txt"));
}

TEST(Faults, TooLittleMemoryUnderALimit) {
  ZK_LINUX_ONLY("address-space limit (ulimit -v)");
  if (test::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << test::NO_LIMIT_UNDER_ASAN;
  Folder folder;
  // Every dump's byte lies below the one before: a scan reports the offset.
  std::vector<uint8_t> falling;
  for (int n = 0; n < 18; ++n) {
    falling.push_back(static_cast<uint8_t>(40 - n));
    folder.write(series_name(n), bytes({40 - n}));
  }
  const std::string line = report_line(0, falling);
  const std::vector<std::string> args = {series_name(0), "out.txt"};
  // A run counts as far enough when its output holds the text for 17 conditions, one fewer than
  // the eighteen dumps.
  const auto reaches_the_scan = [&](uint64_t limit) {
    return run_tool(folder, args, limited(&RunOptions::address_space_limit, limit))
               .out.find(correct_conditions(17)) != std::string::npos;
  };
  // The smallest limit, to a page, under which the run gets as far as the scan.
  uint64_t low = 1 << 20, high = 256 << 20;
  ASSERT_TRUE(reaches_the_scan(high));
  while (high - low > 4096) {
    const uint64_t middle = (low + high) / 2;
    (reaches_the_scan(middle) ? high : low) = middle;
  }
  // From there up, every run ends cleanly; the tightest ones find no room for
  // the buffers and leave the report empty, the roomier ones scan.
  unsigned short_of_memory = 0, scanned = 0;
  // This tries 64 limits, 32 KiB apart over 2 MiB.
  for (uint64_t limit = high; limit < high + (2 << 20); limit += 32 << 10) {
    const Outcome outcome = run_tool(folder, args, limited(&RunOptions::address_space_limit, limit));
    ASSERT_EQ(outcome.status, 0) << limit;
    ASSERT_EQ(outcome.err, "") << limit;
    if (outcome.out.ends_with(" Kb.\n" + NOT_ENOUGH_MEMORY)) {
      ++short_of_memory;
      EXPECT_EQ(folder.read("out.txt"), "") << limit;
    } else if (std::regex_search(outcome.out, std::regex(" Size buffer : [0-9]+ Kb\\.\n$"))) {
      ++scanned;
      EXPECT_EQ(folder.read("out.txt"), line) << limit;
    } else {
      ADD_FAILURE() << limit << ": " << outcome.out;
    }
  }
  // Both outcomes must turn up, otherwise the 2 MiB window did not cross the point where the
  // buffers start to fit.
  EXPECT_GT(short_of_memory, 0u);
  EXPECT_GT(scanned, 0u);
}

// ulimit -v and ulimit -d each bound the figure of free memory.
TEST(Memory, TheFigureFallsUnderAnAddressSpaceOrADataLimit) {
  ZK_LINUX_ONLY("address-space or data limit (ulimit -v, -d)");
  if (test::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << test::NO_LIMIT_UNDER_ASAN;
  Folder folder;
  folder.write(series_name(0), bytes({1}));
  constexpr uint64_t LIMIT = 96ull << 20;
  const RunOptions limits[] = {limited(&RunOptions::address_space_limit, LIMIT),
                               limited(&RunOptions::data_limit, LIMIT)};
  for (const RunOptions& options : limits) {
    SCOPED_TRACE(options.data_limit ? "data limit" : "address-space limit");
    const Outcome outcome = run_tool(folder, {series_name(0), "out.txt"}, options);
    std::smatch figure;
    ASSERT_TRUE(std::regex_search(outcome.out, figure, std::regex(" Available memory : ([0-9]+) Kb\\.\n")))
        << outcome.out;
    const uint64_t kb = std::stoull(figure[1]);
    // LIMIT is 98,304 KiB, so the figure must lie above 49,152 and no higher than 98,304.
    EXPECT_LE(kb, LIMIT >> 10);
    EXPECT_GT(kb, (LIMIT >> 10) / 2) << "the process itself takes only a little of the limit";
    EXPECT_EQ(folder.read("out.txt"), "000000  01(001)\n");
  }
}

TEST(Input, APipeReadsLikeAFile) {
  ZK_LINUX_ONLY("Unix FIFO that waits for its writer: Wine opens one without waiting");
  Folder folder;
  folder.write(series_name(0), std::string(5000, '\x05'));
  ASSERT_EQ(mkfifo(folder.at(series_name(1)).c_str(), 0600), 0);
  // Opening the FIFO waits for the tool to open its reading end, and run_tool holds this thread
  // until the tool ends, so the writer needs a thread of its own.
  std::jthread feeder([&] {
    // When no reader comes the descriptor is -1, fdopen returns null, and the thread ends without
    // writing.
    FILE* fifo = fdopen(open_fifo_for_writing(folder.at(series_name(1))), "wb");
    if (fifo == nullptr) return;
    // Fifty flushed pieces of 100 bytes with pauses between them make short reads likely, and a
    // short read must not pass for the end of the file.
    for (int piece = 0; piece < 50; ++piece) {
      std::string bytes(100, '\x04');
      if (piece == 20) bytes[7] = '\x05';  // offset 2007 does not fall
      fwrite(bytes.data(), 1, bytes.size(), fifo);
      fflush(fifo);
      usleep(2000);
    }
    // Closing gives the tool its end of file; until then its reads wait for more.
    fclose(fifo);
  });
  const Outcome outcome = run_tool(folder, {series_name(0), "out.txt"});
  feeder.join();
  EXPECT_EQ(mask_memory(outcome.out), default_scan_head(2));
  const std::string report = folder.read("out.txt");
  // All 5,000 offsets fall from 05 to 04 except 2007, or 0x7D7, where piece 20 put 05 at index 7:
  // 20 * 100 + 7.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4999);
  EXPECT_EQ(report.find("0007D7 "), std::string::npos);
}

}  // namespace
}  // namespace zk::e2e
