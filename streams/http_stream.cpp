#include "streams/http_stream.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/wait_time.h"
#include "streams/spin_wait.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

constexpr int32_t kMaxRedirects = 3;
constexpr size_t kHeaderValueRoom = 1024;  // longer header values count as absent
constexpr int32_t kSkipChunk = 32768;

// Leading decimal after optional white space and sign; 0 without digits.
int64_t LeadingDecimal(const char* text) {
  return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

const char* FittingHeader(const HttpClient& client, const char* name) {
  const char* value = client.FindHeader(name);
  return value != nullptr && std::strlen(value) < kHeaderValueRoom ? value : nullptr;
}

// The resource size that an accepted response head tells: 0 when it leaves it
// open ("bytes 0-99/*"), -1 when it tells nothing.
int64_t LengthFromHead(const HttpClient& client) {
  int64_t length;
  if (const char* contentLength = FittingHeader(client, "Content-Length")) {
    length = LeadingDecimal(contentLength);
  } else if (const char* contentRange = FittingHeader(client, "Content-Range")) {
    const char* slash = std::strchr(contentRange, '/');
    if (slash == nullptr || slash[1] == '\0') return 0;
    length = LeadingDecimal(slash + 1);  // skips leading white space; "*" reads as 0
  } else {
    return -1;
  }
  return length < 0 ? -1 : length;
}

}  // namespace

bool HttpStream::AwaitCount(const std::atomic<uint64_t>& count, uint64_t value,
                            AutoResetEvent& event, uint32_t ms) {
  if (SpinBriefly([&] { return count.load() >= value; })) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (count.load() < value) {
    if (ms == kInfinite) {
      event.Wait(kInfinite);
      continue;
    }
    uint32_t left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    event.Wait(left);
  }
  return true;
}

HttpStream::HttpStream(const char16_t* url, uint32_t stepMs) : url_(url), stepMs_(stepMs) {
  reader_.Start([this] { ReaderLoop(); });
}

HttpStream::~HttpStream() {
  client_.Abort();
  running_.store(false);
  ++goCount_;
  go_.Set();
  reader_.Join();
  CloseRequest();
}

void HttpStream::AbortTransfers() {
  client_.Abort();
}

void HttpStream::ReaderLoop() {
  uint64_t handled = 0;
  for (;;) {
    AwaitCount(goCount_, handled + 1, go_, kInfinite);
    handled = goCount_.load();
    if (!running_.load()) break;
    int64_t n = client_.ReadBody(slotBuffer_, slotCount_);
    transferFailed_ = n < 0;
    transferred_ = n < 0 ? 0 : n;
    doneCount_.store(handled);
    done_.Set();
  }
  doneCount_.store(goCount_.load());
  done_.Set();
}

bool HttpStream::Open(const char* verb) {
  NarrowString url = NarrowFromWide(kCodePageUtf8, url_.Text());
  HttpRequestOptions options;
  options.verb = verb;
  options.url = url.Text();
  options.maxRedirects = kMaxRedirects;
  options.headTimeoutMs = stepMs_;
  // Always the range from the position, also after a failed request, so that
  // the bytes delivered are the bytes at the position.
  const int64_t start = position_;
  options.headers = {"Accept: */*", "User-Agent: Tavo Vireland",
                     "Range: bytes= " + std::to_string(start) + "-"};
  skip_ = 0;
  if (!client_.Send(options)) {
    error_ = kStreamNotOpen;
    return false;
  }
  const int32_t status = client_.StatusCode();
  if (status == 503) {
    contentLength_ = -1;
    return true;
  }
  if (status != 200 && status != 206) return false;
  if (contentLength_ == 0) contentLength_ = LengthFromHead(client_);
  // A server that ignores ranges sends the resource from its first byte.
  if (status == 200) skip_ = start;
  return true;
}

int64_t HttpStream::TransferStep(uint8_t* buffer, int32_t count) {
  if (!running_.load()) return -1;
  // Bytes that have arrived already need no wait, so no hand-over either;
  // the reader is idle between steps, so client_ is ours here.
  if (int64_t n = client_.ReadBuffered(buffer, count); n > 0) return n;
  slotBuffer_ = buffer;
  slotCount_ = count;
  transferred_ = 0;
  transferFailed_ = false;
  const uint64_t step = ++goCount_;
  go_.Set();
  if (!AwaitCount(doneCount_, step, done_, stepMs_)) {
    // No answer in time: abort the transfer, which ends the body read at
    // once, and let the reader end. It may still be writing into buffer until
    // it answers, so it is always waited for.
    running_.store(false);
    client_.Abort();
    ++goCount_;
    go_.Set();
    if (!AwaitCount(doneCount_, step, done_, stepMs_)) reader_.Join();
    return -1;
  }
  return transferFailed_ ? -1 : transferred_;
}

int64_t HttpStream::Read(uint8_t* buffer, int64_t count) {
  ScopedSection guard(lock_);
  error_ = kStreamNone;
  if (!running_.load()) {
    error_ = kStreamFailed;
    return -1;
  }
  if (!client_.IsOpen() && !Open("GET")) {
    error_ = kStreamFailed;
    CloseRequest();
    return -1;
  }
  if (skip_ > 0) {
    std::vector<uint8_t> scratch(kSkipChunk);
    while (skip_ > 0) {
      int64_t n =
          TransferStep(scratch.data(), static_cast<int32_t>(std::min<int64_t>(skip_, kSkipChunk)));
      if (n <= 0) {
        CloseRequest();
        if (n == 0) return 0;  // the resource ends before the position
        error_ = kStreamFailed;
        return -1;
      }
      skip_ -= n;
    }
  }
  const int32_t wanted = static_cast<int32_t>(static_cast<uint32_t>(count));
  int32_t done = 0;
  while (done < wanted) {
    int64_t n = TransferStep(buffer + done, wanted - done);
    if (n < 0) {
      // A failed transfer cannot go on: the next Read asks again from the
      // position, which this Read leaves unchanged.
      error_ = kStreamFailed;
      CloseRequest();
      return -1;
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  position_ += done;
  return done;
}

int64_t HttpStream::Seek(int64_t offset, int32_t origin) {
  ScopedSection guard(lock_);
  error_ = kStreamNone;
  const bool knownOrigin =
      origin == kSeekFromStart || origin == kSeekFromCurrent || origin == kSeekFromEnd;
  auto targetOf = [&] {
    return origin == kSeekFromStart     ? offset
           : origin == kSeekFromCurrent ? SaturatingAdd(position_, offset)
                                        : SaturatingAdd(contentLength_, offset);
  };
  const bool keep = contentLength_ != 0 && (!knownOrigin || targetOf() == position_);
  if (!keep) CloseRequest();
  if (contentLength_ == 0) {
    bool opened = Open("HEAD");
    CloseRequest();
    if (!opened) {
      error_ = kStreamNotOpen;
      return -1;
    }
    if (contentLength_ == -1) {
      error_ = kStreamNotSupported;
      return -1;
    }
  } else if (contentLength_ < 0 && knownOrigin && targetOf() != position_) {
    // The size became unknowable through a GET (no length, or 503): no
    // position can be checked against it.
    error_ = kStreamNotSupported;
    return -1;
  }
  if (!knownOrigin) {
    error_ = kStreamNotSupported;
  } else {
    position_ = targetOf();
  }
  if (position_ < 0) {
    position_ = 0;
    error_ = kStreamEndOfData;
  }
  if (contentLength_ >= 0 && position_ > contentLength_) {
    position_ = contentLength_;
    error_ = kStreamEndOfData;
  }
  return position_;
}

}  // namespace lumenhall
