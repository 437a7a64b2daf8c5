// What a network content stream knows before it asks the server, and the bounds that tests
// shorten.
#pragma once

#include <cstdint>

namespace lumenhall {

// Whether the resource's server lets it be read from a byte position (its DLNA flags say so
// for each resource).
enum class ByteSeeks { kAllowed, kRefused };

struct ContentSettings {
  // Content whose size neither the server nor the listing tells is read up to this many bytes
  // (64 GiB, hours of video); a body that goes on past it fails. Without a bound, an endless
  // answer would be written until the disk is full.
  static constexpr int64_t kMaxUnsizedBytes = int64_t{64} * 1024 * 1024 * 1024;
  static constexpr uint32_t kTransferStepMs = 5000;

  // The item's size as its listing gave it; 0 or less when it gave none. The content must have
  // that size: a server that tells another, or a body that ends before it or runs past it, is
  // a failure.
  int64_t listedSize = -1;
  // The longest silence within a body read, and the wait for a response head.
  uint32_t stepMs = kTransferStepMs;
  int64_t unsizedLimit = kMaxUnsizedBytes;
  // With kRefused the network stack is read from the start only: a Seek that would move the
  // bottom of the stack fails at once with NotSupported instead of sending a request the
  // server refuses, and the layers above treat the stream as one of unknown size.
  ByteSeeks seeks = ByteSeeks::kAllowed;

  static ContentSettings Listed(int64_t size) {
    ContentSettings settings;
    settings.listedSize = size;
    return settings;
  }
};

}  // namespace lumenhall
