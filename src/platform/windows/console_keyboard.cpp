#include "platform/windows/console_keyboard.h"

#include <csignal>

#include "platform/stop_request.h"
#include "platform/windows/console_keys.h"
#include "platform/windows/stop_event.h"
#include "platform/windows/windows_api.h"

namespace zk {

namespace {

// The least time between two looks at the console. A look asks the console
// for its events, which under Wine costs about 0.3 ms; at this pace Esc is
// still seen at once.
constexpr uint64_t LOOK_INTERVAL_MS = 10;
// Report lines between two checks for a stop or of the clock.
constexpr unsigned LINES_PER_CHECK = 64;
// Ctrl-Break as a stop request: the C library's number for it.
constexpr int CTRL_BREAK_SIGNAL = 21;

// Runs on a thread of its own that the system starts for the event; the
// flag it sets is atomic. A read that waits on a pipe waits on the stop event
// too, and gives up when it is set: the scan then stops at the poll right
// after it.
BOOL WINAPI on_console_control(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    return FALSE;  // closing the window or logging off ends the program as usual
  }
  request_stop(event == CTRL_C_EVENT ? SIGINT : CTRL_BREAK_SIGNAL);
  SetEvent(stop_event());
  return TRUE;
}

}  // namespace

ConsoleKeyboard::~ConsoleKeyboard() { end_scan(); }

void ConsoleKeyboard::begin_scan() {
  if (in_scan_) return;
  in_scan_ = true;
  SetConsoleCtrlHandler(on_console_control, TRUE);
  // Without a console the open fails and every poll yields 0 at once.
  const HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return;
  input_ = input;
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode)) {
    found_mode_ = mode;
    // Keys one at a time, no echo; Ctrl-C still goes to the control handler.
    const DWORD key_mode = (mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT;
    mode_set_ = SetConsoleMode(input, key_mode) != 0;
  }
  // Wine's console starts to read a Unix terminal at the first look at its
  // events (a peek; a count of them is not enough): keys typed from here on
  // reach the scan.
  INPUT_RECORD record;
  DWORD seen = 0;
  PeekConsoleInputW(input, &record, 1, &seen);
}

uint16_t ConsoleKeyboard::poll_key() {
  if (stop_requested()) return KEY_ESC;
  if (input_ == nullptr) return 0;
  if (GetTickCount64() - last_look_ms_ < LOOK_INTERVAL_MS) return 0;
  return look();
}

uint16_t ConsoleKeyboard::poll_key_after_line() {
  // Most lines end here: a poll per line must cost next to nothing.
  if (--lines_until_check_ > 0) return 0;
  lines_until_check_ = LINES_PER_CHECK;
  return poll_key();
}

void ConsoleKeyboard::end_scan() {
  if (!in_scan_) return;
  in_scan_ = false;
  if (input_ != nullptr) {
    if (mode_set_) SetConsoleMode(input_, found_mode_);
    CloseHandle(input_);
  }
  input_ = nullptr;
  mode_set_ = false;
  SetConsoleCtrlHandler(on_console_control, FALSE);
}

uint16_t ConsoleKeyboard::look() {
  last_look_ms_ = GetTickCount64();
  // The events that wait are taken one by one until one is a key; the rest
  // (releases, the mouse, focus and size changes) mean nothing here.
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!PeekConsoleInputW(input_, &record, 1, &got) || got == 0) return 0;
    if (!ReadConsoleInputW(input_, &record, 1, &got) || got == 0) return 0;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    const uint16_t word = console_key_word({key.bKeyDown != 0, key.wVirtualKeyCode, key.wVirtualScanCode,
                                            static_cast<uint16_t>(key.uChar.UnicodeChar)});
    if (word != 0) {
      // Keys typed together wait together: the next poll looks again.
      last_look_ms_ = 0;
      return word;
    }
  }
}

void end_by_stop_request() {
  if (stop_requested()) ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace zk
