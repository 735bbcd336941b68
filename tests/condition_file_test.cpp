// The condition file: lines, relations and sides, loaded through a fake file layer.
#include "cond/condition_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cond/code.h"
#include "cond/conditions.h"
#include "cond/tokenizer.h"
#include "expected_output.h"
#include "fakes.h"

namespace zk {
namespace {

using Conditions = std::vector<std::string>;

const char* relation_name(int8_t relation) {
  switch (relation) {
    case REL_LESS: return "<";
    case REL_EQUAL: return "=";
    case REL_GREATER: return ">";
    case REL_NONE: return "none";
    default: return "?";
  }
}

// "left | accept[0] accept[1] | right".
std::string describe(const condition& c) {
  return dump(c.left) + " | " + relation_name(c.accept[0]) + " " + relation_name(c.accept[1]) + " | " +
         dump(c.right);
}

// Shorthands for the descriptions of the usual conditions.
std::string file(int n) { return "OP_FILE " + std::to_string(n) + ", OP_END"; }
std::string constant(int v) { return "OP_CONST " + std::to_string(v) + ", OP_END"; }
std::string cond(const std::string& left, const char* first, const char* second, const std::string& right) {
  return left + " | " + first + " " + second + " | " + right;
}
std::string bare(const std::string& left) { return cond(left, ">", "none", constant(0)); }
const std::string F0_ABOVE_F1 = cond(file(0), ">", "none", file(1));
const std::string F1_ABOVE_F0 = cond(file(1), ">", "none", file(0));

struct Load {
  LoadResult result = LoadResult::not_found;
  ConditionSet set;
  test::FakeWorld world;

  Conditions valid() const {
    Conditions out;
    for (unsigned i = 0; i < set.cond_count; ++i) out.push_back(describe(set.cond_table[i]));
    return out;
  }
};

// Loads the content as zk_comp.ini; the file is closed afterwards and nothing is printed.
void load(Load& load, uint16_t file_count = 8) {
  load.set.cond_count = 7;  // left from before: the loader starts afresh
  load.result = load_condition_file(load.set, file_count, load.world.files);
  EXPECT_EQ(load.world.files.open_handles(), 0u);
  EXPECT_EQ(load.world.screen, "");
}

Conditions loaded(const std::string& content, uint16_t file_count = 8) {
  Load l;
  l.world.files.add(CONDITION_FILE_NAME, std::vector<uint8_t>(content.begin(), content.end()));
  load(l, file_count);
  EXPECT_EQ(l.result, LoadResult::loaded) << content;
  return l.valid();
}

TEST(ConditionFile, TheHelpScreensLinesLoadToTheirCodes) {
  const std::string content = test::help_samples();
  const Conditions expected = {
      F0_ABOVE_F1,
      cond("OP_FILE 1, OP_FILE 2, OP_SUB, OP_END", "=", "none", constant(1)),
      cond(file(3), "<", "=", "OP_FILE 4, OP_FILE 5, OP_ADD, OP_END"),
      cond(file(0), "<", ">", file(5)),
      cond("OP_CONST 2, OP_FILE 6, OP_FILE 5, OP_CONST 3, OP_OR, OP_MUL, OP_FILE 1, OP_FILE 6, OP_AND, "
           "OP_SLASH, OP_ADD, OP_END",
           ">", "=", "OP_FILE 4, OP_FILE 7, OP_XOR, OP_END"),
  };
  EXPECT_EQ(loaded(content), expected);
  // With seven files the last line names a file too many.
  EXPECT_EQ(loaded(content, 7), Conditions(expected.begin(), expected.end() - 1));
}

TEST(ConditionFile, EveryRelationSpelling) {
  struct Case {
    const char* relation;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"<", "<", "none"}, {"=", "=", "none"}, {">", ">", "none"}, {"<=", "<", "="}, {"=<", "=", "<"},
      {">=", ">", "="},   {"=>", "=", ">"},   {"<>", "<", ">"},   {"><", ">", "<"}, {"==", "=", "="},
      {"<<", "<", "<"},   {">>", ">", ">"},   {"< >", "<", ">"},
  };
  for (const Case& c : cases) {
    const std::string line = std::string("F0 ") + c.relation + " F1\n";
    EXPECT_EQ(loaded(line), Conditions{cond(file(0), c.first, c.second, file(1))}) << line;
  }
}

TEST(ConditionFile, SidesAndSplits) {
  struct Case {
    std::string content;
    uint16_t file_count;
    Conditions expected;
  };
  const Case cases[] = {
      {"F0>F1", 8, {F0_ABOVE_F1}},
      {"   F0   >   F1   ", 8, {F0_ABOVE_F1}},
      // The text between two relation characters is dropped; a third is left in the right side.
      {"F0 < F1 > F2\n", 8, {cond(file(0), "<", ">", file(2))}},
      {"F0 <>= F1\n", 8, {}},
      // Empty sides.
      {"> F1\nF0 >\nF0 <>\n =\n", 8, {}},
      // Bare expressions hold where their value is not 0.
      {"F0 ^ F1\n1\n0\n",
       8,
       {bare("OP_FILE 0, OP_FILE 1, OP_XOR, OP_END"), bare(constant(1)), bare(constant(0))}},
      // File numbers stay below the number of files, on either side.
      {"F3 > F0\nF0 > F3\nF2 > F0\n", 3, {cond(file(2), ">", "none", file(0))}},
      // Invalid lines are skipped; the next valid one takes their slot.
      {"F0 + F1 + F2 + F3 > F4 x\nF0 > F1\n", 8, {F0_ABOVE_F1}},
      {"F0 > F1\nhello\n\tF1 > F0\nF1 > F0\n", 8, {F0_ABOVE_F1, F1_ABOVE_F0}},
      {"\n   \n\nF0 > F1\n\n", 8, {F0_ABOVE_F1}},
  };
  for (const Case& c : cases) EXPECT_EQ(loaded(c.content, c.file_count), c.expected) << c.content;
}

TEST(ConditionFile, ReadAsText) {
  struct Case {
    std::string content;
    Conditions expected;
  };
  const Case cases[] = {
      // Carriage returns are dropped wherever they stand.
      {"F0 > F1\r\nF1 > F0\r\n", {F0_ABOVE_F1, F1_ABOVE_F0}},
      {"F\r0 >\r F1\r\r\n", {F0_ABOVE_F1}},
      // The last line needs no line feed.
      {"F0 > F1\nF1 > F0", {F0_ABOVE_F1, F1_ABOVE_F0}},
      // The first Ctrl-Z ends the file; the text before it on its line is the last line.
      {"F0 > F1\nF1 > F0\x1a\nF0 = F1\n", {F0_ABOVE_F1, F1_ABOVE_F0}},
      {"F0 > F1\nF1 > F0\x1a"
       "F0 = F1\n",
       {F0_ABOVE_F1, F1_ABOVE_F0}},
      {"\x1a"
       "F0 > F1\n",
       {}},
      // A zero byte ends the line's text; the rest of that line is not looked at.
      {std::string("F0 > F1\0 junk\nF1 > F0\n", 22), {F0_ABOVE_F1, F1_ABOVE_F0}},
      {std::string("F0\0 > F1\n", 9), {bare(file(0))}},
      {std::string("\0F0 > F1\n", 9), {}},
      // A file with no valid line still counts as loaded.
      {"", {}},
      {"junk\n\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(loaded(c.content), c.expected) << c.content;
}

TEST(ConditionFile, LongLinesAreReadInPiecesOf298) {
  // 298 characters are read whole; the line feed then comes as an empty line.
  std::string line = "F0 > " + std::string(291, ' ') + "F1";
  ASSERT_EQ(line.size(), 298u);
  EXPECT_EQ(loaded(line + "\nF1 > F0\n"), (Conditions{F0_ABOVE_F1, F1_ABOVE_F0}));

  // The 299th character begins a line of its own.
  line = "F0 > F1" + std::string(291, ' ') + "5";
  ASSERT_EQ(line.size(), 299u);
  EXPECT_EQ(loaded(line + "\n"), (Conditions{F0_ABOVE_F1, bare(constant(5))}));

  // Three pieces, each compiled by itself.
  line = "F0 > F1" + std::string(291, ' ') + std::string(297, ' ') + "1" + "F1 = 7";
  const Conditions pieces = {F0_ABOVE_F1, bare(constant(1)), cond(file(1), "=", "none", constant(7))};
  EXPECT_EQ(loaded(line), pieces);
}

TEST(ConditionFile, ValidLinesAfterTheFiftiethAreIgnored) {
  std::string content = "F9 > 1\n";  // not valid with eight files
  for (int i = 0; i < 60; ++i) content += "F0 > " + std::to_string(i) + "\n";
  const Conditions got = loaded(content);
  ASSERT_EQ(got.size(), MAX_CONDS);
  EXPECT_EQ(got.front(), cond(file(0), ">", "none", constant(0)));
  EXPECT_EQ(got.back(), cond(file(0), ">", "none", constant(49)));
}

TEST(ConditionFile, AMissingFileLoadsNothing) {
  Load l;
  load(l);
  EXPECT_EQ(l.result, LoadResult::not_found);
  EXPECT_EQ(l.set.cond_count, 0);
  EXPECT_EQ(l.world.files.opened, std::vector<std::string>{"zk_comp.ini"});
}

TEST(ConditionFile, AFolderCannotBeRead) {
  Load l;
  l.world.files.add(CONDITION_FILE_NAME).is_folder = true;
  load(l);
  EXPECT_EQ(l.result, LoadResult::read_error);
  EXPECT_EQ(l.set.cond_count, 0);
}

TEST(ConditionFile, AReadErrorAnywhereLoadsNothing) {
  // Long enough to take several reads, with valid lines before every failure point and more
  // valid lines than the table holds.
  std::string content;
  for (int i = 0; i < 200; ++i) content += "F0 > F1" + std::string(92, ' ') + "\n";
  const std::vector<uint8_t> bytes(content.begin(), content.end());

  Load whole;
  whole.world.files.add(CONDITION_FILE_NAME, bytes);
  load(whole);
  ASSERT_EQ(whole.result, LoadResult::loaded);
  EXPECT_EQ(whole.set.cond_count, MAX_CONDS);
  const unsigned reads = whole.world.files.read_calls;
  ASSERT_GE(reads, 3u);

  for (unsigned failing = 1; failing <= reads; ++failing) {
    Load l;
    l.world.files.add(CONDITION_FILE_NAME, bytes);
    l.world.files.fail_read_call = failing;
    load(l);
    EXPECT_EQ(l.result, LoadResult::read_error) << "read " << failing;
    EXPECT_EQ(l.set.cond_count, 0) << "read " << failing;
  }
}

TEST(FindRelation, FirstRelationCharacterOfTheText) {
  struct Case {
    std::string text;
    uint16_t index;
    int8_t relation;
  };
  const Case cases[] = {
      {"ab=c<", 2, REL_EQUAL},    {"<", 0, REL_LESS},  {"F0 > F1", 3, REL_GREATER},
      {"F0 + F1", BAD, REL_NONE}, {"", BAD, REL_NONE}, {std::string("F0\0<", 4), BAD, REL_NONE},
  };
  for (const Case& c : cases) {
    TokenizerState text;
    std::copy(c.text.begin(), c.text.end(), text.line_buf.begin());
    condition target;
    target.accept = {99, 99};
    EXPECT_EQ(find_relation(text, target, 1), c.index) << c.text;
    EXPECT_EQ(target.accept[1], c.relation) << c.text;
    EXPECT_EQ(target.accept[0], 99) << "slot 0 stays";
  }
}

}  // namespace
}  // namespace zk
