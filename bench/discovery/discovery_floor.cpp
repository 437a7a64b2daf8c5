// The discovery floor: one M-SEARCH for media servers (MX 1) and a plain GET of each answer's
// LOCATION with libcurl (the HTTP library of the program), nothing more; what any control point has to wait for before it knows a server.
// Ends with status 0 once COUNT distinct servers were read, 1 after TIMEOUT_MS. For the
// private test network of the discovery benchmark only.
//   discovery_floor COUNT TIMEOUT_MS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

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

size_t Collect(char* data, size_t size, size_t count, void* body) {
  auto* text = static_cast<std::string*>(body);
  if (text->size() > (1u << 20)) return 0;
  text->append(data, size * count);
  return size * count;
}

// GET of an http URL on `host` (the answer's sender), with libcurl as the program does it;
// whether the body names a MediaServer.
bool ReadsMediaServer(CURL* curl, const std::string& location, const std::string& host,
                      Clock::time_point deadline) {
  const std::string prefix = "http://" + host;
  if (location.compare(0, prefix.size(), prefix) != 0) return false;
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, location.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(MillisecondsLeft(deadline) + 1));
  return curl_easy_perform(curl) == CURLE_OK &&
         body.find("urn:schemas-upnp-org:device:MediaServer:") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: discovery_floor COUNT TIMEOUT_MS\n");
    return 2;
  }
  const size_t count = static_cast<size_t>(std::atoi(argv[1]));
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0 || curl == nullptr) return 1;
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
    if (ReadsMediaServer(curl, Header(answer, "LOCATION"), host, deadline)) read.insert(usn);
  }
  close(fd);
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  return read.size() >= count ? 0 : 1;
}
