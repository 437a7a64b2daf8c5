// A loopback HTTP server whose answers a test scripts per path (descriptions, SOAP answers and
// their misbehaviours), recording every request with its body. One request per connection; the
// server half-closes after answering and counts a connection as finished once the client has
// closed it, so a test can wait until the client is done with a transfer.
//
// Threads: an accept thread and one thread per connection; every member is thread-safe.
// Destruction releases stalled answers, closes everything and joins every thread.
#ifndef LUMENHALL_TESTS_CONTROL_POINT_SCRIPTED_SERVER_H_
#define LUMENHALL_TESTS_CONTROL_POINT_SCRIPTED_SERVER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumenhall {

struct ScriptedAnswer {
  enum class Mode {
    kNormal,    // head with Content-Length, then the body
    kNoLength,  // head without Content-Length; the body ends with the connection
    kStall,     // reads the request and never answers
  };
  int status = 200;
  std::string body;
  size_t padding = 0;  // bytes of white space sent after the body (not held in memory)
  Mode mode = Mode::kNormal;
  std::vector<std::string> headers;  // extra "Name: value" lines
};

struct ScriptedRequest {
  std::string method;
  std::string path;
  std::vector<std::string> headers;  // as received, without CR LF
  std::string body;
  std::string Header(const std::string& name) const;  // first of that name, any case; "" if none
};

class ScriptedServer {
 public:
  ScriptedServer();
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;
  // Unscripted paths answer 404.
  void Script(const std::string& path, ScriptedAnswer answer);

  std::vector<ScriptedRequest> Requests() const;
  // Waits (at most a generous guard time) until `count` connections were finished by the client.
  bool WaitForFinished(size_t count) const;
  // Waits until `count` requests were received.
  bool WaitForRequests(size_t count) const;

 private:
  void Accept();
  void Serve(int fd);
  bool SendAll(int fd, const char* data, size_t size);
  void AwaitClientClose(int fd);

  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, ScriptedAnswer> answers_;  // guarded by mutex_
  std::vector<ScriptedRequest> requests_;          // guarded by mutex_
  size_t finished_ = 0;                            // guarded by mutex_
  std::vector<std::thread> connections_;           // guarded by mutex_
  std::thread acceptor_;
};

}  // namespace lumenhall

#endif  // LUMENHALL_TESTS_CONTROL_POINT_SCRIPTED_SERVER_H_
