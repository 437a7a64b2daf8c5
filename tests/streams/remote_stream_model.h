// The reference model of a remote byte stream read through the whole stream stack (HTTP
// stream, read-ahead, block cache with skip-ahead), as the host sees it: for each Read and
// Seek, the results it may give and the bytes it must deliver. Where the stack's own requests
// decide the outcome (a size that changes between requests, a 206 from the wrong byte), the
// model allows the right outcome or a failure, never other bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/streams/remote_resource.h"

namespace lumenhall {

class RemoteStreamModel {
 public:
  // listedSize: the item's size in its listing; 0 or less for none.
  RemoteStreamModel(const RemoteResource& resource, int64_t listedSize);

  // Empty when the outcome of the call is one the model allows, else how it differs; the
  // model then goes on from the outcome that came.
  std::string Read(int64_t count, int64_t result, int32_t error, const uint8_t* bytes);
  std::string Seek(int64_t offset, int32_t origin, int64_t result, int32_t error);

  int64_t Position() const { return position_; }

 private:
  enum class Mode {
    kExact,    // one outcome per call, but at the edges named below
    kLenient,  // the right outcome, or a failure (a partial Read too)
    kOverrun,  // a body without an announced end runs past the listed size: the last listed
               // byte is never delivered
    kRefused,  // every request is refused
  };
  struct Outcome {
    int64_t result;
    int32_t error;
  };

  // The outcome of a Seek where nothing goes wrong; the second, where set, is allowed too.
  std::vector<Outcome> ExpectedSeeks(int64_t offset, int32_t origin) const;

  Mode mode_ = Mode::kExact;
  int64_t size_ = -1;        // the size as the stack knows it; -1 unknown
  int64_t dataEnd_ = 0;      // where the bytes end, by the end or a cut
  int64_t resourceEnd_ = 0;  // where the server's resource ends: past it, it has nothing
  bool honoursRanges_ = true;
  bool failsAtEnd_ = false;  // the bytes end in a failure (a cut that shows, or short of the size)
  bool looseCut_ = false;    // a cut that shows nowhere: it looks like the end
  int64_t position_ = 0;
  bool readYet_ = false;
};

// One call of a test sequence, on stack 0 or 1 (a second stack on the same item: the host
// cloned the entry and opened it again).
struct StreamCall {
  enum Kind { kRead, kSeek, kClone };
  Kind kind = kRead;
  int64_t value = 0;  // Read: the count; Seek: the offset
  int32_t origin = 0;
  int stack = 0;
  std::string Describe() const;
};

// Serves the resource, opens the item with OpenStreamForUrl and runs the calls, each checked
// against a model of its stack. Empty when every call agreed, else the first difference.
std::string RunAgainstModel(const RemoteResource& resource, int64_t listedSize,
                            const std::vector<StreamCall>& calls);

}  // namespace lumenhall
