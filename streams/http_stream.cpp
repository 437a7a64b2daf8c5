#include "streams/http_stream.h"

#include <algorithm>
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

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

const char* FittingHeader(const HttpClient& client, const char* name) {
  const char* value = client.FindHeader(name);
  return value != nullptr && std::strlen(value) < kHeaderValueRoom ? value : nullptr;
}

// A byte count of digits only; -1 when the text is none.
int64_t ByteCount(std::string_view text) {
  uint64_t value = 0;
  return ParseDecimal(TrimSpace(text), static_cast<uint64_t>(INT64_MAX), &value)
             ? static_cast<int64_t>(value)
             : -1;
}

// "bytes first-last/total", "bytes first-last/*" or "bytes */total"; each part -1 where the
// text gives none.
struct ContentRange {
  int64_t first = -1;
  int64_t last = -1;
  int64_t total = -1;
};

ContentRange ParseContentRange(std::string_view text) {
  ContentRange range;
  text = TrimSpace(text);
  if (!StartsWithIgnoreCase(text, "bytes")) return range;
  text = TrimSpace(text.substr(5));
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return range;
  const std::string_view span = TrimSpace(text.substr(0, slash));
  range.total = ByteCount(text.substr(slash + 1));
  const size_t dash = span.find('-');
  if (dash != std::string_view::npos) {
    range.first = ByteCount(span.substr(0, dash));
    range.last = ByteCount(span.substr(dash + 1));
    if (range.first < 0 || range.last < 0) range.first = range.last = -1;
  }
  return range;
}

// What an answer to a request from start says of the resource's size: told (a size), open
// (a Content-Range that leaves it open, "bytes 0-99/*": ask again), or neither (an answer
// without either header: the server has no size to tell).
struct SizeTold {
  int64_t size = -1;
  bool open = false;
};

// A 206 tells the size by its Content-Range total, else by its Content-Length, which counts
// from start; a 200 by its Content-Length.
SizeTold SizeOf(const HttpClient& client, int32_t status, int64_t start) {
  const char* contentRange = FittingHeader(client, "Content-Range");
  const char* contentLength = FittingHeader(client, "Content-Length");
  const int64_t length = contentLength != nullptr ? ByteCount(contentLength) : -1;
  SizeTold told;
  if (status == 206 && contentRange != nullptr) {
    told.size = ParseContentRange(contentRange).total;
    told.open = told.size < 0;
  } else if (length >= 0) {
    told.size = status == 206 ? SaturatingAdd(length, start) : length;
  } else if (contentRange != nullptr) {
    told.size = ParseContentRange(contentRange).total;
    told.open = told.size < 0;
  }
  return told;
}

// Why content sent in a coding that the stream did not ask for is refused; empty when it
// came as it is (libcurl takes a chunked body apart).
std::string CodingRefusal(const HttpClient& client) {
  if (const char* coding = client.FindHeader("Content-Encoding")) {
    const std::string_view name = TrimSpace(coding);
    if (!name.empty() && !EqualsIgnoreCase(name, "identity")) {
      return std::string("content sent with Content-Encoding ") + coding + ", not as it is";
    }
  }
  if (const char* coding = client.FindHeader("Transfer-Encoding")) {
    std::string_view rest = coding;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string_view token = TrimSpace(rest.substr(0, comma));
      if (!token.empty() && !EqualsIgnoreCase(token, "chunked") &&
          !EqualsIgnoreCase(token, "identity")) {
        return std::string("content sent with Transfer-Encoding ") + coding + ", not as it is";
      }
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return std::string();
}

}  // namespace

HttpStream::HttpStream(const char16_t* url, const ContentSettings& settings)
    : url_(NarrowFromWide(kCodePageUtf8, url).Text()),
      stepMs_(settings.stepMs),
      listedSize_(settings.listedSize),
      unsizedLimit_(settings.unsizedLimit),
      size_(settings.listedSize > 0 ? settings.listedSize : kUnasked) {}

HttpStream::~HttpStream() {
  client_.Abort();
  CloseRequest();
}

void HttpStream::AbortTransfers() {
  client_.Abort();
}

void HttpStream::TraceFailure(const std::string& cause) {
  if (client_.Aborted()) return;  // the stack is being destroyed: no failure of the server
  TraceCoded(kTraceStreamFailed, cause.c_str(), url_.c_str());
}

bool HttpStream::Judge(int32_t status, int64_t at) {
  const std::string coding = CodingRefusal(client_);
  if (!coding.empty()) {
    TraceFailure(coding);
    return false;
  }
  const char* contentRange = FittingHeader(client_, "Content-Range");
  const ContentRange range =
      contentRange != nullptr ? ParseContentRange(contentRange) : ContentRange();
  if (status == 206 && range.first >= 0 && (range.first != at || range.last < range.first)) {
    TraceFailure(range.first != at ? "server sent bytes from " + std::to_string(range.first) +
                                         ", asked " + std::to_string(at)
                                   : std::string("server sent a range that ends before it starts"));
    return false;
  }
  const SizeTold told = SizeOf(client_, status, at);
  if (told.size >= 0) {
    if (size_ >= 0 && told.size != size_) {
      TraceFailure(size_ == listedSize_
                       ? "the server's size " + std::to_string(told.size) +
                             " differs from the listed size " + std::to_string(size_)
                       : "size changed from " + std::to_string(size_) + " to " +
                             std::to_string(told.size));
      return false;
    }
    size_ = told.size;
  } else if (!told.open && size_ == kUnasked) {
    size_ = kUnknown;  // neither header: the server has no size to tell
  }
  const char* contentLength = FittingHeader(client_, "Content-Length");
  const int64_t length = contentLength != nullptr ? ByteCount(contentLength) : -1;
  bodyEnd_ = -1;
  if (status == 206 && range.last >= 0) {
    bodyEnd_ = SaturatingAdd(range.last, 1);
  } else if (length >= 0) {
    bodyEnd_ = status == 206 ? SaturatingAdd(at, length) : length;
  }
  if (size_ >= 0 && bodyEnd_ > size_) {
    TraceFailure("server sent a body that ends at " + std::to_string(bodyEnd_) +
                 ", past the size of " + std::to_string(size_) + " bytes");
    return false;
  }
  return true;
}

HttpStream::Answer HttpStream::OpenAt(const char* verb, int64_t at) {
  HttpRequestOptions options;
  options.verb = verb;
  options.url = url_;
  options.maxRedirects = kMaxRedirects;
  options.headTimeoutMs = stepMs_;
  options.bodySilenceMs = stepMs_;
  options.headers = {"Accept: */*", "Accept-Encoding: identity", "User-Agent: Tavo Vireland",
                     "Range: bytes= " + std::to_string(at) + "-"};
  const bool head = std::strcmp(verb, "HEAD") == 0;
  openAt_ = at;
  bodyEnd_ = -1;
  if (!client_.Send(options)) {
    if (!head) TraceFailure(client_.Cause());
    return Answer::kFailed;
  }
  const int32_t status = client_.StatusCode();
  if (head) {
    // Teaches the size where the server tells it; a server that refuses HEAD is read all the
    // same.
    const SizeTold told =
        (status == 200 || status == 206) ? SizeOf(client_, status, at) : SizeTold();
    if (told.size >= 0 && size_ < 0) size_ = told.size;
    CloseRequest();
    return told.size >= 0 ? Answer::kContent : Answer::kFailed;
  }
  if (status == 416) {
    // Nothing from at on; "bytes */N" tells the size, and a refusal of a start below it is
    // a refusal of the content.
    const char* contentRange = FittingHeader(client_, "Content-Range");
    const int64_t total = contentRange != nullptr ? ParseContentRange(contentRange).total : -1;
    CloseRequest();
    if (total >= 0 && size_ >= 0 && total != size_) {
      TraceFailure("size changed from " + std::to_string(size_) + " to " + std::to_string(total));
      return Answer::kFailed;
    }
    if (total >= 0 && at < total) {
      TraceFailure("HTTP 416");
      return Answer::kFailed;
    }
    if (total >= 0) size_ = total;
    return Answer::kPastEnd;
  }
  if (status != 200 && status != 206) {
    // An error page (503 included) is not the item's content.
    TraceFailure(!client_.Cause().empty() ? client_.Cause() : "HTTP " + std::to_string(status));
    CloseRequest();
    return Answer::kFailed;
  }
  if (!Judge(status, at)) {
    CloseRequest();
    return Answer::kFailed;
  }
  if (status == 206) return Answer::kContent;
  // A server that ignores ranges sends the resource from its first byte.
  openAt_ = 0;
  if (size_ >= 0 && at > size_) {
    CloseRequest();
    return Answer::kPastEnd;
  }
  return SkipTo(at);
}

HttpStream::Answer HttpStream::SkipTo(int64_t at) {
  std::vector<uint8_t> scratch(kSkipChunk);
  while (openAt_ < at) {
    const int64_t n = ReadBody(scratch.data(), std::min<int64_t>(at - openAt_, kSkipChunk));
    if (n == 0) {
      const std::string cause = EarlyEnd(openAt_);
      if (!cause.empty()) TraceFailure(cause);
      CloseRequest();
      return cause.empty() ? Answer::kPastEnd : Answer::kFailed;
    }
    if (n < 0) {
      CloseRequest();
      return Answer::kFailed;
    }
    openAt_ += n;
  }
  return Answer::kContent;
}

int64_t HttpStream::ExpectedEnd() const {
  if (bodyEnd_ >= 0) return bodyEnd_;
  return size_ >= 0 ? size_ : unsizedLimit_;
}

std::string HttpStream::EarlyEnd(int64_t offset) const {
  const int64_t end = size_ >= 0 ? size_ : bodyEnd_;
  if (end < 0 || offset >= end) return std::string();
  if (size_ >= 0 && (bodyEnd_ < 0 || bodyEnd_ == size_)) {
    return "body ended at " + std::to_string(offset) + " of " + std::to_string(size_) + " bytes";
  }
  return "body ended at " + std::to_string(offset) + ", before the end at " +
         std::to_string(bodyEnd_) + " that it announced";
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
  if (silenced_ || failNext_) {
    failNext_ = false;
    CloseRequest();
    error_ = kStreamFailed;
    return -1;
  }
  // The open request serves only a Read from where its answer stands.
  if (client_.IsOpen() && openAt_ != position_) CloseRequest();
  if (!client_.IsOpen() && position_ == endSeen_) return 0;  // an answer showed the end here
  if (!client_.IsOpen()) {
    const Answer answer = OpenAt("GET", position_);
    // Content of unknown size ends where the server has nothing more.
    if (answer == Answer::kPastEnd && size_ < 0 && position_ > 0) return 0;
    if (answer != Answer::kContent) {
      if (answer == Answer::kPastEnd) {
        TraceFailure(client_.StatusCode() == 416
                         ? std::string("HTTP 416")
                         : "no content at byte " + std::to_string(position_));
      }
      error_ = kStreamFailed;
      CloseRequest();
      return -1;
    }
  }
  const int32_t wanted = static_cast<int32_t>(static_cast<uint32_t>(count));
  int32_t done = 0;
  bool failed = false;
  while (done < wanted && !failed) {
    const int64_t at = position_ + done;
    const int64_t end = ExpectedEnd();
    if (at >= end) {
      // The body stands at its end. One that ended at the last byte it announced, short of
      // the end of the content, is followed by a request for the rest.
      if (bodyEnd_ < 0 || (size_ >= 0 && at >= size_)) {
        endSeen_ = at;
        break;
      }
      CloseRequest();
      const Answer answer = OpenAt("GET", at);
      if (answer == Answer::kContent && ExpectedEnd() > at) continue;
      if (answer == Answer::kFailed) {
        failed = true;
      } else if (size_ >= 0 && at < size_) {
        TraceFailure("content ended at " + std::to_string(at) + " of " + std::to_string(size_) +
                     " bytes");
        failed = true;
      } else {
        CloseRequest();
        endSeen_ = at;
        break;
      }
      continue;
    }
    const int64_t n = ReadBody(buffer + done, std::min<int64_t>(wanted - done, end - at));
    if (n < 0) {
      failed = true;
      continue;
    }
    if (n == 0) {
      const std::string cause = EarlyEnd(at);
      if (cause.empty()) {
        endSeen_ = at;  // content of unknown size ends here
        break;
      }
      TraceFailure(cause);
      failed = true;
      continue;
    }
    done += static_cast<int32_t>(n);
    if (bodyEnd_ < 0 && at + n == end) {
      // Without an announced end the body must end at the size, or, of unknown size, at
      // the limit: a byte more is a failure of this Read, so that no reader that stops at
      // the size takes the content for complete.
      uint8_t extra;
      const int64_t more = client_.ReadBody(&extra, 1);
      if (more > 0) {
        TraceFailure(size_ >= 0 ? "body runs past the size of " + std::to_string(size_) + " bytes"
                                : "no size given, and the body runs past " +
                                      std::to_string(unsizedLimit_) + " bytes");
        CloseRequest();
        error_ = kStreamFailed;
        return -1;
      }
      if (more < 0) {
        TraceFailure(client_.Cause());
        failed = true;
      }
    }
  }
  if (failed) {
    // A failed transfer cannot go on: the next Read asks again from the position.
    CloseRequest();
    if (done == 0) {
      error_ = kStreamFailed;
      return -1;
    }
    failNext_ = true;  // the bytes that came are delivered, the failure comes next
  }
  position_ += done;
  openAt_ = position_;
  return done;
}

bool HttpStream::LearnSize() {
  // The GET from where reading goes on, kept for the Read there when it tells the size; an
  // open request there has told nothing already.
  if (!client_.IsOpen() || openAt_ != position_) {
    CloseRequest();
    if (OpenAt("GET", position_) == Answer::kFailed) {
      error_ = kStreamNotOpen;
      return false;
    }
    if (size_ != kUnasked) return true;
  }
  CloseRequest();
  OpenAt("HEAD", position_);
  if (size_ == kUnasked) size_ = kUnknown;
  return true;
}

bool HttpStream::Reaches(int64_t target) {
  if (!client_.IsOpen() || openAt_ != target) {
    CloseRequest();
    const Answer answer = OpenAt("GET", target);
    if (answer == Answer::kFailed) {
      error_ = kStreamNotOpen;
      return false;
    }
    // Nothing there: the end itself, where a 416 told the size, is a position too.
    if (answer == Answer::kPastEnd && target != size_) {
      error_ = kStreamEndOfData;
      return false;
    }
  }
  if (size_ < 0 && target > unsizedLimit_) {
    CloseRequest();
    error_ = kStreamEndOfData;
    return false;
  }
  return size_ < 0 || target <= size_;
}

int64_t HttpStream::Seek(int64_t offset, int32_t origin) {
  std::lock_guard<std::mutex> guard(lock_);
  error_ = kStreamNone;
  if (origin != kSeekFromStart && origin != kSeekFromCurrent && origin != kSeekFromEnd) {
    error_ = kStreamNotSupported;
    return position_;
  }
  int64_t target;
  if (origin == kSeekFromEnd) {
    if (size_ == kUnasked && !LearnSize()) return -1;
    // A size that the server leaves open is as unknowable as one it never tells.
    if (size_ < 0) {
      error_ = kStreamNotSupported;
      return -1;
    }
    target = SaturatingAdd(size_, offset);
  } else {
    target = origin == kSeekFromStart ? offset : SaturatingAdd(position_, offset);
  }
  if (target < 0) {
    error_ = kStreamEndOfData;
    return -1;
  }
  if (target == position_) return position_;
  // A known size judges the target; of an unknown one only the server can tell, by an answer
  // from there (which may tell the size too).
  const bool within = size_ >= 0 ? target <= size_ : Reaches(target);
  if (!within) {
    if (error_ == kStreamNone) error_ = kStreamEndOfData;
    return -1;
  }
  position_ = target;
  failNext_ = false;
  return position_;
}

}  // namespace lumenhall
