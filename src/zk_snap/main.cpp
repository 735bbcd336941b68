// zk_snap: writes the private writable memory of a running process into a
// dump and its map, holding the process still while it is read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "companion/standard_options.h"
#include "zk_snap/snapshot.h"

namespace {

constexpr char HELP[] =
    "Usage: zk_snap [--times] PID [DUMP]\n"
    "Writes the private writable memory of process PID (its data, heap, stacks,\n"
    "anonymous mappings) into DUMP and a map of it into DUMP.map, holding every\n"
    "thread still with ptrace while it is read. Without DUMP the first free name of\n"
    "the series zk~~~~~a.dmp, zk~~~~~b.dmp, ... is taken. When the previous name of\n"
    "the series has a map, the dump keeps its layout, so offsets stay put.\n"
    "  --times    tell on standard error how long the process was held and read\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "See zk_snap(1).\n";

[[noreturn]] void usage_error() {
  std::fputs("zk_snap: usage: zk_snap [--times] PID [DUMP] (zk_snap --help tells more)\n", stderr);
  std::exit(1);
}

// Sets pid only on success, so a refused text leaves the request as it was.
bool parse_pid(const char* text, pid_t& pid) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // strtol would accept leading blanks and a sign, so the first character must be a digit, which
  // also refuses an empty text. "12x" fails because the parse stops at the x, and a number too
  // large for long comes back as LONG_MAX, above the limit.
  if (text[0] < '0' || text[0] > '9' || *end != '\0' || value <= 0 || value > 0x3fffffff) return false;
  pid = static_cast<pid_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (zk::answer_standard_option(argc, argv, "zk_snap", HELP, status)) return status;
  zk::snap::SnapRequest request;
  int next = 1;
  // The option counts only in front of the process id. For "--times 42 a.dmp" next becomes 2 and
  // argc is 4, which leaves the two arguments allowed below.
  if (next < argc && std::strcmp(argv[next], "--times") == 0) request.times = true, ++next;
  if (argc - next < 1 || argc - next > 2) usage_error();
  if (!parse_pid(argv[next], request.pid)) {
    std::fprintf(stderr, "zk_snap: '%s' is not a process id: give the number that ps or pgrep shows\n",
                 argv[next]);
    return 1;
  }
  // Without this argument the name stays empty, which take_snapshot answers by picking the first
  // free name of the series.
  if (next + 1 < argc) request.dump = argv[next + 1];
  return zk::snap::take_snapshot(request);
}
