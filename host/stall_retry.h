// When a read of an item's content that failed is tried again: the one rule for every reader
// of content (cat, get and the mount). A server that stalled often answers a new request at
// once, so the read is tried again from the offset where it failed, on a new stream of the
// item, a few times in a row at most; every byte that arrives starts the count again. The
// module's own time limits bound each try, so the tries together are bounded too; a reader
// that must answer sooner (the mount, within its deadline) stops trying when its time is up.
#pragma once

namespace lumenhall {
namespace host {

class StallRetry {
 public:
  // How often a read is tried again, in a row, before its failure is the reader's.
  static constexpr int kTries = 2;

  // Whether a read that failed may be tried again; counts the try.
  bool MayTryAgain() { return ++failures_ <= kTries; }
  // Bytes arrived: the next failure may be tried again kTries times.
  void Arrived() { failures_ = 0; }

 private:
  int failures_ = 0;
};

}  // namespace host
}  // namespace lumenhall
