// The whole stream stack against a loopback server: the input draws how the server serves
// one resource (sizes told or not, ranges honoured or ignored, cuts, a size that changes,
// a 206 from the wrong byte, pieces, redirections, a refused HEAD, an encoding never asked
// for), the item's listed size and a sequence of Read, Seek and Clone calls. Any outcome the
// reference model does not allow aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "streams/block_cache_stream.h"
#include "tests/streams/remote_resource.h"
#include "tests/streams/remote_stream_model.h"

namespace lumenhall {
namespace {

constexpr int64_t kBlock = BlockCacheStream::kBlockSize;
constexpr int kMaxCalls = 48;

int64_t DrawSize(FuzzedDataProvider& in) {
  const int64_t blocks = in.ConsumeIntegralInRange<int64_t>(0, 40);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return blocks * kBlock;
    case 1:
      return blocks * kBlock + 1;
    case 2:
      return blocks * kBlock + kBlock - 1;
    default:
      return blocks * kBlock + in.ConsumeIntegralInRange<int64_t>(0, kBlock);
  }
}

RemoteResource DrawResource(FuzzedDataProvider& in, int64_t* listed) {
  RemoteResource r;
  r.heads = static_cast<SizeHeads>(in.ConsumeIntegralInRange<int>(0, 5));
  r.size = DrawSize(in);
  if (!r.TellsSize() && r.size == 0) r.size = 1;  // nothing at all, of no size, is a failure
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  r.honoursRanges = (flags & 0x03) != 0;
  const bool ranged = r.honoursRanges && r.heads != SizeHeads::kNone;
  if (flags & 0x04) r.cutAt = in.ConsumeIntegralInRange<int64_t>(0, r.size);
  if (flags & 0x08) r.redirects = true;
  if (flags & 0x10) r.refusesHead = true;
  // The rarer ones, from one more byte.
  const uint8_t more = in.ConsumeIntegral<uint8_t>();
  // A resource that shrinks is learnt by each stack from its first answer: no other
  // misbehaviour may refuse that answer, nor pieces make requests in the background.
  const bool shrinks = (more & 0x0c) == 0x0c && r.TellsSize();
  if (shrinks) r.shrinkPerRequest = in.ConsumeIntegralInRange<int64_t>(1, 5000);
  if ((more & 0x03) == 0x03 && ranged && !shrinks) {
    r.pieceLimit = in.ConsumeIntegralInRange<int64_t>(4096, 300000);
  }
  if ((more & 0x30) == 0x30 && ranged && !shrinks) {
    r.wrongStart = in.ConsumeIntegralInRange<int64_t>(-5000, 5000);
    if (r.wrongStart == 0) r.wrongStart = 1;
  }
  if ((more & 0xc0) == 0xc0 && (flags & 0x20)) r.encoded = true;
  *listed = -1;
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      *listed = r.size;
      break;
    case 1:
      *listed = r.size + in.ConsumeIntegralInRange<int64_t>(1, 2 * kBlock);
      break;
    case 2:
      if (r.size > 1 && r.pieceLimit < 0) {
        *listed = r.size - in.ConsumeIntegralInRange<int64_t>(1, r.size - 1);
      }
      break;
    default:
      break;
  }
  return r;
}

int64_t DrawCount(FuzzedDataProvider& in) {
  static constexpr int64_t kCounts[] = {1, 100, 777, kBlock - 1, kBlock, kBlock + 1, 65536, 200000};
  const int pick = in.ConsumeIntegralInRange<int>(0, 8);
  if (pick < 8) return kCounts[pick];
  return in.ConsumeIntegralInRange<int64_t>(0, 600000);
}

StreamCall DrawSeek(FuzzedDataProvider& in, int64_t size) {
  StreamCall call;
  call.kind = StreamCall::kSeek;
  const int origin = in.ConsumeIntegralInRange<int>(0, 19);
  call.origin = origin < 10   ? kSeekFromStart
                : origin < 15 ? kSeekFromCurrent
                : origin < 19 ? kSeekFromEnd
                              : 7;
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
      call.value = 0;
      break;
    case 1:
      call.value = size;
      break;
    case 2:
      call.value = size - 1;
      break;
    case 3:
      call.value = size + 1;
      break;
    case 4:
      call.value = -5;
      break;
    case 5:
      call.value = in.ConsumeIntegralInRange<int64_t>(0, size / kBlock + 1) * kBlock;
      break;
    case 6:
      call.value = in.ConsumeIntegralInRange<int64_t>(-size - 1, size + kBlock);
      break;
    case 7:  // a short hop
      call.value = in.ConsumeIntegralInRange<int64_t>(1, 200000);
      break;
    case 8:
      call.value = in.ConsumeBool() ? INT64_MAX : INT64_MIN;
      break;
    default:
      call.value = -in.ConsumeIntegralInRange<int64_t>(0, 2000);
      break;
  }
  return call;
}

}  // namespace
}  // namespace lumenhall

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumenhall;
  FuzzedDataProvider in(data, size);
  int64_t listed = -1;
  const RemoteResource resource = DrawResource(in, &listed);
  std::vector<StreamCall> calls;
  while (in.remaining_bytes() > 0 && calls.size() < kMaxCalls) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 19);
    StreamCall call;
    if (kind < 9) {
      call.kind = StreamCall::kRead;
      call.value = DrawCount(in);
    } else if (kind < 19) {
      call = DrawSeek(in, resource.size);
    } else {
      call.kind = StreamCall::kClone;
    }
    call.stack = in.ConsumeBool() ? 1 : 0;
    calls.push_back(call);
  }
  const std::string difference = RunAgainstModel(resource, listed, calls);
  if (!difference.empty()) {
    std::fprintf(stderr, "the stream stack differs from the model: %s\nlisted %lld; calls:",
                 difference.c_str(), static_cast<long long>(listed));
    for (const StreamCall& call : calls) {
      std::fprintf(stderr, " [%d] %s;", call.stack, call.Describe().c_str());
    }
    std::fprintf(stderr, "\n");
    std::abort();
  }
  return 0;
}
