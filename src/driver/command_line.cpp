/*
 * Recognises the help and version switches among the arguments and writes the fixed texts of the
 * banner, usage, help and version to the console.
 */
#include "driver/command_line.h"

#include <cstring>

#include "cond/condition_file.h"
#include "driver/messages.h"
#include "driver/version.h"
#include "platform/console.h"

namespace zk {

bool is_help_switch(const char* argument) {
  if (std::strcmp(argument, "--help") == 0) return true;
  // The second character is read only after a '/', so it is at worst the terminating zero; a path
  // such as "/home/a.dmp" counts as help too.
  return argument[0] == '/' && (argument[1] == '?' || argument[1] == 'h' || argument[1] == 'H');
}

bool has_help_switch(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (is_help_switch(argv[i])) return true;
  }
  return false;
}

bool has_version_switch(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) return true;
  }
  return false;
}

void print_banner(Console& console) {
  console.write(msg::TITLE);
  console.write(msg::NOTICE);
}

void print_usage(Console& console) {
  console.write(msg::USAGE);
  say(console, msg::MUST_EXIST, CONDITION_FILE_NAME);
}

void print_help(Console& console) {
  // Each line serves as the format; the name appears only where one has a %s.
  for (const char* line : msg::HELP) say(console, line, CONDITION_FILE_NAME);
}

void print_version(Console& console) { say(console, msg::VERSION_LINE, VERSION); }

}  // namespace zk
