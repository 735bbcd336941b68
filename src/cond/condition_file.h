// The user's conditions, read from "zk_comp.ini" in the current folder.
#pragma once

#include <cstdint>

namespace zk {

struct ConditionSet;
struct TokenizerState;
struct condition;
class Files;

// The condition file's name; it is looked for in the current folder only.
inline constexpr const char* CONDITION_FILE_NAME = "zk_comp.ini";

enum class LoadResult {
  loaded,      // the file was read; cond_count tells how many lines are valid
  not_found,   // the file cannot be opened; nothing was loaded
  read_error,  // the file opened but could not be read to its end; nothing was loaded
};

// Reads and compiles every line of the condition file into the set, with file
// numbers bound by file_count. Lines that do not compile are skipped without a
// word; valid lines after the table is full are ignored.
LoadResult load_condition_file(ConditionSet& set, uint16_t file_count, Files& files);

// Finds the first relation character ("<", "=" or ">") of the text in
// line_buf. Stores its relation code in target.accept[slot] and returns its
// index; without one, stores REL_NONE there and returns BAD.
uint16_t find_relation(const TokenizerState& text, condition& target, unsigned slot);

}  // namespace zk
