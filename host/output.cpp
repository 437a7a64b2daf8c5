#include "host/output.h"

#include <unistd.h>

#include <algorithm>

#include "host/names.h"
#include "lumenhall/host.h"

namespace lumenhall {
namespace host {

namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

std::string ListedName(const std::string& name, bool folder) {
  return folder ? name + "/" : name;
}

std::string LongListingLine(const std::string& size, const std::string& mime,
                            const std::string& upnpClass, const std::string& listedName) {
  auto field = [](const std::string& text) { return text.empty() ? "-" : EscapeControls(text); };
  return field(size) + "\t" + field(mime) + "\t" + field(upnpClass) + "\t" + listedName;
}

std::string ByteCount(int64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}

std::string Duration(int64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

std::string StreamErrorName(int32_t code) {
  switch (code) {
    case kStreamNone:
      return "no error";
    case kStreamEndOfData:
      return "end of data";
    case kStreamFailed:
      return "the transfer failed";
    case kStreamNotOpen:
      return "not open";
    case kStreamNotSupported:
      return "not supported";
    case kStreamSharingViolation:
      return "locked by someone else";
    default:
      return "stream error " + std::to_string(code);
  }
}

ProgressBar::ProgressBar(std::FILE* stream, int64_t total)
    : stream_(stream),
      enabled_(isatty(fileno(stream)) != 0),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

void ProgressBar::Update(int64_t done) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  Draw(done);
}

void ProgressBar::Finish(int64_t done) {
  if (!enabled_) return;
  Draw(done);
  std::fputc('\n', stream_);
  std::fflush(stream_);
}

void ProgressBar::Draw(int64_t done) {
  drawn_ = true;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  double rate = seconds > 0.05 ? done / seconds : 0;
  std::string line;
  if (total_ > 0) {
    int64_t shown = std::min(done, total_);
    int filled = static_cast<int>(shown * kBarWidth / total_);
    line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
    line +=
        std::to_string(shown * 100 / total_) + "%  " + ByteCount(done) + " of " + ByteCount(total_);
  } else {
    line = ByteCount(done);
  }
  if (rate > 0) {
    line += "  " + ByteCount(static_cast<int64_t>(rate)) + "/s";
    if (total_ > 0 && done < total_) {
      line += "  " + Duration(static_cast<int64_t>((total_ - done) / rate)) + " left";
    }
  }
  std::fprintf(stream_, "\r%s\033[K", line.c_str());
  std::fflush(stream_);
}

}  // namespace host
}  // namespace lumenhall

namespace lumenhall {
namespace host {

int Failure(const std::string& path, const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "lumenhall: %s: %s\n", EscapeControls(path).c_str(), reason.c_str());
  return kExitFailure;
}

}  // namespace host
}  // namespace lumenhall
