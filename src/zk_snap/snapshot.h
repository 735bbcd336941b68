// One dump of a running process and its map, written whole or not at all.
#pragma once

#include <sys/types.h>

#include <string>

namespace zk::snap {

struct SnapRequest {
  pid_t pid = 0;
  std::string dump;    // the dump's name; empty: the first free name of the series
  bool times = false;  // tell how long the process was held and read
};

// Takes the dump. On success prints the line naming it and returns 0; on a
// failure prints one line on standard error and returns 1, with nothing
// left behind.
int take_snapshot(const SnapRequest& request);

}  // namespace zk::snap
