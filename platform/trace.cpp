#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace lumenhall {
namespace {

constexpr size_t kMaxMessage = 1024;

// The file is opened when the first line is traced and closed when the module is unloaded
// (every thread of the module has ended by then).
struct TraceFile {
  TraceFile() {
    const char* path = std::getenv(kTraceVariable);
    if (path == nullptr || *path == '\0') return;
#if defined(_WIN32)
    file = std::fopen(path, "a");
#else
    file = std::fopen(path, "ae");  // close on exec
#endif
  }
  ~TraceFile() {
    if (file != nullptr) std::fclose(file);
  }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  std::mutex lock;
  FILE* file = nullptr;  // set once at construction; writes guarded by lock
};

TraceFile& Sink() {
  static TraceFile sink;
  return sink;
}

}  // namespace

bool TraceEnabled() { return Sink().file != nullptr; }

void Trace(const char* where, const char* format, ...) {
  TraceFile& sink = Sink();
  if (!sink.file) return;
  char message[kMaxMessage];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (n < 0) return;
  std::string line = std::to_string(static_cast<long long>(std::time(nullptr)));
  line += ' ';
  line += where ? where : "?";
  line += ": ";
  for (const char* p = message; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      line += escaped;
    } else {
      line += static_cast<char>(c);
    }
  }
  line += '\n';
  std::lock_guard<std::mutex> hold(sink.lock);
  std::fwrite(line.data(), 1, line.size(), sink.file);
  std::fflush(sink.file);
}

}  // namespace lumenhall
