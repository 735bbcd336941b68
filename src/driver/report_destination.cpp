#include "driver/report_destination.h"

#include <cstring>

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
  // A new report under the condition file's name would be read back as an
  // empty condition file.
  return std::strcmp(base_name(name), CONDITION_FILE_NAME) == 0 &&
         files.folder_of(name) == files.folder_of(CONDITION_FILE_NAME);
}

}  // namespace zk
