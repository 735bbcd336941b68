#include "driver/report_destination.h"

#include <string>

#include "cond/condition_file.h"
#include "driver/file_series.h"
#include "platform/files.h"

namespace zk {

namespace {

bool names_an_input(const FileIdentity& target, const FileSet& inputs, Files& files) {
  for (unsigned n = 0; n < inputs.file_count; ++n) {
    if (files.identity_of(inputs.file_set[n].handle) == target) return true;
  }
  return false;
}

}  // namespace

bool report_would_destroy(const char* name, const FileSet& inputs, Files& files) {
  if (const auto target = files.identity_of(name)) {
    if (names_an_input(*target, inputs, files)) return true;
    if (files.identity_of(CONDITION_FILE_NAME) == target) return true;
  }
  // A new report where the condition file would be, under its name or through
  // links that lead there, would be read back as an empty condition file.
  const NameRules rules = files.name_rules();
  const std::string report = files.final_name(name);
  const std::string conditions = files.final_name(CONDITION_FILE_NAME);
  const PathParts report_parts = split_path(report, rules);
  const PathParts condition_parts = split_path(conditions, rules);
  if (!same_entry_name(report_parts.base, condition_parts.base, rules)) return false;
  const auto folder = files.identity_of(report_parts.folder.c_str());
  return folder && folder == files.identity_of(condition_parts.folder.c_str());
}

}  // namespace zk
