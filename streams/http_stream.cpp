#include "streams/http_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/trace.h"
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

// A size that an answer leaves open: "bytes 0-99/*".
constexpr int64_t kSizeOpen = -2;

// The total of "bytes first-last/total"; kSizeOpen when it leaves it open
// ("*", or no "/" with digits after it).
int64_t TotalOfRange(const char* contentRange) {
  const char* slash = std::strchr(contentRange, '/');
  if (slash == nullptr) return kSizeOpen;
  const std::string_view total = TrimSpace(slash + 1);
  if (total.empty() || total[0] < '0' || total[0] > '9') return kSizeOpen;
  return LeadingDecimal(total.data());
}

// The first byte of "bytes first-last/total"; -1 when it names none.
int64_t FirstByteOfRange(const char* contentRange) {
  std::string_view text = TrimSpace(contentRange);
  if (!StartsWithIgnoreCase(text, "bytes")) return -1;
  text = TrimSpace(text.substr(5));
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  return LeadingDecimal(text.data());
}

// The resource size that an accepted answer to a request from start tells:
// kSizeOpen when it leaves it open, -1 when it tells nothing. A 206
// tells it by its Content-Range total, else by its Content-Length, which
// counts from start.
int64_t LengthFromHead(const HttpClient& client, int32_t status, int64_t start) {
  const char* contentRange = FittingHeader(client, "Content-Range");
  const char* contentLength = FittingHeader(client, "Content-Length");
  int64_t length;
  if (status == 206 && contentRange != nullptr) {
    length = TotalOfRange(contentRange);
  } else if (contentLength != nullptr) {
    length = SaturatingAdd(LeadingDecimal(contentLength), status == 206 ? start : 0);
  } else if (contentRange != nullptr) {
    length = TotalOfRange(contentRange);
  } else {
    return -1;
  }
  return length < 0 && length != kSizeOpen ? -1 : length;
}

}  // namespace

HttpStream::HttpStream(const char16_t* url, uint32_t stepMs)
    : url_(NarrowFromWide(kCodePageUtf8, url).Text()), stepMs_(stepMs) {}

HttpStream::~HttpStream() {
  client_.Abort();
  CloseRequest();
}

void HttpStream::AbortTransfers() {
  client_.Abort();
}

void HttpStream::TraceFailure(const std::string& cause) {
  if (client_.Aborted()) return;  // the stack is being destroyed: no failure of the server
  if (quiet_ && client_.StatusCode() != 0) return;
  TraceCoded(kTraceStreamFailed, cause.c_str(), url_.c_str());
}

bool HttpStream::Agrees(int32_t status, int64_t start) {
  if (status == 206) {
    const char* contentRange = FittingHeader(client_, "Content-Range");
    const int64_t first = contentRange != nullptr ? FirstByteOfRange(contentRange) : -1;
    if (first >= 0 && first != start) {
      TraceFailure("server sent bytes from " + std::to_string(first) + ", asked " +
                   std::to_string(start));
      return false;
    }
  }
  const int64_t length = LengthFromHead(client_, status, start);
  sizeOpen_ = length == kSizeOpen;
  if (sizeOpen_) return true;  // nothing told: nothing learnt, nothing to compare
  if (contentLength_ > 0 && length > 0 && length != contentLength_) {
    TraceFailure("size changed from " + std::to_string(contentLength_) + " to " +
                 std::to_string(length));
    return false;
  }
  if (contentLength_ == 0) contentLength_ = length;
  return true;
}

bool HttpStream::EndedEarly(int64_t offset) {
  if (contentLength_ <= 0 || offset >= contentLength_) return false;
  TraceFailure("body ended at " + std::to_string(offset) + " of " + std::to_string(contentLength_) +
               " bytes");
  return true;
}

bool HttpStream::Open(const char* verb) {
  HttpRequestOptions options;
  options.verb = verb;
  options.url = url_;
  options.maxRedirects = kMaxRedirects;
  options.headTimeoutMs = stepMs_;
  options.bodySilenceMs = stepMs_;
  // Always the range from the position, also after a failed request, so that
  // the bytes delivered are the bytes at the position.
  const int64_t start = position_;
  options.headers = {"Accept: */*", "User-Agent: Tavo Vireland",
                     "Range: bytes= " + std::to_string(start) + "-"};
  skip_ = 0;
  if (!client_.Send(options)) {
    error_ = kStreamNotOpen;
    TraceFailure(client_.Cause());
    return false;
  }
  const int32_t status = client_.StatusCode();
  if (status != 200 && status != 206) {
    // An error page (503 included) is not the item's content.
    TraceFailure(!client_.Cause().empty() ? client_.Cause() : "HTTP " + std::to_string(status));
    return false;
  }
  if (!Agrees(status, start)) return false;
  // A server that ignores ranges sends the resource from its first byte.
  if (status == 200) skip_ = start;
  return true;
}

int64_t HttpStream::ReadBody(uint8_t* buffer, int64_t count) {
  const int64_t n = client_.ReadBody(buffer, count);
  if (n >= 0) return n;
  if (client_.FellSilent()) silenced_ = true;
  TraceFailure(client_.Cause());
  return -1;
}

int64_t HttpStream::Read(uint8_t* buffer, int64_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  error_ = kStreamNone;
  if (silenced_) {
    error_ = kStreamFailed;
    return -1;
  }
  // The open request serves only a Read from where its answer stands.
  if (client_.IsOpen() && openAt_ != position_) CloseRequest();
  if (!client_.IsOpen()) {
    if (!Open("GET")) {
      error_ = kStreamFailed;
      CloseRequest();
      return -1;
    }
    openAt_ = position_;
  }
  if (skip_ > 0) {
    std::vector<uint8_t> scratch(kSkipChunk);
    while (skip_ > 0) {
      int64_t n = ReadBody(scratch.data(), std::min<int64_t>(skip_, kSkipChunk));
      if (n <= 0) {
        CloseRequest();
        // Of unknown size, the resource may simply end before the position.
        if (n == 0 && !EndedEarly(position_ - skip_)) return 0;
        error_ = kStreamFailed;
        return -1;
      }
      skip_ -= n;
    }
  }
  const int32_t wanted = static_cast<int32_t>(static_cast<uint32_t>(count));
  int32_t done = 0;
  while (done < wanted) {
    int64_t n = ReadBody(buffer + done, wanted - done);
    if (n < 0) {
      // A failed transfer cannot go on: the next Read asks again from the
      // position, which this Read leaves unchanged.
      error_ = kStreamFailed;
      CloseRequest();
      return -1;
    }
    if (n == 0) {
      if (!EndedEarly(position_ + done)) break;
      // The bytes of this Read are dropped with the request: the next Read
      // asks for them again.
      error_ = kStreamFailed;
      CloseRequest();
      return -1;
    }
    done += static_cast<int32_t>(n);
  }
  position_ += done;
  openAt_ = position_;
  return done;
}

bool HttpStream::ProbeSize(int64_t at) {
  if (at >= 0 && !sizeOpen_) {
    CloseRequest();
    const int64_t position = position_;
    position_ = at;
    quiet_ = true;  // an answer unfit for content fails the Read that asks again, traced there
    const bool accepted = Open("GET");
    quiet_ = false;
    position_ = position;
    if (accepted && contentLength_ != 0 && !sizeOpen_) {
      openAt_ = at;  // the Read from there goes on with this answer
      return true;
    }
    CloseRequest();
    if (!accepted && client_.StatusCode() == 0) return false;  // no answer at all: traced
  }
  CloseRequest();
  const bool opened = Open("HEAD");
  CloseRequest();
  return opened;
}

int64_t HttpStream::Seek(int64_t offset, int32_t origin) {
  std::lock_guard<std::mutex> guard(lock_);
  error_ = kStreamNone;
  const bool knownOrigin =
      origin == kSeekFromStart || origin == kSeekFromCurrent || origin == kSeekFromEnd;
  auto targetOf = [&] {
    return origin == kSeekFromStart     ? offset
           : origin == kSeekFromCurrent ? SaturatingAdd(position_, offset)
                                        : SaturatingAdd(contentLength_, offset);
  };
  if (contentLength_ == 0) {
    // A move from the end goes on from the position when the caller comes
    // back, as it does after asking for the size.
    const int64_t probeAt = !knownOrigin || origin == kSeekFromEnd ? position_ : targetOf();
    if (!ProbeSize(probeAt)) {
      error_ = kStreamNotOpen;
      return -1;
    }
    // A size that the server leaves open is as unknowable as one it never
    // tells: the stream can only be read on, never positioned.
    if (contentLength_ == -1 || (contentLength_ == 0 && sizeOpen_)) {
      error_ = kStreamNotSupported;
      return -1;
    }
  } else if (contentLength_ < 0 && knownOrigin && targetOf() != position_) {
    // The size became unknowable through a GET without a length: no position
    // can be checked against it.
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
