// A platform in memory for the driver's tests: a screen that console and
// standard output share, files that can fail on request, a chosen free-memory
// figure and a scripted keyboard.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/run.h"
#include "platform/platform.h"

namespace zk::test {

// One file of the fake file system. Content is either held bytes or, for very
// large files, a fill byte with a few planted bytes.
struct FakeFile {
  std::vector<uint8_t> data;
  uint64_t generated_size = 0;           // used when nonzero
  uint8_t fill = 0;                      // byte of a generated file
  std::map<uint64_t, uint8_t> planted;   // exceptions to the fill
  bool is_folder = false;                // opens, but every read fails
  bool is_pipe = false;                  // has no size to tell
  bool is_terminal = false;              // a terminal device, such as /dev/tty
  uint64_t fail_read_from = UINT64_MAX;  // a read that starts at this offset fails
  uint64_t slow_read_from = UINT64_MAX;  // a read at an offset that starts here takes slow_read_ms
  unsigned slow_read_ms = 0;
  uint64_t inode = 0;

  uint64_t size() const { return generated_size ? generated_size : data.size(); }
  bool fails_at(uint64_t offset) const { return offset == fail_read_from; }
};

class FakeConsole final : public Console {
 public:
  explicit FakeConsole(std::string& screen) : screen_(screen) {}
  bool write(std::string_view text) override {
    screen_.append(text);
    return true;
  }
  bool is_terminal() override { return terminal; }
  unsigned terminal_columns() override { return columns; }
  bool in_foreground() override { return foreground; }
  void note_status_line(unsigned width) override { status_width = width; }

  bool terminal = false;      // standard output is a terminal
  unsigned columns = 0;       // the terminal's width, 0 when not known
  bool foreground = true;     // the process is in the terminal's foreground group
  unsigned status_width = 0;  // as last told by the scan

 private:
  std::string& screen_;
};

// A clock that moves on by step_ms each time it is read.
class FakeClock final : public Clock {
 public:
  uint64_t now = 1000;
  uint64_t step_ms = 0;
  unsigned reads = 0;
  uint64_t now_ms() override {
    ++reads;
    return now += step_ms;
  }
};

class FakeFiles final : public Files {
 public:
  explicit FakeFiles(std::string& screen) : screen_(screen) {}

  // Files by name.
  FakeFile& add(const std::string& name, std::vector<uint8_t> data = {}) {
    auto file = std::make_shared<FakeFile>();
    file->data = std::move(data);
    file->inode = ++last_inode_;
    by_name_[name] = file;
    return *file;
  }
  const FakeFile& file(const std::string& name) const { return *by_name_.at(name); }
  FakeFile& file(const std::string& name) { return *by_name_.at(name); }

  // Fault injection: the Nth call (counted from 1) fails; a failed write
  // still writes write_fail_keeps bytes first.
  unsigned fail_read_call = 0;
  unsigned fail_write_call = 0;
  size_t write_fail_keeps = 0;
  std::atomic<unsigned> read_calls = 0;  // read_at is called from several threads
  unsigned write_calls = 0;
  std::vector<std::string> opened;  // every name open_read was asked for

  int open_read(const char* name) override {
    opened.emplace_back(name);
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return -1;
    return add_handle(it->second);
  }

  int64_t read_block(int handle, uint8_t* buffer, size_t count) override {
    ++read_calls;
    Open& open = handles_.at(handle);
    if (open.file->is_folder || read_calls == fail_read_call || open.file->fails_at(open.pos)) return -1;
    const uint64_t size = open.file->size();
    const size_t n = open.pos >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(count, size - open.pos));
    copy_out(*open.file, open.pos, buffer, n);
    open.pos += n;
    return static_cast<int64_t>(n);
  }

  std::atomic<unsigned> read_at_calls = 0;
  int64_t read_at(int handle, uint64_t offset, uint8_t* buffer, size_t count) override {
    ++read_calls;
    ++read_at_calls;
    const FakeFile& file = *handles_.at(handle).file;
    if (file.is_folder || file.fails_at(offset)) return -1;
    if (offset == file.slow_read_from)
      std::this_thread::sleep_for(std::chrono::milliseconds(file.slow_read_ms));
    const uint64_t size = file.size();
    const size_t n = offset >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(count, size - offset));
    copy_out(file, offset, buffer, n);
    return static_cast<int64_t>(n);
  }

  bool can_read_at(int handle) override {
    const FakeFile& file = *handles_.at(handle).file;
    return !file.is_pipe && !file.is_terminal;
  }

  int open_write(const char* name) override {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) {
      add(name);
      it = by_name_.find(name);
    }
    it->second->data.clear();
    return add_handle(it->second);
  }

  size_t write(int handle, const void* data, size_t count) override {
    ++write_calls;
    const bool fail = write_calls == fail_write_call;
    const size_t n = fail ? std::min(count, write_fail_keeps) : count;
    const char* bytes = static_cast<const char*>(data);
    if (handle == STDOUT_HANDLE) {
      screen_.append(bytes, n);
    } else {
      Open& open = handles_.at(handle);
      auto& out = open.file->data;
      out.insert(out.end(), bytes, bytes + n);
    }
    return n;
  }

  bool truncate(int handle, uint64_t length) override {
    handles_.at(handle).file->data.resize(length);
    return true;
  }

  bool close(int handle) override {
    closed.insert(handle);
    return handles_.erase(handle) == 1;
  }
  std::set<int> closed;
  size_t open_handles() const { return handles_.size(); }

  std::optional<FileIdentity> identity_of(int handle) override {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return std::nullopt;
    return FileIdentity{1, it->second.file->inode};
  }
  std::optional<FileIdentity> identity_of(const char* name) override {
    auto it = by_name_.find(name);
    if (it != by_name_.end()) return FileIdentity{1, it->second->inode};
    auto folder = folders.find(name);
    if (folder != folders.end()) return FileIdentity{2, folder->second};
    return std::nullopt;
  }
  NameRules name_rules() override { return rules; }

  // The folders by name, each with its number: names of one number are one
  // folder.
  std::map<std::string, uint64_t> folders = {{".", 1}};
  NameRules rules = NameRules::posix;
  std::optional<uint64_t> size_of(int handle) override {
    const FakeFile& file = *handles_.at(handle).file;
    if (file.is_pipe) return std::nullopt;
    return file.size();
  }
  bool is_terminal(int handle) override {
    auto it = handles_.find(handle);
    return it != handles_.end() && it->second.file->is_terminal;
  }

 private:
  struct Open {
    std::shared_ptr<FakeFile> file;
    uint64_t pos = 0;
  };

  int add_handle(std::shared_ptr<FakeFile> file) {
    handles_[next_handle_] = Open{std::move(file), 0};
    return next_handle_++;
  }

  static void copy_out(const FakeFile& file, uint64_t pos, uint8_t* buffer, size_t n) {
    if (!file.generated_size) {
      if (n) std::memcpy(buffer, file.data.data() + pos, n);
      return;
    }
    std::memset(buffer, file.fill, n);
    for (auto it = file.planted.lower_bound(pos); it != file.planted.end() && it->first < pos + n; ++it) {
      buffer[it->first - pos] = it->second;
    }
  }

  std::string& screen_;
  std::map<std::string, std::shared_ptr<FakeFile>> by_name_;
  std::map<int, Open> handles_;
  int next_handle_ = 3;
  uint64_t last_inode_ = 0;
};

class FakeMemory final : public Memory {
 public:
  uint64_t figure = 64ull << 20;
  unsigned fail_allocation_call = 0;  // counted from 1
  unsigned allocations = 0;
  std::map<uint8_t*, size_t> live;  // regions not yet released, with their sizes
  std::vector<size_t> sizes;
  unsigned wrong_size_releases = 0;  // releases that named another size than allocated

  uint64_t free_memory() override { return figure; }
  uint8_t* allocate(size_t size) override {
    if (++allocations == fail_allocation_call) return nullptr;
    auto* buffer = new uint8_t[size];
    std::memset(buffer, 0xCC, size);  // stale bytes, should any be examined
    live[buffer] = size;
    sizes.push_back(size);
    return buffer;
  }
  void release(uint8_t* region, size_t size) override {
    auto it = live.find(region);
    if (it == live.end() || it->second != size) ++wrong_size_releases;
    if (it != live.end()) live.erase(it);
    delete[] region;
  }
  ~FakeMemory() override {
    for (auto& [buffer, size] : live) delete[] buffer;
  }
};

// Gives the scripted key at each poll (counted from 1), 0 at all others.
class ScriptedKeyboard final : public Keyboard {
 public:
  std::map<unsigned, uint16_t> keys;
  unsigned polls = 0;
  bool in_scan = false;
  unsigned scans = 0;

  void begin_scan() override { in_scan = true, ++scans; }
  void end_scan() override { in_scan = false; }
  uint16_t poll_key() override {
    ++polls;
    auto it = keys.find(polls);
    return it == keys.end() ? 0 : it->second;
  }
  // The polls while the scan waits for a worker come at no fixed point: they
  // are counted apart, and give Esc from the numbered one on.
  unsigned waiting_polls = 0;
  unsigned esc_from_waiting_poll = 0;  // 0: never
  uint16_t poll_key_while_waiting() override {
    ++waiting_polls;
    return esc_from_waiting_poll != 0 && waiting_polls >= esc_from_waiting_poll ? KEY_ESC : 0;
  }
};

// Real worker threads on a chosen number of CPUs; the start of a worker can
// fail on request, as when the system has no room for another thread.
class FakeProcessors final : public Processors {
 public:
  unsigned cpus = 4;
  unsigned starts_allowed = UINT32_MAX;  // workers that start before a start fails
  unsigned started = 0;
  unsigned usable_count() override { return cpus; }
  std::thread start_worker(std::function<void()> work) override {
    if (started == starts_allowed)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    ++started;
    return std::thread(std::move(work));
  }
};

// Everything a run needs, wired together.
struct FakeWorld {
  FakeWorld() = default;
  explicit FakeWorld(Kernel kernel) { platform.kernel = kernel; }

  std::string screen;
  FakeConsole console{screen};
  FakeFiles files{screen};
  FakeMemory memory;
  ScriptedKeyboard keyboard;
  FakeClock clock;
  Platform platform{console, files, memory, keyboard, &clock};

  // Runs the tool with these arguments after its name; its exit status.
  int run(std::vector<const char*> args) {
    args.insert(args.begin(), "zk_comp");
    return zk::run(static_cast<int>(args.size()), args.data(), platform);
  }
  // What a file holds, as text.
  std::string text_of(const std::string& name = "out.txt") const {
    const auto& data = files.file(name).data;
    return std::string(data.begin(), data.end());
  }
};

}  // namespace zk::test
