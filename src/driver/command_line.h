// The command line: banner, usage, help switch and help block.
#pragma once

namespace zk {

class Console;

// "/?", "/h" or "/H", followed by anything; or exactly "--help", as users of
// GNU tools type it.
bool is_help_switch(const char* argument);

// A help switch among the arguments after the program name.
bool has_help_switch(int argc, const char* const* argv);

// Exactly "--version" among the arguments after the program name.
bool has_version_switch(int argc, const char* const* argv);

void print_banner(Console& console);
void print_usage(Console& console);
void print_help(Console& console);
// "zk_comp VERSION" alone, without the banner.
void print_version(Console& console);

}  // namespace zk
