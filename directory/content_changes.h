// The hand-off of the servers' content changes from the network's thread to the host's
// Refresh, and what a change does there: the folders that stand for a changed container, and
// that someone observes, raise ChildrenChanged. Nothing is browsed here: the next enumeration
// of such a folder populates it afresh, as every enumeration that starts does.
#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/critical_section.h"
#include "platform/media_server_network/media_server_network.h"

namespace lumenhall {

class MediaFolderEntry;

// Containers of one server that may wait for a Refresh; more make "everything" of it.
constexpr size_t kMaxQueuedContainers = 1024;

// What changed on one server since the last Refresh.
struct PendingContent {
  bool everything = false;
  std::set<std::u16string> containers;  // object ids, while not everything
};

// Coalesces the notices per server until the next Refresh takes them. Threads: Push on the
// network's thread, Take and Clear on host threads; lock_ is held for one of them at a time
// and never with another lock.
class ContentChangeQueue {
 public:
  void Push(const ContentNotice& notice);
  // Everything pushed since the last Take, by server UDN (UTF-16).
  std::map<std::u16string, PendingContent> Take();
  void Clear();

 private:
  CriticalSection lock_;
  std::map<std::u16string, PendingContent> pending_;  // guarded by lock_
};

// The observed folders of one server's tree (from its top folder down) that a change
// concerns: with everything, each one; otherwise those whose container is named. Deeper
// folders come before the folders above them, so an observer may enumerate (and so rebuild)
// the folder it hears about: every folder below it has been told already.
std::vector<MediaFolderEntry*> FoldersToTell(MediaFolderEntry* top, const PendingContent& change);

// Whether a folder of that tree has an observer.
bool HasObservedFolder(MediaFolderEntry* top);

}  // namespace lumenhall
