// The discovery floor: one M-SEARCH for media servers (MX 1) and a plain GET of each answer's
// LOCATION, nothing more; what any control point has to wait for before it knows a server.
// Ends with status 0 once COUNT distinct servers were read, 1 after TIMEOUT_MS. For the
// private test network of the discovery benchmark only.
//   discovery_floor COUNT TIMEOUT_MS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The value of a header of an SSDP answer ("" when absent); names in any case.
std::string Header(const std::string& message, const std::string& name) {
  size_t at = 0;
  while ((at = message.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (strncasecmp(message.c_str() + at, name.c_str(), name.size()) != 0 ||
        message.compare(at + name.size(), 1, ":") != 0) {
      continue;
    }
    size_t start = message.find_first_not_of(' ', at + name.size() + 1);
    size_t end = message.find("\r\n", at);
    return start == std::string::npos || start >= end ? "" : message.substr(start, end - start);
  }
  return "";
}

// GET of an http URL on `host` (the answer's sender); whether the body names a MediaServer.
bool ReadsMediaServer(const std::string& location, const std::string& host,
                      Clock::time_point deadline) {
  const std::string prefix = "http://" + host;
  if (location.compare(0, prefix.size(), prefix) != 0) return false;
  std::string rest = location.substr(prefix.size());
  int port = 80;
  if (!rest.empty() && rest[0] == ':') port = std::atoi(rest.c_str() + 1);
  size_t slash = rest.find('/');
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  std::string body;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host + ":" +
                          std::to_string(port) + "\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[16384];
      pollfd ready{fd, POLLIN, 0};
      while (body.size() < (1u << 20) && poll(&ready, 1, MillisecondsLeft(deadline)) > 0) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        body.append(buffer, static_cast<size_t>(got));
      }
    }
  }
  close(fd);
  return body.find("urn:schemas-upnp-org:device:MediaServer:") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: discovery_floor COUNT TIMEOUT_MS\n");
    return 2;
  }
  const size_t count = static_cast<size_t>(std::atoi(argv[1]));
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 1;
  const std::string search =
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
      "ST: urn:schemas-upnp-org:device:MediaServer:1\r\n\r\n";
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(1900);
  inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
  sendto(fd, search.data(), search.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
  std::set<std::string> read;
  char buffer[8192];
  pollfd ready{fd, POLLIN, 0};
  while (read.size() < count && poll(&ready, 1, MillisecondsLeft(deadline)) > 0) {
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender),
                           &length);
    if (got <= 0) continue;
    std::string answer(buffer, static_cast<size_t>(got));
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sender.sin_addr, host, sizeof host);
    std::string usn = Header(answer, "USN");
    if (usn.empty() || read.count(usn) != 0) continue;
    if (ReadsMediaServer(Header(answer, "LOCATION"), host, deadline)) read.insert(usn);
  }
  close(fd);
  return read.size() >= count ? 0 : 1;
}
