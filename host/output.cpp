/*
 * Turns sizes, durations, names and stream error codes into text, reads durations back, and writes
 * failure and warning lines to standard error. The formatters keep no state. Failure and Warning
 * share one callback, stored by SetBeforeFailure, which they run after flushing standard output
 * and before their own line. Paths and the leading listing fields are escaped here, while listed
 * names and reasons go out as the caller gives them.
 */
#include "host/output.h"

#include <cstdio>
#include <utility>

#include "host/names.h"
#include "lumenhall/host.h"

namespace lumenhall {
namespace host {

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
  // The second test stops at the last unit, so huge counts stay in TiB. 1536 is divided once and
  // gives "1.5 KiB"; a negative count skips the loop and prints as plain bytes.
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

int64_t DurationSeconds(const std::string& text) {
  // Hours (one digit or more), then minutes and seconds of two digits each, then a fraction.
  size_t first = text.find(':');
  // The length test runs before text[first + 3] is read and keeps both two-digit reads below
  // inside the text. At most nine hour digits keep the sum far within int64_t. In "0:03:25.500"
  // first is 1, the second colon stands at 4 and the fraction starts at 7.
  if (first == std::string::npos || first == 0 || first > 9 || text.size() < first + 6 ||
      text[first + 3] != ':') {
    return -1;
  }
  auto digits = [&text](size_t from, size_t count) {
    int64_t value = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return int64_t{-1};
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  int64_t hours = digits(0, first);
  int64_t minutes = digits(first + 1, 2);
  int64_t seconds = digits(first + 4, 2);
  size_t end = first + 6;
  bool half = false;  // the fraction rounds up
  if (end < text.size()) {
    if (text[end] != '.' || end + 1 == text.size() ||
        text.find_first_not_of("0123456789", end + 1) != std::string::npos) {
      return -1;
    }
    // The first fraction digit alone decides the rounding: "0:03:25.500" gives 205 + 1 = 206.
    half = text[end + 1] >= '5';
  }
  if (hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return -1;
  return hours * 3600 + minutes * 60 + seconds + (half ? 1 : 0);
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

namespace {

// Empty until SetBeforeFailure stores something, so callers test it before the call; calling an
// empty std::function throws.
std::function<void()>& BeforeFailure() {
  static std::function<void()> before;
  return before;
}

}  // namespace

void SetBeforeFailure(std::function<void()> before) {
  BeforeFailure() = std::move(before);
}

int Failure(const std::string& path, const std::string& reason) {
  // Puts the output printed so far ahead of the message when both streams reach the same terminal.
  std::fflush(stdout);
  if (BeforeFailure()) BeforeFailure()();
  std::fprintf(stderr, "lumenhall: %s: %s\n", EscapeControls(path).c_str(), reason.c_str());
  return kExitFailure;
}

void Warning(const std::string& path, const std::string& text) {
  std::fflush(stdout);
  if (BeforeFailure()) BeforeFailure()();
  std::fprintf(stderr, "lumenhall: warning: %s: %s\n", EscapeControls(path).c_str(), text.c_str());
}

}  // namespace host
}  // namespace lumenhall
