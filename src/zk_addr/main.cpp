// zk_addr: puts the address and the region in front of each zk_comp report
// line, from a zk_snap map or a core file of the dumps' process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "companion/standard_options.h"
#include "dump_map/core_file.h"
#include "dump_map/map_text.h"
#include "zk_addr/annotate.h"

namespace {

constexpr char HELP[] =
    "Usage: zk_addr MAP [REPORT]\n"
    "Puts the address and the region in front of each zk_comp report line of REPORT\n"
    "(or standard input) and writes the lines to standard output:\n"
    "  0x556b63b1c2d8 game+0x2d8  007900  03(003) 02(002)\n"
    "MAP is the map zk_snap wrote next to a dump (DUMP.map), or a core file of the\n"
    "process (from gcore). Other lines pass unchanged; an offset outside every\n"
    "region gets \"- -\".\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "See zk_addr(1).\n";

// A map larger than this is no map of zk_snap.
constexpr off_t MAX_MAP_BYTES = off_t{256} << 20;

// Ends the program with status 1, so callers need no return path and leave open files to the exit.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "zk_addr: %s\n", message.c_str());
  std::exit(1);
}

// Lets the core reader and the map reader share one descriptor. It does not own the descriptor:
// read_layout opens and closes it, and the source must not be used after that.
class FileSource : public zk::map::ByteSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const override { return size_; }
  // Fills the whole buffer or returns false. A short read goes on where it stopped, a read broken
  // by a signal is tried again, and the end of the file before the last byte counts as a failure,
  // with the buffer perhaps partly filled.
  bool read_at(uint64_t offset, void* out, size_t length) override {
    auto* bytes = static_cast<char*>(out);
    while (length > 0) {
      const ssize_t n = pread(fd_, bytes, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes += n, offset += static_cast<uint64_t>(n), length -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

zk::map::Layout read_layout(const char* name) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0)
    fail(std::string("cannot read the map ") + name + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    fail(std::string("the map ") + name + " is not a regular file: name a map or a core file");
  FileSource source(fd, static_cast<uint64_t>(st.st_size));
  zk::map::Layout layout;
  std::string error;
  // The content decides the format, not the file's name. The test comes before the size limit
  // because a core file may well be larger than any map.
  if (zk::map::looks_like_elf(source)) {
    if (!zk::map::read_core(source, layout, error)) fail(std::string(name) + ": " + error);
  } else {
    // The text is read into memory in one go, so its size is bounded before the string is made.
    if (st.st_size > MAX_MAP_BYTES) fail(std::string(name) + " is neither a core file nor a map of zk_snap");
    std::string text(static_cast<size_t>(st.st_size), '\0');
    if (!text.empty() && !source.read_at(0, text.data(), text.size())) {
      fail(std::string("cannot read the map ") + name + ": " + std::strerror(errno));
    }
    if (!zk::map::parse_map(text, layout, error)) fail(std::string(name) + ", " + error);
  }
  close(fd);
  return layout;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (zk::answer_standard_option(argc, argv, "zk_addr", HELP, status)) return status;
  // An argument that starts with a dash is refused as an unknown option; a map with such a name
  // can be given as ./-name.
  if (argc < 2 || argc > 3 || argv[1][0] == '-')
    fail("usage: zk_addr MAP [REPORT] (zk_addr --help tells more)");
  // The map is read before the report is opened, so a bad map ends the run before any line is
  // written.
  const zk::addr::AddressBook book = zk::addr::make_address_book(read_layout(argv[1]));
  FILE* report = stdin;
  if (argc == 3 && !(report = std::fopen(argv[2], "r"))) {
    fail(std::string("cannot read the report ") + argv[2] + ": " + std::strerror(errno));
  }
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  // The same buffer is used for each line and grows when needed, so the view passed to annotate
  // holds only until the next turn.
  while ((length = getline(&line, &capacity, report)) > 0) {
    const bool ended = line[length - 1] == '\n';
    // The newline is taken off for annotate and put back below: "abc\n" has length 4 and gives a
    // view of 3. A last line without a newline is written without one too.
    std::string out = zk::addr::annotate(book, std::string_view(line, static_cast<size_t>(length - ended)));
    if (ended) out += '\n';
    // A failed write only leaves the loop; the stream keeps its error mark, and the check after
    // the flush reports it.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) break;
  }
  std::free(line);
  // getline returns -1 both at the end of the input and on an error, so the stream's error mark
  // has to tell them apart.
  if (std::ferror(report)) fail(std::string("cannot read the report: ") + std::strerror(errno));
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    fail(std::string("cannot write the output: ") + std::strerror(errno));
  return 0;
}
