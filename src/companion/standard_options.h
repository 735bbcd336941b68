// The options every companion program answers alike: --help and --version.
#pragma once

namespace zk {

// When the only argument is --help or --version, prints the help text or the
// program's version line to standard output, sets status (1 when standard
// output could not be written) and returns true. Otherwise returns false.
bool answer_standard_option(int argc, char** argv, const char* program, const char* help, int& status);

}  // namespace zk
