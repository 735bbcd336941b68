#include "platform/path.h"

namespace zk {

namespace {

bool is_separator(char c, NameRules rules) { return c == '/' || (rules == NameRules::windows && c == '\\'); }

// "C:" at the start of a Windows name: the name is on that drive, in its
// current folder unless a separator follows.
size_t drive_length(std::string_view name, NameRules rules) {
  if (rules != NameRules::windows || name.size() < 2 || name[1] != ':') return 0;
  const char letter = name[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z') ? 2 : 0;
}

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view without_trailing_dots_and_blanks(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

}  // namespace

PathParts split_path(std::string_view name, NameRules rules) {
  const size_t drive = drive_length(name, rules);
  size_t base_at = name.size();
  while (base_at > drive && !is_separator(name[base_at - 1], rules)) --base_at;
  PathParts parts{std::string(name.substr(0, base_at)), name.substr(base_at)};
  std::string& folder = parts.folder;
  // "a/b/" names the folder a/b; only a root keeps its separator.
  size_t end = folder.size();
  while (end > drive + 1 && is_separator(folder[end - 1], rules)) --end;
  folder.resize(end);
  if (folder.size() == drive) folder += '.';  // the current folder, of the drive if one is named
  return parts;
}

bool same_entry_name(std::string_view a, std::string_view b, NameRules rules) {
  if (rules == NameRules::posix) return a == b;
  a = without_trailing_dots_and_blanks(a);
  b = without_trailing_dots_and_blanks(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

}  // namespace zk
