// A loopback HTTP server on 127.0.0.1 whose answers a test scripts per path (descriptions, SOAP
// answers and their misbehaviours), recording every request with its body. One request per
// connection; the server half-closes after answering and counts a connection as finished once
// the client has closed it, so a test can wait until the client is done with a transfer.
//
// Threads: its host's (loopback_host.h); every member is thread-safe. Destruction releases
// stalled answers, closes everything and joins every thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/control_point/loopback_host.h"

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

// An answer of the given status and body, sent as `mode` says.
ScriptedAnswer Answer(int status, std::string body,
                      ScriptedAnswer::Mode mode = ScriptedAnswer::Mode::kNormal);

// A media server's answer to an M-SEARCH, and its ssdp:byebye, as a scripted peer sends them.
std::string SearchAnswer(const std::string& udn, const std::string& location, int maxAge = 1800);
std::string ByeBye(const std::string& udn);

// A root device with a MediaServer inside, as servers describe themselves: a ConnectionManager
// and a ContentDirectory:2 service whose control URL is `controlUrl`.
std::string MediaServerDescription(const std::string& udn, const std::string& name,
                                   const std::string& controlUrl = "/cds/control");

// Method, path, headers as received (without CR LF), body, and Header(name): the first of that
// name, any case; "" if none.
using ScriptedRequest = HostRequest;

class ScriptedServer {
 public:
  ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t Port() const { return host_.Port(); }
  std::string Url(const std::string& path) const { return host_.Url(path); }
  // Unscripted paths answer 404.
  void Script(const std::string& path, ScriptedAnswer answer);

  std::vector<ScriptedRequest> Requests() const { return host_.Requests(); }
  // Waits (at most a generous guard time) until `count` connections were finished by the client.
  bool WaitForFinished(size_t count) const;
  // Waits until `count` requests were received.
  bool WaitForRequests(size_t count) const;

 private:
  HostAnswer Answer(const ScriptedRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, ScriptedAnswer> answers_;  // guarded by mutex_
  LoopbackHost host_;                              // last: its thread ends before answers_
};

}  // namespace lumenhall
