// What the tool prints, spelled once for every test: the banner, the usage and
// the help screen, the messages around the scan, and a report line; and the
// dump names of a series.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace zk::test {

// The banner every run begins with: the title line and the notice.
inline constexpr char HEAD[] =
    "\nZarnik util - compare files. \n"
    " Lists every offset where a series of dumps meets your conditions; Esc stops the scan. \n\n";

// Printed when the folder holds no condition file.
inline constexpr char DEFAULT_NOTICE[] = " I don't find 'zk_comp.ini', I use default compare.\n";

// The free-memory figure as masked by e2e::mask_memory.
inline constexpr char MASKED[] = "#";

// What a run without a first file prints after the banner.
inline constexpr char USAGE[] =
    " Usage: zk_comp <first_file> [<out_file>].\n"
    " File 'zk_comp.ini' must exist in current dir.\n";

// The sample lines of the help screen, each a line of a condition file.
inline constexpr const char* HELP_SAMPLES[] = {
    "   F0 > F1 \n",
    "   F1 - F2 = 1 \n",
    "   F3 <= F4 + F5 \n",
    "   F0 <> F5 \n",
    "   2 + (F6 * (F5 | 3) / (F1 & F6)) >= F4 ^ F7 \n",
};

// All the sample lines, as one condition file.
inline std::string help_samples() {
  std::string lines;
  for (const char* line : HELP_SAMPLES) lines += line;
  return lines;
}

// What a help switch prints after the banner.
inline std::string help() {
  return " Example of command line : \n"
         "   zk_comp.exe  zk~~~~~a.dmp  c:cmp.txt \n\n"
         " File 'zk_comp.ini' search in current dir. \n"
         " Example of this file : \n" +
         help_samples();
}

// " Comparing N files. \n"
inline std::string comparing(int files) { return " Comparing " + std::to_string(files) + " files. \n"; }

// The messages around the scan, one by one.
inline std::string correct_conditions(int count) {
  return " Correct condition : " + std::to_string(count) + ". \n";
}
inline std::string available_memory(const std::string& kb) { return " Available memory : " + kb + " Kb.\n"; }
inline std::string size_buffer(unsigned kb) { return " Size buffer : " + std::to_string(kb) + " Kb.\n"; }
inline const std::string NOT_ENOUGH_MEMORY = " Not enough memory.";
inline std::string cant_read(const std::string& name) { return " I can't read file " + name + ". \n"; }
inline std::string cant_open_output(const std::string& name) {
  return " I can't open output file " + name + ". \n";
}
inline std::string cant_write(const std::string& name) {
  return " I can't write output file " + name + ". \n";
}

// " Correct condition : N. \n" and the memory figures that follow it.
inline std::string conditions_and_memory(int conditions, const std::string& memory_kb, unsigned buffer_kb) {
  return correct_conditions(conditions) + available_memory(memory_kb) + size_buffer(buffer_kb);
}

// The messages of a scan with a condition file, up to its report.
inline std::string scan_head(int files, int conditions, const std::string& memory_kb = MASKED,
                             unsigned buffer_kb = 60) {
  return HEAD + comparing(files) + conditions_and_memory(conditions, memory_kb, buffer_kb);
}

// The messages of a scan on the default conditions (each file's byte above
// the next file's), up to its report.
inline std::string default_scan_head(int files, const std::string& memory_kb = MASKED,
                                     unsigned buffer_kb = 60) {
  return HEAD + comparing(files) + DEFAULT_NOTICE +
         conditions_and_memory(files > 0 ? files - 1 : 0, memory_kb, buffer_kb);
}

// The name of the nth dump of the series zk~~~~~a.dmp, zk~~~~~b.dmp, ...
inline std::string series_name(int n) { return std::string("zk~~~~~") + static_cast<char>('a' + n) + ".dmp"; }

// The report line of an offset and the bytes of the dumps there.
inline std::string report_line(uint64_t offset, const std::vector<uint8_t>& bytes) {
  char piece[32];
  snprintf(piece, sizeof piece, "%06llX ", static_cast<unsigned long long>(offset));
  std::string line = piece;
  for (const uint8_t byte : bytes) {
    snprintf(piece, sizeof piece, " %02X(%03d)", byte, byte);
    line += piece;
  }
  return line + "\n";
}

inline std::string report_line(uint64_t offset, std::initializer_list<uint8_t> bytes) {
  return report_line(offset, std::vector<uint8_t>(bytes));
}

// The report lines of every offset from `from` up to `to`, `step` apart, with
// the same bytes at each.
inline std::string report_lines(uint64_t from, uint64_t to, std::initializer_list<uint8_t> bytes,
                                uint64_t step = 1) {
  std::string lines;
  for (uint64_t offset = from; offset < to; offset += step) lines += report_line(offset, bytes);
  return lines;
}

}  // namespace zk::test
