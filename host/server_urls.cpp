#include "host/server_urls.h"

#include <map>

#include "host/names.h"
#include "platform/ascii.h"

namespace lumenhall {
namespace host {

namespace {

// The module's lines about servers given by URL: an arrival names the URL it was read from
// last, in parentheses; every other line about such a URL starts with it.
constexpr char kArrivalLine[] = "server: arrived ";
constexpr char kDescriptionLine[] = "description: ";
// What the module writes before the reason in its refusals of a given URL.
constexpr const char* kRefusalPrefixes[] = {
    "description of the server refused: ",
    "server URL refused: ",
    "server URL dropped: ",
};
// The line of a URL whose server is there already, found another way (multicast).
constexpr char kAlreadyKnown[] = "server ";
constexpr char kAlreadyKnownEnd[] = " already known from ";

}  // namespace

bool CheckServerUrl(const std::string& url, std::string* error) {
  if (StartsWithIgnoreCase(url, "https://")) {
    *error =
        "the module reads servers over http only, not https: give the server's http URL "
        "(its description is at http://, as `servers` shows for one found by multicast)";
    return false;
  }
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) {
    *error = "no URL: a description URL starts with http:// (http://" + url + ")";
    return false;
  }
  if (!StartsWithIgnoreCase(url, "http://")) {
    *error = "the module reads http URLs only, not " + url.substr(0, scheme + 3);
    return false;
  }
  if (url.size() == 7 || url[7] == '/' || url[7] == ':') {
    *error = "no host in the URL";
    return false;
  }
  return true;
}

std::vector<ServerUrlFailure> ServerUrlFailures(const TraceFile& trace,
                                                const std::vector<std::string>& urls,
                                                const std::string& wait) {
  // What the module said last of each URL, as its lines write it (escaped); empty: arrived.
  std::map<std::string, std::string> said;
  for (const std::string& url : urls) said[EscapeControls(url)] = "no answer within " + wait;
  int64_t offset = 0;
  trace.ForEachLine(&offset, [&said](const std::string& line) {
    if (line.rfind(kArrivalLine, 0) == 0 && !line.empty() && line.back() == ')') {
      size_t open = line.rfind(" (");
      if (open == std::string::npos) return;
      auto url = said.find(line.substr(open + 2, line.size() - open - 3));
      if (url != said.end()) url->second.clear();
      return;
    }
    if (line.rfind(kDescriptionLine, 0) != 0) return;
    std::string rest = line.substr(sizeof kDescriptionLine - 1);
    for (auto& [url, reason] : said) {
      if (rest.compare(0, url.size() + 2, url + ": ") != 0) continue;
      std::string message = rest.substr(url.size() + 2);
      if (message.rfind(kAlreadyKnown, 0) == 0 &&
          message.find(kAlreadyKnownEnd) != std::string::npos) {
        reason.clear();
        return;
      }
      reason = message;
      for (const char* prefix : kRefusalPrefixes) {
        if (message.rfind(prefix, 0) == 0) reason = message.substr(std::string(prefix).size());
      }
      return;
    }
  });
  std::vector<ServerUrlFailure> failures;
  for (const std::string& url : urls) {
    const std::string& reason = said[EscapeControls(url)];
    if (!reason.empty()) failures.push_back({url, reason});
  }
  return failures;
}

}  // namespace host
}  // namespace lumenhall
