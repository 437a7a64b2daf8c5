// socket_read_bench PORT PATH: fetches http://127.0.0.1:PORT/PATH with one plain blocking
// socket, HTTP/1.0 and 64 KiB recv calls until the server closes, and prints "bytes N" (the
// body) and "seconds S". The same source built for Linux and for Windows under Wine shows
// what the system's socket layer costs on its own, without HTTP client or streams.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/socket_api.h"
#include "platform/socket_layer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT PATH\n", argv[0]);
    return 2;
  }
  lumenhall::SocketLayer layer;
  if (!layer.Started()) return 1;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[1])));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  const int s = static_cast<int>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    std::fprintf(stderr, "cannot connect to 127.0.0.1:%s\n", argv[1]);
    return 1;
  }
  const std::string request =
      std::string("GET ") + argv[2] + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (send(s, request.data(), static_cast<int>(request.size()), 0) !=
      static_cast<int>(request.size()))
    return 1;

  const auto start = std::chrono::steady_clock::now();
  std::vector<char> buffer(65536);
  long long total = 0;
  long long header = -1;  // the header's length, once its end has been seen
  std::string head;       // the bytes before the header's end
  for (;;) {
    const int n = recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
    if (n < 0) {
      std::fprintf(stderr, "recv failed after %lld bytes\n", total);
      return 1;
    }
    if (n == 0) break;
    if (header < 0 && head.size() < 65536) {
      head.append(buffer.data(), static_cast<size_t>(n));
      const size_t end = head.find("\r\n\r\n");
      if (end != std::string::npos) header = static_cast<long long>(end) + 4;
    }
    total += n;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (header < 0) return 1;
  std::printf("bytes %lld\nseconds %.6f\n", total - header, seconds);
  return 0;
}
