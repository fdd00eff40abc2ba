/*
 * Closes the Windows handle an Fd holds, emptying the owner first; an empty owner reports success.
 */
#include <windows.h>

#include "platform/fd.h"

namespace pel::platform {

bool Fd::Close() {
  if (!Valid()) return true;
  return CloseHandle(release()) != 0;
}

}  // namespace pel::platform
