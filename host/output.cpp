/*
 * Turns values into the text the commands print and reports their failures. The formatting
 * functions only build strings, while Failure writes to stderr and first runs a hook kept for the
 * whole process, which Main uses to show pending trace lines.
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
  // An empty field becomes "-", so a line keeps its four tab-separated columns.
  auto field = [](const std::string& text) { return text.empty() ? "-" : EscapeControls(text); };
  return field(size) + "\t" + field(mime) + "\t" + field(upnpClass) + "\t" + listedName;
}

std::string ByteCount(int64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // Stops at the last unit, however large the value: 1536 becomes "1.5 KiB", and 5000 TiB stays
  // "5000.0 TiB".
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
  // The hour appears only when there is one: 3725 gives "1:02:05", 125 gives "2:05".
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

namespace {

std::function<void()>& BeforeFailure() {
  // Built on first use, so it exists whenever a caller reaches it.
  static std::function<void()> before;
  return before;
}

}  // namespace

void SetBeforeFailure(std::function<void()> before) {
  // nullptr removes the hook. Main does this before its trace goes away, as the hook refers to it.
  BeforeFailure() = std::move(before);
}

int Failure(const std::string& path, const std::string& reason) {
  // Flushing first keeps the output printed so far ahead of the message when both streams go to
  // one place. The hook runs next, so the causes it shows precede the failure.
  std::fflush(stdout);
  if (BeforeFailure()) BeforeFailure()();
  std::fprintf(stderr, "lumenhall: %s: %s\n", EscapeControls(path).c_str(), reason.c_str());
  return kExitFailure;
}

}  // namespace host
}  // namespace lumenhall
