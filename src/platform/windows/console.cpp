/*
 * Sends text to standard output in bounded WriteFile calls and asks the same handle about its
 * console; the handle is fetched anew for each call.
 */
#include "platform/windows/console.h"

#include "platform/windows/windows_api.h"

namespace zk {

bool write_all_to(void* handle, const void* data, size_t count) {
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    // One call writes at most a DWORD's worth.
    const DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD written = 0;
    // Success with 0 bytes counts as a failure, since count would never shrink.
    if (!WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) return false;
    bytes += written;
    count -= written;
  }
  return true;
}

bool WindowsConsole::write(std::string_view text) {
  return write_all_to(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), text.size());
}

bool WindowsConsole::is_terminal() {
  DWORD mode;
  // The call fails for a file or a pipe, which have no console mode.
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

unsigned WindowsConsole::terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  // Both edges are inclusive: Left 0 and Right 79 make 80 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<unsigned>(columns) : 0;
}

}  // namespace zk
