// Output formatting of the host program: listings, byte counts, durations,
// stream errors and failure messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lumenhall {
namespace host {

// "NAME" or "NAME/" for a folder.
std::string ListedName(const std::string& name, bool folder);

// The long listing line: size, MIME type and class ("-" for each one missing;
// control characters escaped), then the listed name, separated by tabs.
std::string LongListingLine(const std::string& size, const std::string& mime,
                            const std::string& upnpClass, const std::string& listedName);

// "1.5 MiB", "812 B".
std::string ByteCount(int64_t bytes);

// "1:05" (minutes and seconds) or "2:03:04".
std::string Duration(int64_t seconds);

// The seconds of a duration as DIDL-Lite gives it ("H+:MM:SS[.F+]", "0:03:25.500"), rounded to
// whole seconds; -1 for a text of any other shape.
int64_t DurationSeconds(const std::string& text);

// The name of a stream error code, for messages: "the transfer failed", "end
// of data", ...
std::string StreamErrorName(int32_t code);

// Exit statuses of the program.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;  // Ctrl-C, SIGTERM, SIGHUP, as a shell shows SIGINT's end

// Writes "lumenhall: PATH: REASON" to standard error; returns kExitFailure.
int Failure(const std::string& path, const std::string& reason);

// Writes "lumenhall: warning: PATH: TEXT" to standard error: something the user should know of
// a result that is still a success.
void Warning(const std::string& path, const std::string& text);

// What runs before each failure message: with --verbose, the module's trace
// lines so far, so that they stand above the message they explain.
void SetBeforeFailure(std::function<void()> before);

}  // namespace host
}  // namespace lumenhall
