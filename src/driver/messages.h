// The tool's console texts, each exactly as the user sees it.
#pragma once

namespace zk::msg {

inline constexpr const char* TITLE = "\nZarnik util - compare files. \n";
inline constexpr const char* NOTICE =
    " Lists every offset where a series of dumps meets your conditions; Esc stops the scan. \n\n";
inline constexpr const char* USAGE = " Usage: zk_comp <first_file> [<out_file>].\n";
inline constexpr const char* MUST_EXIST = " File '%s' must exist in current dir.\n";
inline constexpr const char* COMPARING = " Comparing %i files. \n";
inline constexpr const char* CANT_OPEN_OUTPUT = " I can't open output file %s. \n";
inline constexpr const char* CANT_WRITE_OUTPUT = " I can't write output file %s. \n";
inline constexpr const char* CANT_READ = " I can't read file %s. \n";
inline constexpr const char* NO_CONDITION_FILE = " I don't find '%s', I use default compare.\n";
inline constexpr const char* CORRECT_CONDITIONS = " Correct condition : %i. \n";
inline constexpr const char* AVAILABLE_MEMORY = " Available memory : %li Kb.\n";
inline constexpr const char* SIZE_BUFFER = " Size buffer : %ld Kb.\n";
inline constexpr const char* NOT_ENOUGH_MEMORY = " Not enough memory.";
inline constexpr const char* VERSION_LINE = "zk_comp %s\n";

// The help block, in the order it is printed; the third line takes the name
// of the condition file.
inline constexpr const char* HELP[] = {
    " Example of command line : \n",
    "   zk_comp.exe  zk~~~~~a.dmp  c:cmp.txt \n\n",
    " File '%s' search in current dir. \n",
    " Example of this file : \n",
    "   F0 > F1 \n",
    "   F1 - F2 = 1 \n",
    "   F3 <= F4 + F5 \n",
    "   F0 <> F5 \n",
    "   2 + (F6 * (F5 | 3) / (F1 & F6)) >= F4 ^ F7 \n",
};

// How the report names standard output in its messages.
inline constexpr const char* STANDARD_OUTPUT_NAME = "standard output";

}  // namespace zk::msg
