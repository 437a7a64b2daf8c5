// A media server with the quirks of the servers people own, chosen folder by folder: answers
// that read RequestedCount 0 literally, cap their size, ignore StartingIndex, state
// TotalMatches as 0 or too high, leave NumberReturned out; objects whose DIDL-Lite the test
// writes as it likes (damaged text, odd classes, several resources, URLs of any host); content
// with redirections to wherever a test points them.
//
// It is found by its description URL only (no SSDP). It listens on two ports of every address
// of the network namespace it is given (so a second address there is another host of the
// network), one request per connection. Every member is thread-safe; destruction ends every
// wait, closes every socket and joins every thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumenhall {

// How one folder answers Browse.
struct QuirkFolder {
  // The children, each as the DIDL-Lite element the server writes (escaped for the Result as
  // it stands: a bare '&' here is a bare '&' in the DIDL-Lite, a byte here a byte in the
  // answer).
  std::vector<std::string> objects;
  size_t cap = 0;             // the most objects one answer holds; 0: no cap
  bool literalCount = false;  // RequestedCount 0 gives no objects at all
  bool ignoresStart = false;  // every answer starts at the first object
  enum class Total { kTrue, kZero, kLies };
  Total total = Total::kTrue;  // TotalMatches: the number of children, 0, or far more
  bool numberReturned = true;  // NumberReturned is sent
};

// One Browse as the server received it.
struct QuirkBrowse {
  std::string objectId;
  uint32_t startingIndex = 0;
  uint32_t requestedCount = 0;
};

class QuirkMediaServer {
 public:
  // netnsPath: the namespace to listen in (/var/run/netns/NAME); address: the namespace's
  // address that its URLs name.
  QuirkMediaServer(const std::string& netnsPath, const std::string& address,
                   const std::string& friendlyName);
  ~QuirkMediaServer();
  QuirkMediaServer(const QuirkMediaServer&) = delete;
  QuirkMediaServer& operator=(const QuirkMediaServer&) = delete;

  bool Started() const { return listeners_[0] >= 0 && listeners_[1] >= 0; }
  std::string DescriptionUrl() const;
  // http://HOST:PORT/content/NAME on the first port (or the second), HOST the server's
  // address unless another is given.
  std::string ContentUrl(const std::string& name, bool secondPort = false,
                         const std::string& host = "") const;

  void SetFolder(const std::string& objectId, QuirkFolder folder);
  // /content/NAME serves bytes with ranges honoured ...
  void SetContent(const std::string& name, std::string bytes);
  // ... or answers 302 with this Location.
  void SetRedirect(const std::string& name, const std::string& location);

  std::vector<QuirkBrowse> Browses() const;
  void ClearBrowses();

 private:
  struct Request {
    std::string method;
    std::string path;
    std::string range;
    std::string body;
  };

  void Accept();
  void Serve(int fd);
  bool Read(int fd, Request* request);
  std::string Description() const;
  std::string AnswerBrowse(const Request& request);
  std::string AnswerContent(const Request& request);

  std::string address_;
  std::string friendlyName_;
  std::string udn_;
  int listeners_[2] = {-1, -1};
  uint16_t ports_[2] = {0, 0};
  int wake_[2] = {-1, -1};  // readable once the server stops

  mutable std::mutex mutex_;
  std::map<std::string, QuirkFolder> folders_;    // guarded by mutex_
  std::map<std::string, std::string> contents_;   // guarded by mutex_
  std::map<std::string, std::string> redirects_;  // guarded by mutex_
  std::vector<QuirkBrowse> browses_;              // guarded by mutex_
  struct Connection {
    std::thread thread;
    bool finished = false;  // guarded by mutex_: the thread is done and may be joined
  };
  std::list<Connection> connections_;  // guarded by mutex_; the acceptor's
  std::thread acceptor_;
};

}  // namespace lumenhall
