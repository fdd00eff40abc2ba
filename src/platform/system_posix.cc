/*
 * Answers the process-environment queries on POSIX: arguments as given, variables through getenv,
 * processor count and local offset from the C library, and the working folder through getcwd.
 */
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/system.h"

namespace pel::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::string GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

const char* HomeVariable() { return "HOME"; }

const char* OsKey() {
#if defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

int LogicalProcessors() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 when it cannot tell, so the count falls back to 1.
  return n > 0 ? static_cast<int>(n) : 1;
}

int LocalUtcOffsetSeconds(TimePoint t) {
  const auto seconds = static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  struct tm local {};
  // A time that localtime_r cannot convert gives an offset of 0, as for UTC.
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

std::vector<std::string> SystemFolders() {
  return {"/proc", "/sys",  "/dev", "/run",   "/boot",  "/usr", "/etc",
          "/var",  "/snap", "/lib", "/lib32", "/lib64", "/bin", "/sbin"};
}

bool IsTerminal(int stream) { return isatty(stream) == 1; }

std::optional<std::string> WorkingDir() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // The buffer doubles while getcwd reports ERANGE: 4096, 8192 and so on up to 2097152, the last
    // size tried. Any other error gives nullopt.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

}  // namespace pel::platform
