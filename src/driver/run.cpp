#include "driver/run.h"

#include "cond/condition_file.h"
#include "cond/conditions.h"
#include "driver/block_scan.h"
#include "driver/command_line.h"
#include "driver/file_series.h"
#include "driver/messages.h"
#include "driver/report.h"
#include "driver/report_destination.h"
#include "platform/platform.h"

namespace zk {

namespace {

// Opens the report file, or takes standard output. False after a refusal or a failed open, with
// its message printed.
bool open_report(int argc, const char* const* argv, const FileSet& inputs, Platform& platform, int& handle) {
  if (argc <= 2) {
    handle = STDOUT_HANDLE;
    return true;
  }
  const char* name = argv[2];
  handle = report_would_destroy(name, inputs, platform.files) ? -1 : platform.files.open_write(name);
  if (handle >= 0) return true;
  say(platform.console, msg::CANT_OPEN_OUTPUT, name);
  return false;
}

// Fills the conditions from the condition file, or the default set without
// one. False when the condition file could not be read.
bool load_conditions(ConditionSet& conditions, uint16_t file_count, Platform& platform) {
  switch (load_condition_file(conditions, file_count, platform.files)) {
    case LoadResult::loaded: return true;
    case LoadResult::not_found:
      say(platform.console, msg::NO_CONDITION_FILE, CONDITION_FILE_NAME);
      set_default_conditions(conditions, file_count);
      return true;
    case LoadResult::read_error: break;
  }
  conditions.cond_count = 0;
  say(platform.console, msg::CANT_READ, CONDITION_FILE_NAME);
  return false;
}

void close_inputs(FileSet& files, Platform& platform) {
  for (unsigned n = 0; n < files.file_count; ++n) platform.files.close(files.file_set[n].handle);
}

void release_buffers(FileSet& files, Memory& memory) {
  if (files.buffer_region != nullptr) memory.release(files.buffer_region, files.region_size);
  files.buffer_region = nullptr;
  for (unsigned n = 0; n < files.file_count; ++n) files.file_set[n].buffer = nullptr;
}

}  // namespace

int run(int argc, const char* const* argv, Platform& platform) {
  Console& console = platform.console;
  // A help switch, in any position, wins over --version.
  if (has_version_switch(argc, argv) && !has_help_switch(argc, argv)) {
    print_version(console);
    return 0;
  }
  print_banner(console);
  if (argc < 2) {
    print_usage(console);
    return 0;
  }
  if (has_help_switch(argc, argv)) {
    print_help(console);
    return 0;
  }

  FileSet files;
  open_series(files, argv[1], platform.files);
  say(console, msg::COMPARING, files.file_count);
  if (files.file_count == 0) return 0;

  int report_handle = -1;
  if (!open_report(argc, argv, files, platform, report_handle)) {
    close_inputs(files, platform);
    return 0;
  }
  Report report(platform.files, report_handle, argc > 2 ? argv[2] : msg::STANDARD_OUTPUT_NAME, argc <= 2);

  ConditionSet conditions;
  if (load_conditions(conditions, files.file_count, platform))
    scan_files(files, conditions, report, platform);

  close_inputs(files, platform);
  // The one place that tells of a report that could not be written, whether
  // a write in the scan failed or the last flush or the close did.
  if (!report.close()) say(console, msg::CANT_WRITE_OUTPUT, report.name().c_str());
  release_buffers(files, platform.memory);
  return 0;
}

}  // namespace zk
