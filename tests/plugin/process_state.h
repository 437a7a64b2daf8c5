// What the module leaves behind in the process: its threads and sockets, read
// from /proc so that a test sees them as the host would.
#pragma once

#include <dirent.h>
#include <unistd.h>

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

inline int ThreadCount() {
  SettleRuntimeThreads();
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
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
