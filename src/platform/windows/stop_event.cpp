/*
 * Creates one unnamed event, unset at first, and hands the same handle to every caller.
 */
#include "platform/windows/stop_event.h"

#include "platform/windows/windows_api.h"

namespace zk {

void* stop_event() {
  static const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}

}  // namespace zk
