#include "platform/trace.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace lumenhall {
namespace {

constexpr size_t kMaxMessage = 1024;

// The trace file by name, for appending; null when it cannot be opened.
FILE* OpenForAppending(const char* path) {
#if defined(_WIN32)
  // Shared for deleting too, as files are on Linux: the module is not unloaded before the
  // process ends (plugin/module_lifetime.h), so the file stays open until then, and a host
  // that removes it at its own end must be able to (it goes once this handle is closed).
  // Not inherited by child processes.
  HANDLE handle =
      CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_TEXT);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* file = _fdopen(fd, "a");
  if (file == nullptr) _close(fd);
  return file;
#else
  return std::fopen(path, "ae");  // close on exec
#endif
}

// The file is opened when the first line is traced and closed when the module's exit-time
// handlers run: at unload, or at the process's end once the module is pinned
// (plugin/module_lifetime.h).
struct TraceFile {
  TraceFile() {
    const char* path = std::getenv(kTraceVariable);
    if (path == nullptr || *path == '\0') return;
    file = OpenForAppending(path);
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

namespace {

// Appends the first `most` bytes of text (at most) to line, every byte below 0x20 and 0x7F
// written as \xNN; returns how many it took.
size_t AppendEscaped(std::string& line, const char* text, size_t most = kMaxMessage) {
  const char* p = text;
  for (; *p && static_cast<size_t>(p - text) < most; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      line += escaped;
    } else {
      line += static_cast<char>(c);
    }
  }
  return static_cast<size_t>(p - text);
}

void WriteLine(TraceFile& sink, const char* where, const std::string& message) {
  std::string line = std::to_string(static_cast<long long>(std::time(nullptr)));
  line += ' ';
  line += where ? where : "?";
  line += ": ";
  line += message;
  line += '\n';
  std::lock_guard<std::mutex> hold(sink.lock);
  std::fwrite(line.data(), 1, line.size(), sink.file);
  std::fflush(sink.file);
}

}  // namespace

void Trace(const char* where, const char* format, ...) {
  TraceFile& sink = Sink();
  if (!sink.file) return;
  char message[kMaxMessage];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (n < 0) return;
  std::string escaped;
  AppendEscaped(escaped, message);
  WriteLine(sink, where, escaped);
}

void TraceCoded(const TraceCode& code, const char* shown, const char* context) {
  TraceFile& sink = Sink();
  if (!sink.file) return;
  std::string message(1, kTraceCodeMark);
  message += code.code;
  message += ' ';
  // Cut to kMaxMessage bytes before escaping, as Trace cuts, the shown text kept first.
  const size_t taken = AppendEscaped(message, shown != nullptr ? shown : "");
  if (context != nullptr && *context != 0 && taken < kMaxMessage) {
    message += kTraceContextSeparator;
    AppendEscaped(message, context, kMaxMessage - taken);
  }
  WriteLine(sink, code.where, message);
}

}  // namespace lumenhall
