// A media server whose answers a test scripts, for the failures that minidlna and gerbera do
// not make: on the server side of a test network it answers SSDP searches (and announces
// itself) as a MediaServer, serves its description, answers each Browse from a table of
// folders by object id (their children, or a failure), and serves items' content with
// scripted misbehaviours. One request per connection.
//
// Its sockets are made inside the network namespace it is given and stay there; its threads
// (SSDP, accept, one per connection) run anywhere. Every member is thread-safe. Destruction
// ends every wait, closes every socket and joins every thread.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumenhall {

// One child in a folder's Browse answer.
struct ScriptedObject {
  std::string id;
  std::string title;
  bool container = false;
  std::string url;    // items: the resource URL
  int64_t size = -1;  // items: the size attribute of the resource; -1: none
  std::string duration;  // items: the duration attribute of the resource; empty: none
};

enum class BrowseScript {
  kAnswer,     // the children, all in the first page
  kHttpError,  // HTTP 500 with a plain text page
  kSoapFault,  // HTTP 500 with a SOAP fault, UPnP error 701 (no such object)
  kHangUp,     // the connection closes without an answer
};

struct ScriptedFolder {
  BrowseScript script = BrowseScript::kAnswer;
  std::vector<ScriptedObject> children;
  int delayMs = 0;  // the answer comes this long after the request (a server that indexes)
  // 0: every child in the first answer; else at most this many per answer from StartingIndex
  // (a server that caps its answers), each answer delayMs after its request.
  size_t pageSize = 0;
};

enum class ContentScript {
  kWhole,        // ranges honoured: 206 from the asked byte, 200 without Range, 416 past the end
  kUnavailable,  // 503 with a short page
  kCloseEarly,   // the head of kWhole, half of the body, then the connection closes
  kFromStart,    // 206 from byte 0 whatever the Range asks (and Content-Range says so)
  kTwice,        // as kWhole, but of the content twice over: more than the listing's size
  // As kWhole, but the first request for it stops after half the body and stays silent for
  // kStallMs, longer than a client waits for a silent transfer, then closes; every later
  // request is answered whole.
  kStallOnce,
  kDrip,  // the head of kWhole, then one byte of the body every kDripMs until the server stops
};

constexpr int kStallMs = 7000;
constexpr int kDripMs = 3000;

class ScriptedMediaServer {
 public:
  // netnsPath: the namespace to make the sockets in (/var/run/netns/NAME); address: the
  // namespace's IPv4 address, where it listens and announces itself.
  // answersSsdp false: no SSDP at all, as where multicast does not reach the server; it is
  // found only by its description URL.
  ScriptedMediaServer(const std::string& netnsPath, const std::string& address,
                      const std::string& friendlyName, bool answersSsdp = true);
  ~ScriptedMediaServer();
  ScriptedMediaServer(const ScriptedMediaServer&) = delete;
  ScriptedMediaServer& operator=(const ScriptedMediaServer&) = delete;

  bool Started() const { return listener_ >= 0 && (ssdp_ >= 0 || !answersSsdp_); }
  std::string DescriptionUrl() const;
  const std::string& Udn() const { return udn_; }  // with its "uuid:" prefix

  // The folder with that object id ("0" is the root); unscripted ids answer a SOAP fault.
  void SetFolder(const std::string& objectId, ScriptedFolder folder);
  // Content served under /content/NAME; ContentUrl gives its URL.
  void SetContent(const std::string& name, ContentScript script, std::string bytes);
  std::string ContentUrl(const std::string& name) const;
  // A URL on the server's address where nothing listens (connection refused).
  std::string RefusedUrl() const;

 private:
  struct Content {
    ContentScript script = ContentScript::kWhole;
    std::string bytes;
    bool stalled = false;  // kStallOnce: the first request was answered
  };
  struct Request;

  void AnnounceAndAnswerSearches();
  void AcceptConnections();
  void Serve(int fd);
  std::string Description() const;
  void AnswerBrowse(int fd, const Request& request);
  void AnswerContent(int fd, const Request& request);
  bool SleepUnlessStopping(int milliseconds);

  std::string address_;
  std::string friendlyName_;
  std::string udn_;
  bool answersSsdp_ = true;
  int listener_ = -1;
  int ssdp_ = -1;
  int wakeRead_ = -1;  // readable once the server stops
  int wakeWrite_ = -1;
  uint16_t port_ = 0;

  struct Connection {
    std::thread thread;
    bool finished = false;  // guarded by mutex_: the thread is done and may be joined
  };

  mutable std::mutex mutex_;
  std::map<std::string, ScriptedFolder> folders_;  // guarded by mutex_
  std::map<std::string, Content> contents_;        // guarded by mutex_
  std::list<Connection> connections_;              // guarded by mutex_; the acceptor's
  std::thread announcer_;
  std::thread acceptor_;
};

}  // namespace lumenhall
