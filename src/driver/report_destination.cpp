#include "driver/report_destination.h"

#include <cstring>
#include <string>

#include "cond/condition_file.h"
#include "driver/file_series.h"
#include "platform/files.h"

namespace zk {

namespace {

const char* base_name(const char* name) {
  const char* slash = std::strrchr(name, '/');
  return slash ? slash + 1 : name;
}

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
  const std::string report = files.final_name(name);
  const std::string conditions = files.final_name(CONDITION_FILE_NAME);
  return std::strcmp(base_name(report.c_str()), base_name(conditions.c_str())) == 0 &&
         files.folder_of(report.c_str()) == files.folder_of(conditions.c_str());
}

}  // namespace zk
