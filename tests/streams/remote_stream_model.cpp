#include "tests/streams/remote_stream_model.h"

#include <algorithm>
#include <memory>

#include "streams/block_cache_stream.h"
#include "streams/open_stream_for_url.h"
#include "streams/owned_stream.h"
#include "streams/skip_ahead_cache_stream.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

constexpr int64_t kBlock = BlockCacheStream::kBlockSize;

bool IsFailure(int64_t result, int32_t error) {
  return result == -1 && (error == kStreamFailed || error == kStreamNotOpen);
}

std::string Text(int64_t result, int32_t error) {
  return std::to_string(result) + " (error " + std::to_string(error) + ")";
}

// The first offset in [0, n) where bytes differ from the resource at `at`; -1 when none.
int64_t FirstWrongByte(const uint8_t* bytes, int64_t n, int64_t at) {
  for (int64_t i = 0; i < n; ++i) {
    if (bytes[i] != RemoteResourceServer::ByteAt(at + i)) return i;
  }
  return -1;
}

}  // namespace

RemoteStreamModel::RemoteStreamModel(const RemoteResource& r, int64_t listedSize) {
  const int64_t n = r.size;
  const int64_t listed = listedSize > 0 ? listedSize : -1;
  const bool told = r.TellsSize();
  // Whether a body's end shows when the connection closes early: by Content-Length, by the
  // last byte of a Content-Range, or by the missing last chunk.
  const bool announced =
      r.honoursRanges ? r.heads != SizeHeads::kNone : told || r.heads == SizeHeads::kChunked;
  const int64_t cut = r.cutAt >= 0 && r.cutAt < n ? r.cutAt : n;
  if (r.encoded || (listed > 0 && told && n != listed)) {
    mode_ = Mode::kRefused;
  } else if (listed > 0 && !told && listed < n) {
    // A 206 whose range runs past the listed size is refused at once; a body that tells no
    // end is cut off at the listed size, with a failure.
    mode_ = r.honoursRanges && r.heads != SizeHeads::kNone ? Mode::kRefused : Mode::kOverrun;
  } else if (r.shrinkPerRequest != 0 || r.wrongStart != 0) {
    mode_ = Mode::kLenient;
  }
  size_ = listed > 0 ? listed : told ? n : -1;
  dataEnd_ = mode_ == Mode::kOverrun ? listed : std::min(n, cut);
  resourceEnd_ = n;
  honoursRanges_ = r.honoursRanges;
  failsAtEnd_ = (size_ >= 0 && dataEnd_ < size_) || (cut < n && announced);
  looseCut_ = cut < n && !announced && size_ < 0;
}

std::vector<RemoteStreamModel::Outcome> RemoteStreamModel::ExpectedSeeks(int64_t offset,
                                                                         int32_t origin) const {
  const int64_t p = position_;
  if (origin != kSeekFromStart && origin != kSeekFromCurrent && origin != kSeekFromEnd) {
    return {{p, kStreamNone}};
  }
  if (origin == kSeekFromCurrent && offset == 0) return {{p, kStreamNone}};
  int64_t target = offset;
  if (origin == kSeekFromEnd) {
    if (size_ < 0) return {{-1, kStreamNotSupported}};
    if (__builtin_add_overflow(size_, offset, &target)) return {{-1, kStreamEndOfData}};
  } else if (origin == kSeekFromCurrent && __builtin_add_overflow(p, offset, &target)) {
    return {{-1, kStreamEndOfData}};
  }
  if (target < 0 || (size_ >= 0 && target > size_)) return {{-1, kStreamEndOfData}};
  const int32_t endCode = failsAtEnd_ ? kStreamFailed : kStreamEndOfData;
  const int64_t threshold = size_ > 0 ? std::clamp(size_ / 10, SkipAheadCacheStream::kMinSkip,
                                                   SkipAheadCacheStream::kMaxSkip)
                                      : SkipAheadCacheStream::kMinSkip;
  if (readYet_ && origin != kSeekFromEnd && target > p && target - p <= threshold) {
    // Read through: the gap's bytes must all be there.
    if (target <= dataEnd_) return {{target, kStreamNone}};
    return {{-1, endCode}};
  }
  if (size_ >= 0 || target < dataEnd_) return {{target, kStreamNone}};
  // Of unknown size, only the data judges the target: the end itself may or may not count as
  // a position (at a block boundary it asks the server, which has nothing there).
  if (target == dataEnd_) return {{target, kStreamNone}, {-1, endCode}};
  // Past a cut that shows, the bytes fail; past the resource, a server of ranges says there
  // is nothing (416) for the block there, while one that sends all from the start fails at
  // the cut before it.
  if (failsAtEnd_) {
    const bool nothingThere = honoursRanges_ && target - target % kBlock >= resourceEnd_;
    return {{-1, nothingThere ? kStreamEndOfData : kStreamFailed}};
  }
  // A cut that shows nowhere looks like an end, except to a request from a block boundary
  // past it, whose answer is content without bytes.
  if (looseCut_ && target % kBlock == 0) return {{-1, kStreamEndOfData}, {target, kStreamNone}};
  return {{-1, kStreamEndOfData}};
}

std::string RemoteStreamModel::Seek(int64_t offset, int32_t origin, int64_t result, int32_t error) {
  std::vector<Outcome> allowed;
  if (mode_ != Mode::kRefused || size_ >= 0) allowed = ExpectedSeeks(offset, origin);
  const bool mayFail = mode_ != Mode::kExact;
  bool ok = mayFail && IsFailure(result, error);
  for (const Outcome& o : allowed) {
    // A failure's code is Failed or NotOpen, as the layer that met it says.
    if (o.result == result &&
        (o.error == error || (o.error == kStreamFailed && IsFailure(result, error)))) {
      ok = true;
    }
  }
  if (!ok) {
    std::string expected;
    for (const Outcome& o : allowed)
      expected += (expected.empty() ? "" : " or ") + Text(o.result, o.error);
    if (mayFail) expected += (expected.empty() ? "" : " or ") + std::string("a failure");
    return "Seek gave " + Text(result, error) + ", expected " + expected;
  }
  if (result >= 0) position_ = result;
  return std::string();
}

std::string RemoteStreamModel::Read(int64_t count, int64_t result, int32_t error,
                                    const uint8_t* bytes) {
  readYet_ = true;
  const int64_t p = position_;
  // What a stack whose requests all succeed gives.
  Outcome normal;
  if (count <= 0) {
    normal = {0, size_ >= 0 && p == size_ ? kStreamEndOfData : kStreamNone};
  } else if (size_ >= 0 && p == size_) {
    normal = {0, kStreamEndOfData};
  } else if (p >= dataEnd_) {
    normal = failsAtEnd_ ? Outcome{-1, kStreamFailed} : Outcome{0, kStreamEndOfData};
  } else {
    normal = {std::min(count, dataEnd_ - p), kStreamNone};
  }
  bool ok = false;
  int64_t most = normal.result;  // the most bytes a partial Read may bring
  switch (mode_) {
    case Mode::kExact:
      ok = result == normal.result &&
           (error == normal.error || (normal.result == -1 && IsFailure(result, error)));
      break;
    case Mode::kRefused:
      ok = (normal.result == 0 && size_ >= 0 && result == 0 && error == normal.error) ||
           IsFailure(result, error);
      most = 0;
      break;
    case Mode::kOverrun:
      // The last listed byte is never delivered: the body runs on past it.
      most = std::min(normal.result, dataEnd_ - 1 - p);
      ok = (normal.result == 0 && result == 0 && error == normal.error) ||
           IsFailure(result, error) || (result > 0 && result <= most && error == kStreamNone);
      break;
    case Mode::kLenient:
      ok = (result == normal.result && error == normal.error) || IsFailure(result, error) ||
           (result > 0 && result <= most && error == kStreamNone);
      break;
  }
  if (!ok) {
    return "Read of " + std::to_string(count) + " at " + std::to_string(p) + " gave " +
           Text(result, error) + ", expected " + Text(normal.result, normal.error) +
           (mode_ != Mode::kExact ? " or a failure" : "") +
           (most > 0 && mode_ != Mode::kExact ? " or up to " + std::to_string(most) + " bytes"
                                              : "");
  }
  if (result > 0) {
    const int64_t wrong = FirstWrongByte(bytes, result, p);
    if (wrong >= 0) {
      return "Read of " + std::to_string(count) + " at " + std::to_string(p) +
             " delivered a wrong byte at " + std::to_string(p + wrong);
    }
    position_ += result;
  }
  return std::string();
}

std::string StreamCall::Describe() const {
  switch (kind) {
    case kRead:
      return "Read " + std::to_string(value);
    case kSeek:
      return "Seek " + std::to_string(value) + " from " + std::to_string(origin);
    case kClone:
      return "Clone";
  }
  return "?";
}

std::string RunAgainstModel(const RemoteResource& resource, int64_t listedSize,
                            const std::vector<StreamCall>& calls) {
  RemoteResourceServer server(resource);
  if (!server.Listening()) return "the scripted server did not start";
  const WideString url = WideFromNarrow(kCodePageUtf8, server.Url().c_str());
  const ContentSettings settings = ContentSettings::Listed(listedSize);
  auto open = [&] {
    return OwnedStream(OpenStreamForUrl(url.Text(), LocalFiles::kRefused, settings));
  };
  OwnedStream stacks[2] = {open(), nullptr};
  std::unique_ptr<RemoteStreamModel> models[2];
  bool called[2] = {false, false};
  std::vector<uint8_t> buffer;
  for (size_t i = 0; i < calls.size(); ++i) {
    const StreamCall& call = calls[i];
    if (call.kind == StreamCall::kClone) {
      stacks[1] = open();
      called[1] = false;
      continue;
    }
    const int s = call.stack == 1 && stacks[1] != nullptr ? 1 : 0;
    // Every first call of a stack asks the server, and the stack learns the size from that
    // answer: where the resource shrinks, from the resource as it is then.
    if (!called[s]) {
      models[s] = std::make_unique<RemoteStreamModel>(server.Now(), listedSize);
      called[s] = true;
    }
    ByteStream& stream = *stacks[s];
    std::string difference;
    if (call.kind == StreamCall::kRead) {
      buffer.assign(static_cast<size_t>(std::max<int64_t>(call.value, 1)), 0);
      const int64_t result = stream.Read(buffer.data(), call.value);
      if (result > call.value) {
        difference = "Read of " + std::to_string(call.value) + " gave " + std::to_string(result);
      } else {
        difference = models[s]->Read(call.value, result, stream.LastError(), buffer.data());
      }
    } else {
      const int64_t result = stream.Seek(call.value, call.origin);
      difference = models[s]->Seek(call.value, call.origin, result, stream.LastError());
    }
    if (!difference.empty()) {
      return "call " + std::to_string(i) + " (" + call.Describe() + ") on stack " +
             std::to_string(s) + ": " + difference + "; " + resource.Describe() +
             (listedSize > 0 ? ", listed as " + std::to_string(listedSize) : "");
    }
  }
  return std::string();
}

}  // namespace lumenhall
