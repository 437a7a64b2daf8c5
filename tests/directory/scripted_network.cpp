/*
 * Plays a set of media servers from a script. A worker thread runs the arrivals, departures and
 * content notices queued by the test, while Browse answers on its caller's thread from queues of
 * prepared answers. One mutex guards the queues and flags, and one condition variable signals a
 * queued task, a finished task and the stop. Start has to come before arrivals, departures and
 * notices, which are dropped while the network is not running.
 */
#include "tests/directory/scripted_network.h"

#include "upnp/content_directory/media_class.h"

namespace lumenhall {

// Failed calls count in Starts too. A call while running returns false and leaves the present sink
// and thread as they are.
bool ScriptedNetwork::Start(ServerSink sink, uint32_t browseAnswerWaitMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++starts_;
  answerWaitMs_ = browseAnswerWaitMs;
  if (failStart || running_) return false;
  sink_ = std::move(sink);
  running_ = true;
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !running_ || !tasks_.empty(); });
      // No tasks after the wait means the network was stopped. Tasks still queued at the stop run
      // first, so a caller waiting in RunOnNetwork is not left hanging.
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      // Tasks lock mutex_ themselves, and it is not recursive, so running one with the lock held
      // would deadlock.
      lock.unlock();
      task();
      lock.lock();
    }
  });
  return true;
}

void ScriptedNetwork::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    servers_.clear();
    DropAhead();
    changed_.notify_all();
  }
  // Joined outside the lock, which the worker needs in order to finish, and never to be called
  // from a sink, which runs on that worker. The sinks are cleared only afterwards, when no task
  // can be using them.
  if (thread_.joinable()) thread_.join();
  sink_ = nullptr;
  contentSink_ = nullptr;
}

bool ScriptedNetwork::Running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void ScriptedNetwork::RunOnNetwork(std::function<void()> task) {
  bool done = false;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!running_) return;
  // Capturing locals by reference works because this function does not return before done is set.
  // A task must not call RunOnNetwork, since the worker would wait for itself.
  tasks_.push_back([&] {
    task();
    std::lock_guard<std::mutex> finished(mutex_);
    done = true;
    changed_.notify_all();
  });
  changed_.notify_all();
  changed_.wait(lock, [&] { return done; });
}

void ScriptedNetwork::Arrive(const std::string& udn, const std::string& name,
                             bool contentDirectory) {
  MediaServerInfo info{udn, name, "http://127.0.0.1:1/description.xml", contentDirectory};
  RunOnNetwork([this, info] {
    {
      // The server is entered before the sink runs, so it can be browsed from then on; the lock
      // ends first so that the sink may call back into the network.
      std::lock_guard<std::mutex> lock(mutex_);
      servers_[info.udn] = info.contentDirectory;
    }
    sink_(info, true);
  });
}

void ScriptedNetwork::FollowContent(ContentSink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ignored while running, so the sink must be given before Start, and given again after a Stop,
  // which clears it.
  if (!running_) contentSink_ = std::move(sink);
}

void ScriptedNetwork::WatchServers(const std::set<std::string>& udns) {
  std::lock_guard<std::mutex> lock(mutex_);
  watched_.push_back(udns);
}

std::vector<std::set<std::string>> ScriptedNetwork::Watched() {
  std::lock_guard<std::mutex> lock(mutex_);
  return watched_;
}

void ScriptedNetwork::Tell(ContentNotice notice) {
  RunOnNetwork([this, notice] {
    if (contentSink_) contentSink_(notice);
  });
}

void ScriptedNetwork::Leave(const std::string& udn) {
  MediaServerInfo info{udn, "", "http://127.0.0.1:1/description.xml", true};
  RunOnNetwork([this, info] {
    // The reverse order of Arrive: the server can still be browsed while the sink hears of its
    // departure.
    sink_(info, false);
    std::lock_guard<std::mutex> lock(mutex_);
    servers_.erase(info.udn);
  });
}

void ScriptedNetwork::Script(ScriptedAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.push_back(std::move(answer));
}

void ScriptedNetwork::ScriptFor(const std::string& udn, ScriptedAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  scriptFor_[udn].push_back(std::move(answer));
}

void ScriptedNetwork::ClearScript() {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.clear();
  scriptFor_.clear();
}

void ScriptedNetwork::BrowseAhead(const std::string& udn, const std::string& objectId,
                                  uint32_t startingIndex, uint32_t requestedCount) {
  std::lock_guard<std::mutex> lock(mutex_);
  DropAhead();
  auto server = servers_.find(udn);
  if (server == servers_.end() || !server->second) return;
  requests_.push_back({udn, objectId, startingIndex, requestedCount, true});
  // The size after the push is the index plus one: a third request gives 3 and is read back as
  // requests_[2], leaving 0 to mean none.
  ahead_ = requests_.size();
}

void ScriptedNetwork::DropBrowseAhead() {
  std::lock_guard<std::mutex> lock(mutex_);
  DropAhead();
}

void ScriptedNetwork::DropAhead() {
  if (ahead_ != 0) requests_[ahead_ - 1].dropped = true;
  ahead_ = 0;
}

std::vector<ScriptedRequest> ScriptedNetwork::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int32_t ScriptedNetwork::Starts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return starts_;
}

uint32_t ScriptedNetwork::LastAnswerWaitMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return answerWaitMs_;
}

BrowsePage ScriptedNetwork::Browse(const std::string& udn, const std::string& objectId,
                                   uint32_t startingIndex, uint32_t requestedCount,
                                   std::chrono::steady_clock::time_point deadline) {
  BrowsePage page;
  std::unique_lock<std::mutex> lock(mutex_);
  auto server = servers_.find(udn);
  if (server == servers_.end()) {
    page.failure = "server gone";
    return page;
  }
  if (!server->second) {
    page.failure = "server has no ContentDirectory service";
    return page;
  }
  page.address = kScriptedControlUrl;
  const ScriptedRequest* ahead = ahead_ != 0 ? &requests_[ahead_ - 1] : nullptr;
  // A request sent ahead is used only if all four values match, and then no second entry is
  // recorded. Otherwise it is marked dropped and a new one is added; ahead must not be read after
  // that push, which may move the elements.
  if (ahead == nullptr || ahead->udn != udn || ahead->objectId != objectId ||
      ahead->startingIndex != startingIndex || ahead->requestedCount != requestedCount) {
    DropAhead();
    requests_.push_back({udn, objectId, startingIndex, requestedCount});
  }
  ahead_ = 0;
  auto noAnswer = [&] {
    changed_.wait_until(lock, deadline, [this] { return !running_; });
    page.timedOut = running_;
    page.failure = running_ ? "no answer in time" : "stopped";
    return std::move(page);
  };
  std::deque<ScriptedAnswer>& script =
      scriptFor_.count(udn) != 0 && !scriptFor_[udn].empty() ? scriptFor_[udn] : script_;
  if (script.empty()) return noAnswer();
  ScriptedAnswer answer = std::move(script.front());
  script.pop_front();
  auto answered = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer.delayMs);
  // The answer is already off the queue here. With a delay of 500 ms and a deadline 200 ms away,
  // it is lost and the caller times out after 200 ms.
  if (answered > deadline) return noAnswer();
  changed_.wait_until(lock, answered, [this] { return !running_; });
  if (!running_) {
    page.failure = "stopped";
    return page;
  }
  if (answer.error != kBrowseOk) {
    page.failure = BrowseFailureText(answer.error);
    return page;
  }
  page.result = std::make_unique<BrowseResult>();
  page.result->origin = "http://127.0.0.1:1/description.xml";  // as the stack sets it
  page.result->objects = std::move(answer.objects);
  const auto count = static_cast<uint32_t>(page.result->objects.size());
  page.result->NumberReturned = answer.numberReturned != 0 ? answer.numberReturned : count;
  page.result->parsedCount = count;
  // Two objects with the other fields at 0 give a total of 2; totalMatches 10 gives 10;
  // unknownTotal gives 0 whatever totalMatches says.
  page.result->TotalMatches = answer.unknownTotal        ? 0
                              : answer.totalMatches != 0 ? answer.totalMatches
                                                         : count;
  return page;
}

ContentObject Item(const std::string& id, const std::string& title, const std::string& upnpClass) {
  ContentObject object;
  object.id = id;
  object.title = title;
  object.mediaClass = MediaClassCode(upnpClass);
  ContentResource resource;
  resource.URI = "http://192.0.2.1:1/" + id;  // another host: any origin allows it
  resource.protocolInfo = "http-get:*:audio/mpeg:*";
  resource.size = 1000;
  object.resources.push_back(resource);
  return object;
}

ContentObject Container(const std::string& id, const std::string& title) {
  ContentObject object;
  object.id = id;
  object.title = title;
  object.mediaClass = MediaClassCode("object.container.storageFolder");
  object.isContainer = true;
  return object;
}

}  // namespace lumenhall
