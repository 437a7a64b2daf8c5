// curl_read_bench URL: fetches URL with libcurl's easy interface as the curl program does (a
// 100 KiB receive buffer; libcurl's default of 16 KiB costs far more under Wine), the body
// counted and dropped, and prints "bytes N" and "seconds S". Built for Linux and for Windows
// (the module's own static libcurl), it is the same peer on both sides of Wine.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>

namespace {

size_t Count(char*, size_t size, size_t count, void* total) {
  *static_cast<long long*>(total) += static_cast<long long>(size * count);
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return 1;
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return 1;
  long long total = 0;
  curl_easy_setopt(easy, CURLOPT_URL, argv[1]);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 300L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 100L * 1024);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Count);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &total);
  const auto start = std::chrono::steady_clock::now();
  const CURLcode result = curl_easy_perform(easy);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  curl_easy_cleanup(easy);
  curl_global_cleanup();
  if (result != CURLE_OK) {
    std::fprintf(stderr, "curl: %s\n", curl_easy_strerror(result));
    return 1;
  }
  std::printf("bytes %lld\nseconds %.6f\n", total, seconds);
  return 0;
}
