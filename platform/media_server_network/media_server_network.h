// The media servers of the network as the directory sees them: servers that arrive and leave,
// and a Browse that waits for its one answer until a deadline. The directory speaks only this;
// the adapter (upnp_media_server_network.h) owns the control point stack's loop, the thread that
// runs it, the device references and the wait that turns the stack's asynchronous answers into
// one synchronous call.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The answers' objects are the plain records of the stack's Browse (BrowseResult, ContentObject);
// nothing else of the stack reaches the directory.
#include "upnp/content_directory/content_directory.h"

namespace lumenhall {

// A media server as its description names it; texts are UTF-8.
struct MediaServerInfo {
  std::string udn;  // without the "uuid:" prefix
  std::string friendlyName;
  std::string location;           // where its description was read
  bool contentDirectory = false;  // it offers a ContentDirectory service to browse
};

// Told of every arrival (arrived true) and departure, in the order they happened, on the
// network's own thread. It must not block for long and must not take BrowseLock or
// NetworkRootLock.
using ServerSink = std::function<void(const MediaServerInfo& server, bool arrived)>;

// A change of a server's content as the server tells it (its events, or its update id read
// again): the containers whose children changed, or anything of the server. Texts are UTF-8.
struct ContentNotice {
  std::string udn;
  bool everything = false;              // anything of the server may have changed
  std::vector<std::string> containers;  // otherwise: the object ids of the changed containers
};

// Told of every content change on the network's own thread, under the rules of ServerSink.
using ContentSink = std::function<void(const ContentNotice& notice)>;

// The one answer of a Browse: the server's answer, or why there is none.
struct BrowsePage {
  std::unique_ptr<BrowseResult> result;  // null when the Browse failed
  // Why it failed: "server gone", "HTTP failure", "SOAP fault 701", "unreadable answer",
  // "no answer in time", ...; empty on success.
  std::string failure;
  bool timedOut = false;  // no answer came before the deadline
  std::string address;    // the control URL the request went to; empty when none went out
};

// Threads: Start and Stop on one host thread at a time (the directory's NetworkRootLock);
// Browse, BrowseAhead and DropBrowseAhead on host threads, one at a time (BrowseLock); the sink
// on the network's thread.
class MediaServerNetwork {
 public:
  virtual ~MediaServerNetwork() = default;

  // Starts looking for media servers and returns once the network is ready. False when it
  // could not start: then no server arrives and every Browse fails. A Browse answer is waited
  // for at most browseAnswerWaitMs, also by the transfer underneath.
  virtual bool Start(ServerSink sink, uint32_t browseAnswerWaitMs) = 0;
  // Ends the network: a Browse still waiting is answered ("stopped"), the thread is joined,
  // every server reference is dropped, and the sink is never called again. May be started
  // again afterwards. Does nothing when not started.
  virtual void Stop() = 0;
  // Whether the network's thread runs (started and not stopped).
  virtual bool Running() = 0;

  // Sends one Browse of the direct children of objectId (UTF-8) on the server with that UDN,
  // from startingIndex, asking for requestedCount objects (0: all the rest at once), Filter
  // "*", no sorting, and waits until deadline for its answer. Answers exactly once, whatever
  // happens.
  virtual BrowsePage Browse(const std::string& udn, const std::string& objectId,
                            uint32_t startingIndex, uint32_t requestedCount,
                            std::chrono::steady_clock::time_point deadline) = 0;

  // Sends the Browse that the next Browse with the same udn, objectId, startingIndex and
  // requestedCount will wait for, so that its answer is on the way while the caller works on the
  // previous one. One is ahead at a time: a Browse with other arguments, DropBrowseAhead, or Stop
  // drops it (its answer is freed when it comes). Nothing is sent when the server cannot be
  // browsed; the Browse then fails as it would have. By default nothing is sent ahead.
  virtual void BrowseAhead(const std::string& udn, const std::string& objectId,
                           uint32_t startingIndex, uint32_t requestedCount) {
    (void)udn;
    (void)objectId;
    (void)startingIndex;
    (void)requestedCount;
  }
  virtual void DropBrowseAhead() {}

  // Where the content changes of the servers go, from the next Start on; call before Start.
  // Without it (and by default) the network follows no server's content.
  virtual void FollowContent(ContentSink sink) { (void)sink; }
  // The servers that have a folder someone observes, each time that set changes (host
  // threads, one at a time). A server that sends no events is asked for its changes only
  // while it is among them. By default nothing is asked.
  virtual void WatchServers(const std::set<std::string>& udns) { (void)udns; }
};

// The process's one network over the stack; lives until the process ends, stopped by the last
// network root's end (never by an unload or the process's exit).
MediaServerNetwork& ProcessMediaServerNetwork();

}  // namespace lumenhall
