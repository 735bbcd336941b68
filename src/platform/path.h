// Names as the system spells them: where the folder part of a name ends, and
// whether two names within one folder name the same entry.
#pragma once

#include <string>
#include <string_view>

namespace zk {

enum class NameRules {
  posix,    // folders end at '/', letters of different case differ
  windows,  // folders end at '\', '/' or a drive's ':', case does not count
};

struct PathParts {
  std::string folder;     // opens the folder the name lies in: "." for a name without one
  std::string_view base;  // the name within that folder
};

// Splits a name into its folder and its name within the folder. No system
// call: a name that leads nowhere splits as well.
PathParts split_path(std::string_view name, NameRules rules);

// True when the two names, within one folder, name the same entry. Windows
// also drops the dots and blanks that end a name.
bool same_entry_name(std::string_view a, std::string_view b, NameRules rules);

}  // namespace zk
