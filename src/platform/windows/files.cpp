#include "platform/windows/files.h"

#include "platform/stop_request.h"
#include "platform/windows/stop_event.h"
#include "platform/windows/windows_api.h"

namespace zk {

namespace {

// The most one ReadFile call is asked for.
constexpr size_t MAX_CALL = 0x40000000;

// Others may go on writing a dump while it is compared, or rename it.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::optional<FileIdentity> identity_of_system_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (uint64_t{info.nFileIndexHigh} << 32) | uint64_t{info.nFileIndexLow}};
}

// Outcomes of one read besides a count of bytes.
constexpr int64_t READ_FAILED = -1;
constexpr int64_t READ_STOPPED = -2;

// The event an overlapped read of this thread signals when it is done.
class ReadEvent {
 public:
  ReadEvent() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~ReadEvent() { CloseHandle(event_); }
  ReadEvent(const ReadEvent&) = delete;
  ReadEvent& operator=(const ReadEvent&) = delete;
  HANDLE get() const { return event_; }

 private:
  HANDLE event_;
};

bool is_end(DWORD error) { return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE; }

// One read call at the offset (which a pipe does not use). The end of a file
// and the writer's end of a pipe both read as 0 bytes. A read that has to
// wait gives up when until_stop is set and a stop is asked for.
int64_t read_once(HANDLE file, uint8_t* buffer, size_t count, uint64_t offset, bool until_stop) {
  thread_local ReadEvent done;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  at.hEvent = done.get();
  ResetEvent(at.hEvent);
  const DWORD asked = static_cast<DWORD>(count < MAX_CALL ? count : MAX_CALL);
  DWORD got = 0;
  if (!ReadFile(file, buffer, asked, nullptr, &at)) {
    const DWORD error = GetLastError();
    if (is_end(error)) return 0;
    if (error != ERROR_IO_PENDING) return READ_FAILED;
    if (until_stop) {
      const HANDLE events[2] = {at.hEvent, stop_event()};
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) CancelIoEx(file, &at);
    }
    if (!GetOverlappedResult(file, &at, &got, TRUE)) {
      const DWORD error_after = GetLastError();
      if (is_end(error_after)) return 0;
      return error_after == ERROR_OPERATION_ABORTED ? READ_STOPPED : READ_FAILED;
    }
    return got;
  }
  return GetOverlappedResult(file, &at, &got, FALSE) ? static_cast<int64_t>(got) : READ_FAILED;
}

}  // namespace

// Entries 0 to 2 stand for the standard handles.
WindowsFiles::WindowsFiles() : table_(3) {}

WindowsFiles::~WindowsFiles() {
  for (size_t n = 3; n < table_.size(); ++n) {
    if (table_[n].handle != nullptr) CloseHandle(table_[n].handle);
  }
}

int WindowsFiles::keep(void* handle) {
  if (handle == INVALID_HANDLE_VALUE) return -1;
  for (size_t n = 3; n < table_.size(); ++n) {
    if (table_[n].handle == nullptr) {
      table_[n] = {handle, 0};
      return static_cast<int>(n);
    }
  }
  table_.push_back({handle, 0});
  return static_cast<int>(table_.size() - 1);
}

void* WindowsFiles::system_handle(int handle) const {
  if (handle == STDOUT_HANDLE) return GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle < 3 || static_cast<size_t>(handle) >= table_.size()) return INVALID_HANDLE_VALUE;
  return table_[static_cast<size_t>(handle)].handle;
}

int WindowsFiles::open_read(const char* name) {
  // Backup semantics let a folder open, as on Linux; its first read fails.
  return keep(CreateFileA(name, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                          nullptr));
}

int64_t WindowsFiles::read_block(int handle, uint8_t* buffer, size_t count) {
  if (handle < 3 || static_cast<size_t>(handle) >= table_.size()) return -1;
  OpenFile& file = table_[static_cast<size_t>(handle)];
  size_t done = 0;
  while (done < count) {
    // A stop asked for between two reads of a pipe would not end the next
    // one's wait.
    if (stop_requested()) break;
    const int64_t n = read_once(file.handle, buffer + done, count - done, file.position, true);
    // After a stop the scan stops at the poll right after this read, so the
    // short count is not used.
    if (n == READ_STOPPED) break;
    if (n < 0) return -1;
    if (n == 0) break;  // the end of the file
    done += static_cast<size_t>(n);
    file.position += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t WindowsFiles::read_at(int handle, uint64_t offset, uint8_t* buffer, size_t count) {
  const HANDLE file = system_handle(handle);
  size_t done = 0;
  while (done < count) {
    // A file that can be read at an offset never keeps a read waiting.
    const int64_t n = read_once(file, buffer + done, count - done, offset + done, false);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool WindowsFiles::can_read_at(int handle) { return GetFileType(system_handle(handle)) == FILE_TYPE_DISK; }

int WindowsFiles::open_write(const char* name) {
  return keep(CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
}

size_t WindowsFiles::write(int handle, const void* data, size_t count) {
  const HANDLE file = system_handle(handle);
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < count) {
    DWORD written = 0;
    const size_t left = count - done;
    const DWORD asked = static_cast<DWORD>(left < MAX_CALL ? left : MAX_CALL);
    if (!WriteFile(file, bytes + done, asked, &written, nullptr) || written == 0) break;
    done += written;
  }
  return done;
}

bool WindowsFiles::truncate(int handle, uint64_t length) {
  const HANDLE file = system_handle(handle);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool WindowsFiles::close(int handle) {
  if (handle < 3 || static_cast<size_t>(handle) >= table_.size()) return false;
  OpenFile& file = table_[static_cast<size_t>(handle)];
  if (file.handle == nullptr) return false;
  const bool closed = CloseHandle(file.handle) != 0;
  file = {};
  return closed;
}

std::optional<FileIdentity> WindowsFiles::identity_of(int handle) {
  return identity_of_system_handle(system_handle(handle));
}

std::optional<FileIdentity> WindowsFiles::identity_of(const char* name) {
  // No access asked for: the identity of a file that another program holds
  // open for itself can still be read. Backup semantics open a folder too.
  const HANDLE file =
      CreateFileA(name, 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto identity = identity_of_system_handle(file);
  CloseHandle(file);
  return identity;
}

std::optional<uint64_t> WindowsFiles::size_of(int handle) {
  const HANDLE file = system_handle(handle);
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

bool WindowsFiles::is_terminal(int handle) {
  DWORD mode;
  return GetConsoleMode(system_handle(handle), &mode) != 0;
}

}  // namespace zk
