// Where the report goes: the file named by the second argument, or standard
// output.
#pragma once

namespace zk {

class Files;
struct FileSet;

// True when writing a report to the name would destroy an input file or the
// condition file: the same file under any name, or the condition file's name
// as the system spells it (any case on Windows) in the current folder while
// that file does not exist yet.
bool report_would_destroy(const char* name, const FileSet& inputs, Files& files);

}  // namespace zk
