/*
 * Matches a lone argument against two options and leaves status untouched when neither fits.
 */
#include "companion/standard_options.h"

#include <cstdio>
#include <cstring>

#include "driver/version.h"

namespace zk {

bool answer_standard_option(int argc, char** argv, const char* program, const char* help, int& status) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(help, stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", program, VERSION);
  } else {
    return false;
  }
  // Output is buffered, so a failed write may show only at the flush.
  status = std::fflush(stdout) == 0 ? 0 : 1;
  return true;
}

}  // namespace zk
