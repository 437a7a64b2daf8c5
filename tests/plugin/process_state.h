// What the module leaves behind in the process: its threads and sockets, read
// from /proc so that a test sees them as the host would.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace lumenhall::testing {

// A sanitizer's runtime starts a background thread of its own with the first
// thread the process makes; one thread started and joined here makes sure it
// exists before any count is taken.
inline void SettleRuntimeThreads() {
  static const bool settled = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)settled;
}

// True while the task is on its way out: the kernel sets PF_EXITING (flags field
// of its stat line) when a thread starts to exit, before a join on it returns,
// and lists the task a moment after the join. Such a thread has ended.
inline bool TaskIsExiting(const char* tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", tid);
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return true;  // gone already
  char line[1024] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  const char* afterName = read ? std::strrchr(line, ')') : nullptr;
  unsigned flags = 0;
  if (afterName == nullptr ||
      std::sscanf(afterName + 1, " %*c %*d %*d %*d %*d %*d %u", &flags) != 1)
    return false;
  constexpr unsigned kPfExiting = 0x4;
  return (flags & kPfExiting) != 0;
}

// The threads of the process that have not begun to exit.
inline int ThreadCount() {
  SettleRuntimeThreads();
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.' && !TaskIsExiting(entry->d_name)) ++count;
    }
    closedir(dir);
  }
  return count;
}

inline int SocketCount() {
  int sockets = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      char target[256] = {};
      std::string link = std::string("/proc/self/fd/") + entry->d_name;
      if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
          std::strncmp(target, "socket:", 7) == 0)
        ++sockets;
    }
    closedir(dir);
  }
  return sockets;
}

}  // namespace lumenhall::testing
