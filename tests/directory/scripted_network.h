// A network of media servers that is a script: the test says which servers
// come and go and how each Browse is answered; arrivals and departures reach
// the sink on a thread of the network's own, as the real network's do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/media_server_network/media_server_network.h"

namespace lumenhall {

// One scripted answer to the next Browse.
struct ScriptedAnswer {
  uint32_t delayMs = 0;       // the server's time to answer; past the deadline it is no answer
  int32_t error = kBrowseOk;  // nonzero: the Browse fails with that error
  std::vector<ContentObject> objects;
  uint32_t totalMatches = 0;    // 0: the number of objects
  bool unknownTotal = false;    // TotalMatches 0, as servers that do not know say
  uint32_t numberReturned = 0;  // 0: the number of objects
};

// What a Browse asked.
struct ScriptedRequest {
  std::string udn;
  std::string objectId;
  uint32_t startingIndex = 0;
  uint32_t requestedCount = 0;
  bool sentAhead = false;  // sent by BrowseAhead
  bool dropped = false;    // sent ahead, then dropped before a Browse waited for it
};

constexpr char kScriptedControlUrl[] = "http://127.0.0.1:1/control";

// Threads: every member may be called from any test thread; the sink runs on
// the network's thread, Browse on the caller's.
class ScriptedNetwork final : public MediaServerNetwork {
 public:
  ~ScriptedNetwork() override { Stop(); }

  // Reports the server to the sink on the network's thread and returns once
  // the sink has run. A server without a ContentDirectory cannot be browsed.
  void Arrive(const std::string& udn, const std::string& friendlyName,
              bool contentDirectory = true);
  void Leave(const std::string& udn);

  // Answers for the next Browse requests, in order. A request with no answer
  // left gets none: it waits until its deadline or the network's stop.
  void Script(ScriptedAnswer answer);
  // Answers for the next Browse requests to that server only, taken before
  // those of Script.
  void ScriptFor(const std::string& udn, ScriptedAnswer answer);
  void ClearScript();
  std::vector<ScriptedRequest> Requests();
  int32_t Starts();
  uint32_t LastAnswerWaitMs();

  bool failStart = false;  // Start reports failure and no server ever arrives

  bool Start(ServerSink sink, uint32_t browseAnswerWaitMs) override;
  void Stop() override;
  bool Running() override;
  BrowsePage Browse(const std::string& udn, const std::string& objectId, uint32_t startingIndex,
                    uint32_t requestedCount,
                    std::chrono::steady_clock::time_point deadline) override;
  // Only recorded: the answer is still the next of the script, taken by the
  // Browse that waits for it.
  void BrowseAhead(const std::string& udn, const std::string& objectId, uint32_t startingIndex,
                   uint32_t requestedCount) override;
  void DropBrowseAhead() override;

  void FollowContent(ContentSink sink) override;
  void WatchServers(const std::set<std::string>& udns) override;
  // Hands the notice to the content sink on the network's thread and returns once it ran.
  void Tell(ContentNotice notice);
  // Every set WatchServers was given, in order.
  std::vector<std::set<std::string>> Watched();

 private:
  void DropAhead();  // mutex_ held

  void RunOnNetwork(std::function<void()> task);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;                     // guarded by mutex_
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  ServerSink sink_;                          // network thread, set before it starts
  ContentSink contentSink_;                  // the same
  std::vector<std::set<std::string>> watched_;  // guarded by mutex_
  std::map<std::string, bool> servers_;      // UDN -> has a ContentDirectory; guarded
  std::deque<ScriptedAnswer> script_;        // guarded by mutex_
  std::map<std::string, std::deque<ScriptedAnswer>> scriptFor_;  // by UDN; guarded
  std::vector<ScriptedRequest> requests_;    // guarded by mutex_
  size_t ahead_ = 0;                         // 1 + the index of the request ahead; guarded
  int32_t starts_ = 0;                       // guarded by mutex_
  uint32_t answerWaitMs_ = 0;                // guarded by mutex_
  std::thread thread_;
};

// Content objects for scripted answers.
ContentObject Item(const std::string& id, const std::string& title,
                   const std::string& upnpClass = "object.item.audioItem.musicTrack");
ContentObject Container(const std::string& id, const std::string& title);

}  // namespace lumenhall
