/*
 * Derives a host's answer from the request path alone, plus the started flag, so one responder can
 * stand for many servers without a script.
 */
#include "tests/control_point/server_paths.h"

#include <cstddef>

#include "tests/control_point/scripted_server.h"

namespace lumenhall {

HostAnswer AnnouncedServerAnswer(const std::string& path, bool started) {
  auto after = [&path](const std::string& prefix) {
    // A missing prefix and a prefix with nothing after it both give "", so either way the next
    // branch is tried.
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : "";
  };
  auto stem = [](const std::string& name) { return name.substr(0, name.rfind(".xml")); };
  HostAnswer answer;
  if (std::string rest = after("/d/"); !rest.empty()) {
    const size_t slash = rest.find('/');
    // "/d/u1/a.xml" gives UDN "u1" and name "u1 a".
    answer.body = MediaServerDescription(
        rest.substr(0, slash), rest.substr(0, slash) + " " + stem(rest.substr(slash + 1)));
  } else if (std::string udn = stem(after("/starting/")); !udn.empty() && started) {
    answer.body = MediaServerDescription(udn, udn + " started");
  } else if (std::string other = stem(after("/other/")); !other.empty()) {
    answer.body = MediaServerDescription("someone-else", "someone else");
  } else if (!after("/silent/").empty()) {
    answer.silent = true;
  } else {
    answer.status = 404;
    answer.body = "not here";
  }
  return answer;
}

}  // namespace lumenhall
