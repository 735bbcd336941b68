// The platform of the system this build is for. Each system has one small
// file that makes it (linux/system_platform.cpp, windows/system_platform.cpp);
// the build takes the one of its system.
#pragma once

#include "platform/platform.h"

namespace zk {

// The body of the program, given the platform.
using ProgramBody = int (*)(int argc, char** argv, Platform& platform);

// Sets the process up for the tool, makes this system's platform and runs the
// body with it. Returns the body's status, except after a stop asked for from
// outside (Ctrl-C and its kind): the program then ends as that system ends an
// interrupted program.
int run_on_system(int argc, char** argv, ProgramBody body);

}  // namespace zk
