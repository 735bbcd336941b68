// The command line: banner, usage, help switch and help block.
#pragma once

namespace zk {

class Console;

// "/?", "/h" or "/H", followed by anything.
bool is_help_switch(const char* argument);

// The first help switch among the arguments after the program name.
bool has_help_switch(int argc, const char* const* argv);

void print_banner(Console& console);
void print_usage(Console& console);
void print_help(Console& console);

}  // namespace zk
