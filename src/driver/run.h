// The whole run, from banner to clean-up.
#pragma once

namespace zk {

struct Platform;

// Runs the tool on its command line. Returns the exit status, which is 0 at
// every end, failures included: the messages tell what happened.
int run(int argc, const char* const* argv, Platform& platform);

}  // namespace zk
