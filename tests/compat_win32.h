// setenv and unsetenv, with which tests set the environment the code under
// test reads, on Windows' C run-time (whose _putenv_s also sets the
// process environment the system calls read). Included into every test
// file of the Windows build.
#pragma once

#include <stdlib.h>

// The POSIX names they stand in for, kept as they are.
// NOLINTNEXTLINE(readability-identifier-naming)
inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

// An empty value removes the variable.
// NOLINTNEXTLINE(readability-identifier-naming)
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
