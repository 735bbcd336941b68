/*
 * Parses the maps text line by line and keeps the private writable mappings in the order given,
 * skipping lines that do not parse.
 */
#include "zk_snap/regions.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

namespace zk::snap {

std::vector<Region> private_writable_regions(const std::string& maps_text) {
  std::vector<Region> regions;
  std::istringstream lines(maps_text);
  std::string line;
  while (std::getline(lines, line)) {
    // start-end perms offset dev inode, then blanks and the name
    uint64_t start = 0, end = 0;
    char perms[5] = {};
    int name_at = 0;
    // Only start, end and perms count towards the 3; %n does not, so name_at still being 0 shows
    // that the scan stopped early. For an anonymous mapping it is the line's length, which gives
    // an empty name.
    if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %4s %*x %*s %*u %n", &start, &end, perms,
                    &name_at) < 3 ||
        name_at == 0 || end <= start) {
      continue;
    }
    if (perms[1] != 'w' || perms[3] != 'p') continue;
    Region region;
    region.address = start;
    region.length = end - start;
    region.perms = perms;
    region.name = line.substr(static_cast<size_t>(name_at));
    regions.push_back(std::move(region));
  }
  return regions;
}

}  // namespace zk::snap
