/*
 * Plays a small UPnP media server whose folders and contents misbehave as a test scripts them. The
 * constructor makes the sockets inside a given network namespace, then starts one thread that
 * accepts connections and, if wanted, one that announces the server and answers SSDP searches.
 * Each accepted connection gets a thread that reads a single request, sends the description, a
 * Browse answer or content, and closes. Tests may change folders and contents while the server
 * runs: a mutex guards both maps and the connection list, and answers are built from copies. A
 * pipe that becomes readable at destruction ends the waits of all these threads.
 */
#include "tests/end_to_end/scripted_media_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace lumenhall {

namespace {

constexpr uint16_t kSsdpPort = 1900;
constexpr char kSsdpGroup[] = "239.255.255.250";
constexpr char kMediaServerType[] = "urn:schemas-upnp-org:device:MediaServer:1";
constexpr int kAnnounceIntervalMs = 1000;
constexpr int kReadTimeoutMs = 5000;      // a client that sends nothing for this long is gone
// Bounds head and body together; a request still incomplete beyond this is dropped without an
// answer.
constexpr size_t kMaxRequestBytes = 64 * 1024;
constexpr char kRefusedPort[] = "9";      // the discard port: nothing listens there

// Goes character by character over the input and appends to a new string, so the '&' of an entity
// it has just written is not escaped again.
std::string EscapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The text between <name> and </name> in body; empty when absent.
std::string ElementText(const std::string& body, const std::string& name) {
  size_t start = body.find("<" + name + ">");
  if (start == std::string::npos) return "";
  // The 2 counts '<' and '>': for ObjectID the text starts 10 characters after the match. The tag
  // must stand without attributes or a prefix to be found.
  start += name.size() + 2;
  size_t end = body.find("</" + name + ">", start);
  return end == std::string::npos ? "" : body.substr(start, end - start);
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a client that has gone
// away into a false return; without it SIGPIPE would by default end the whole test process.
bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Adds the blank line that ends the head, so nothing but the body may follow. "Connection: close"
// matches Serve, which handles one request per connection.
std::string Head(int status, const char* reason, const std::vector<std::string>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const std::string& header : headers) head += header + "\r\n";
  return head + "Connection: close\r\n\r\n";
}

// For answers whose length is true; AnswerContent builds its heads itself, because some scripts
// send fewer bytes than they promise.
std::string Answer(int status, const char* reason, const std::string& type,
                   const std::string& body) {
  return Head(status, reason,
              {"Content-Type: " + type, "Content-Length: " + std::to_string(body.size())}) +
         body;
}

// Runs make in the network namespace at netnsPath, then returns the thread to its own.
template <typename Make>
bool InNamespace(const std::string& netnsPath, Make make) {
  // setns moves the calling thread alone, so the way back is that thread's own entry, opened
  // before the move.
  int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  int target = open(netnsPath.c_str(), O_RDONLY | O_CLOEXEC);
  bool entered = home >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
  if (entered) {
    make();
    setns(home, CLONE_NEWNET);
  }
  if (home >= 0) close(home);
  if (target >= 0) close(target);
  return entered;
}

}  // namespace

struct ScriptedMediaServer::Request {
  // Filled by Serve before it hands the request on.
  std::string method;
  std::string path;
  // Empty without such a header, which AnswerContent takes as a wish for the whole content.
  std::string range;  // the Range header's value
  std::string body;
};

ScriptedMediaServer::ScriptedMediaServer(const std::string& netnsPath, const std::string& address,
                                         const std::string& friendlyName, bool answersSsdp)
    : address_(address), friendlyName_(friendlyName), answersSsdp_(answersSsdp) {
  // One UDN per server of the process.
  static std::atomic<int> made{0};
  // The sum keeps the last group at the twelve digits a UUID needs: process 1234's third server
  // gets 100000012342.
  udn_ = "uuid:5c1a7e00-0000-4000-8000-" +
         std::to_string(100000000000 + getpid() * 10 + made.fetch_add(1) % 10);
  // Without the pipe the threads could not be told to stop, so none is started.
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) return;
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  InNamespace(netnsPath, [&] {
    // The port stays 0, so the kernel picks a free one, and getsockname then reads it back for the
    // URLs.
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = sizeof local;
    if (listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        listen(listener, 64) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
      listener_ = listener;
      port_ = ntohs(local.sin_port);
    } else if (listener >= 0) {
      close(listener);
    }
    // Leaves only the lambda; InNamespace still brings the thread back to its own namespace.
    if (!answersSsdp_) return;
    int ssdp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    // Bound to every address, since a socket bound to the server's own address would not receive
    // datagrams sent to the multicast group. SO_REUSEADDR lets other sockets that set it share the
    // SSDP port.
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_port = htons(kSsdpPort);
    ip_mreq group = {};
    inet_pton(AF_INET, kSsdpGroup, &group.imr_multiaddr);
    // Both joining the group and sending to it are tied to the interface that has the server's
    // address, so neither depends on the namespace's routes.
    inet_pton(AF_INET, address.c_str(), &group.imr_interface);
    if (ssdp >= 0 && setsockopt(ssdp, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
        bind(ssdp, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        setsockopt(ssdp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) == 0 &&
        setsockopt(ssdp, IPPROTO_IP, IP_MULTICAST_IF, &group.imr_interface,
                   sizeof group.imr_interface) == 0) {
      ssdp_ = ssdp;
    } else if (ssdp >= 0) {
      close(ssdp);
    }
  });
  if (!Started()) return;
  // Threads start last: they read the sockets, the port and the UDN without the mutex, so these
  // must be final by now.
  if (answersSsdp_) announcer_ = std::thread([this] { AnnounceAndAnswerSearches(); });
  acceptor_ = std::thread([this] { AcceptConnections(); });
}

// The order matters: wake the threads, join them, then close the descriptors they poll.
ScriptedMediaServer::~ScriptedMediaServer() {
  if (wakeWrite_ >= 0) {
    // One byte is enough for all threads: nobody reads it, so the pipe stays readable for each
    // poll that looks at it.
    char stop = 1;
    (void)!write(wakeWrite_, &stop, 1);
  }
  if (announcer_.joinable()) announcer_.join();
  // Only the acceptor adds to or removes from connections_, so after this join the list can be
  // walked without the mutex. Holding the mutex here would block the connection threads, which
  // need it to mark themselves finished.
  if (acceptor_.joinable()) acceptor_.join();
  for (Connection& connection : connections_) connection.thread.join();
  for (int fd : {listener_, ssdp_, wakeRead_, wakeWrite_}) {
    if (fd >= 0) close(fd);
  }
}

void ScriptedMediaServer::SetFolder(const std::string& objectId, ScriptedFolder folder) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Replaces the folder as a whole. An answer already under way goes on with its copy of the old
  // one.
  folders_[objectId] = std::move(folder);
}

void ScriptedMediaServer::SetContent(const std::string& name, ContentScript script,
                                     std::string bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Replaces the whole record, including its mark of having stalled.
  contents_[name] = Content{script, std::move(bytes)};
}

std::string ScriptedMediaServer::ContentUrl(const std::string& name) const {
  return "http://" + address_ + ":" + std::to_string(port_) + "/content/" + name;
}

std::string ScriptedMediaServer::DescriptionUrl() const {
  return "http://" + address_ + ":" + std::to_string(port_) + "/description.xml";
}

std::string ScriptedMediaServer::RefusedUrl() const {
  return "http://" + address_ + ":" + kRefusedPort + "/content/refused";
}

// Returns true only when the full time has passed. A wake-up, or a poll that fails, gives false,
// and the caller gives up its answer.
bool ScriptedMediaServer::SleepUnlessStopping(int milliseconds) {
  pollfd wake = {wakeRead_, POLLIN, 0};
  return poll(&wake, 1, milliseconds) == 0;
}

void ScriptedMediaServer::AnnounceAndAnswerSearches() {
  // The address, port and UDN no longer change, so the messages are built once.
  std::string location = DescriptionUrl();
  std::string usn = udn_ + "::" + kMediaServerType;
  std::string common = "CACHE-CONTROL: max-age=1800\r\nLOCATION: " + location +
                       "\r\nSERVER: Linux/6 UPnP/1.0 scripted/1\r\n";
  std::string alive = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n" + common +
                      "NT: " + kMediaServerType + "\r\nNTS: ssdp:alive\r\nUSN: " + usn + "\r\n\r\n";
  std::string answer = "HTTP/1.1 200 OK\r\n" + common + "EXT:\r\nST: " + kMediaServerType +
                       "\r\nUSN: " + usn + "\r\n\r\n";
  sockaddr_in group = {};
  group.sin_family = AF_INET;
  group.sin_port = htons(kSsdpPort);
  inet_pton(AF_INET, kSsdpGroup, &group.sin_addr);
  while (true) {
    sendto(ssdp_, alive.data(), alive.size(), 0, reinterpret_cast<sockaddr*>(&group),
           sizeof group);
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {ssdp_, POLLIN, 0}};
    // The wake pipe is looked at before the socket, so a stop wins over a waiting search.
    if (poll(fds, 2, kAnnounceIntervalMs) < 0 || fds[0].revents != 0) return;
    if (fds[1].revents == 0) continue;
    char datagram[2048];
    sockaddr_in sender = {};
    socklen_t length = sizeof sender;
    ssize_t got = recvfrom(ssdp_, datagram, sizeof datagram, 0,
                           reinterpret_cast<sockaddr*>(&sender), &length);
    if (got <= 0) continue;
    std::string text(datagram, static_cast<size_t>(got));
    // The socket is in the multicast group and so also gets others' NOTIFY messages; only searches
    // that name a media server or ask for everything are answered, directly to the sender.
    bool search = text.rfind("M-SEARCH", 0) == 0;
    bool forUs = text.find("MediaServer") != std::string::npos ||
                 text.find("ssdp:all") != std::string::npos;
    if (search && forUs) {
      sendto(ssdp_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&sender),
             length);
    }
  }
}

void ScriptedMediaServer::AcceptConnections() {
  while (true) {
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {listener_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || fds[0].revents != 0) return;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Join the connections that ended, so that a client making many keeps few threads.
    std::list<Connection> ended;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (auto it = connections_.begin(); it != connections_.end();) {
        // Taken before the splice, which moves the node into the other list, where its successor
        // is a different one.
        auto next = std::next(it);
        if (it->finished) ended.splice(ended.end(), connections_, it);
        it = next;
      }
      // A list keeps its elements in place as others come and go, so the thread's reference to its
      // entry stays valid. The mutex is held until the thread object is stored, and the new thread
      // needs it to set finished.
      Connection& connection = connections_.emplace_back();
      connection.thread = std::thread([this, fd, &connection] {
        Serve(fd);
        close(fd);
        std::lock_guard<std::mutex> done(mutex_);
        connection.finished = true;
      });
    }
    // Done outside the mutex. These threads have already set finished and have only to return, so
    // the acceptor hardly waits.
    for (Connection& each : ended) each.thread.join();
  }
}

// Reads one request and picks its answer. Returning early sends nothing; the connection's thread
// closes the socket either way.
void ScriptedMediaServer::Serve(int fd) {
  // The head, then as much body as Content-Length says (both bounded).
  std::string received;
  size_t headEnd = std::string::npos;
  size_t bodyLength = 0;
  while (true) {
    if (headEnd == std::string::npos) {
      headEnd = received.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        std::string head = received.substr(0, headEnd);
        for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
          size_t at = head.find(name);
          // 17 is the length of the searched name with its leading line end and colon; strtoul
          // skips the blank after it. Without the header the body length stays 0, and the request
          // is complete at the end of its head.
          if (at != std::string::npos) bodyLength = std::strtoul(head.c_str() + at + 17, nullptr, 10);
        }
      }
    }
    if (headEnd != std::string::npos && received.size() >= headEnd + 4 + bodyLength) break;
    if (received.size() > kMaxRequestBytes) return;
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {fd, POLLIN, 0}};
    // The time limit starts anew with each piece received, so a slow client is kept as long as it
    // goes on sending.
    if (poll(fds, 2, kReadTimeoutMs) <= 0 || fds[0].revents != 0) return;
    char buffer[4096];
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    received.append(buffer, static_cast<size_t>(got));
  }
  Request request;
  std::string head = received.substr(0, headEnd);
  size_t space = head.find(' ');
  size_t second = head.find(' ', space + 1);
  if (space == std::string::npos || second == std::string::npos) return;
  request.method = head.substr(0, space);
  request.path = head.substr(space + 1, second - space - 1);
  for (const char* name : {"\r\nRange:", "\r\nrange:"}) {
    size_t at = head.find(name);
    if (at != std::string::npos) {
      // The search starts 2 further on to pass the line end that the match itself begins with. The
      // head was cut before its final blank line, so a Range header that comes last has no line
      // end and runs to the end of the string.
      size_t end = head.find("\r\n", at + 2);
      request.range = head.substr(at + 8, end == std::string::npos ? std::string::npos
                                                                    : end - at - 8);
      request.range.erase(0, request.range.find_first_not_of(' '));
    }
  }
  // Bytes beyond the announced length are left out.
  request.body = received.substr(headEnd + 4, bodyLength);
  if (request.path == "/description.xml") {
    SendAll(fd, Answer(200, "OK", "text/xml; charset=\"utf-8\"", Description()));
  } else if (request.path == "/control" && request.method == "POST") {
    AnswerBrowse(fd, request);
  } else if (request.path.rfind("/content/", 0) == 0) {
    AnswerContent(fd, request);
  } else {
    SendAll(fd, Answer(404, "Not Found", "text/plain", "no such path\n"));
  }
  shutdown(fd, SHUT_WR);
}

// The friendly name is the caller's text and is escaped. The control URL is relative, so a client
// resolves it to this server's address and port, where Serve expects it.
std::string ScriptedMediaServer::Description() const {
  return "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
         "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
         "<deviceType>" +
         std::string(kMediaServerType) + "</deviceType><friendlyName>" +
         EscapeXml(friendlyName_) + "</friendlyName><UDN>" + udn_ +
         "</UDN><serviceList><service>"
         "<serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
         "<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>"
         "<controlURL>/control</controlURL><eventSubURL>/event</eventSubURL>"
         "<SCPDURL>/cds.xml</SCPDURL></service></serviceList></device></root>\n";
}

// How much is returned depends on StartingIndex and the folder's pageSize alone; the count the
// client asks for is not read.
void ScriptedMediaServer::AnswerBrowse(int fd, const Request& request) {
  std::string objectId = ElementText(request.body, "ObjectID");
  // A missing or unreadable index becomes 0, the start of the folder.
  const size_t start = static_cast<size_t>(
      std::strtoul(ElementText(request.body, "StartingIndex").c_str(), nullptr, 10));
  ScriptedFolder folder;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = folders_.find(objectId);
    if (found == folders_.end()) {
      // An unknown object takes the same path as a folder scripted to fail.
      folder.script = BrowseScript::kSoapFault;
    } else {
      // Copied so that the delay and the building of the answer run without the mutex; otherwise
      // one slow folder would hold up the other requests.
      folder = found->second;
    }
  }
  if (folder.delayMs > 0 && !SleepUnlessStopping(folder.delayMs)) return;
  switch (folder.script) {
    case BrowseScript::kHangUp:
      // Not a byte is sent: the client sees the connection end without an answer.
      return;
    case BrowseScript::kHttpError:
      SendAll(fd, Answer(500, "Internal Server Error", "text/plain", "the database is busy\n"));
      return;
    case BrowseScript::kSoapFault:
      SendAll(fd, Answer(500, "Internal Server Error", "text/xml; charset=\"utf-8\"",
                         "<?xml version=\"1.0\"?><s:Envelope "
                         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                         "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError"
                         "</faultstring><detail><UPnPError "
                         "xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>701"
                         "</errorCode><errorDescription>No such object</errorDescription>"
                         "</UPnPError></detail></s:Fault></s:Body></s:Envelope>"));
      return;
    case BrowseScript::kAnswer:
      break;
  }
  std::string didl =
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";
  const size_t left = start < folder.children.size() ? folder.children.size() - start : 0;
  // With pageSize 0 the whole folder comes at index 0 and nothing at any other index. With 5
  // children and pageSize 2, index 4 leaves 1 and returns 1; index 7 leaves 0 and returns none.
  // TotalMatches below stays 5 in each case.
  size_t returned =
      folder.pageSize == 0 ? (start == 0 ? left : 0) : std::min(left, folder.pageSize);
  for (size_t i = start; i < start + returned; ++i) {
    const ScriptedObject& child = folder.children[i];
    std::string attributes = " id=\"" + EscapeXml(child.id) + "\" parentID=\"" +
                             EscapeXml(objectId) + "\" restricted=\"1\"";
    std::string title = "<dc:title>" + EscapeXml(child.title) + "</dc:title>";
    if (child.container) {
      didl += "<container" + attributes + ">" + title +
              "<upnp:class>object.container.storageFolder</upnp:class></container>";
    } else {
      // A negative size or an empty duration leaves the attribute out, as a server that doesn't
      // know it would.
      std::string size = child.size >= 0 ? " size=\"" + std::to_string(child.size) + "\"" : "";
      if (!child.duration.empty()) size += " duration=\"" + EscapeXml(child.duration) + "\"";
      didl += "<item" + attributes + ">" + title +
              "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
              "<res protocolInfo=\"http-get:*:audio/mpeg:*\"" +
              size + ">" + EscapeXml(child.url) + "</res></item>";
    }
  }
  didl += "</DIDL-Lite>";
  std::string body =
      "<?xml version=\"1.0\"?><s:Envelope "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
      "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><Result>" +
      EscapeXml(didl) + "</Result><NumberReturned>" + std::to_string(returned) +
      "</NumberReturned><TotalMatches>" + std::to_string(folder.children.size()) +
      "</TotalMatches><UpdateID>1</UpdateID></u:BrowseResponse></s:Body></s:Envelope>";
  SendAll(fd, Answer(200, "OK", "text/xml; charset=\"utf-8\"", body));
}

// Works out the range and the head for the full answer first; the scripts that cut, stall or drip
// then change only how the body is sent.
void ScriptedMediaServer::AnswerContent(int fd, const Request& request) {
  Content content;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = contents_.find(request.path.substr(std::strlen("/content/")));
    if (found == contents_.end()) {
      SendAll(fd, Answer(404, "Not Found", "text/plain", "no such item\n"));
      return;
    }
    content = found->second;
    // Set after the copy was taken, so the first request that isn't HEAD still sees the old value
    // and stalls, while later ones don't. A HEAD doesn't use up the stall.
    if (request.method != "HEAD") found->second.stalled = true;
  }
  if (content.script == ContentScript::kUnavailable) {
    SendAll(fd, Answer(503, "Service Unavailable", "text/html",
                       "<html><body>busy, come back later</body></html>\n"));
    return;
  }
  // The doubled bytes also count for the total and the ranges: content of 10 bytes is served as
  // 20.
  std::string bytes =
      content.script == ContentScript::kTwice ? content.bytes + content.bytes : content.bytes;
  const int64_t total = static_cast<int64_t>(bytes.size());
  int64_t first = 0;
  int64_t last = total - 1;
  bool ranged = request.range.rfind("bytes=", 0) == 0;
  if (ranged) {
    char* end = nullptr;
    first = std::strtoll(request.range.c_str() + 6, &end, 10);
    // A digit must follow the '-' for an end to count. With 10 bytes, "bytes=4-" gives 4 to 9, and
    // "bytes=2-50" gives 2 to 9, as the end is capped at the last byte.
    if (end != nullptr && *end == '-' && end[1] >= '0' && end[1] <= '9') {
      last = std::min<int64_t>(last, std::strtoll(end + 1, nullptr, 10));
    }
    // Empty content has a total of 0, so a range starting at 0 ends here too.
    if (first >= total) {
      SendAll(fd, Head(416, "Range Not Satisfiable",
                       {"Content-Range: bytes */" + std::to_string(total), "Content-Length: 0"}));
      return;
    }
    // The answer remains a 206, but its Content-Range honestly says it starts at 0; a client that
    // doesn't check this would put the bytes in the wrong place. A start past the end has already
    // got its 416.
    if (content.script == ContentScript::kFromStart) first = 0;
  }
  // Both ends are inclusive, hence the 1. Empty content without a range has last at -1, which
  // makes the length 0.
  std::string body = bytes.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
  std::vector<std::string> headers = {"Content-Type: audio/mpeg", "Accept-Ranges: bytes",
                                      "Content-Length: " + std::to_string(body.size())};
  if (ranged) {
    headers.push_back("Content-Range: bytes " + std::to_string(first) + "-" +
                      std::to_string(last) + "/" + std::to_string(total));
  }
  std::string head = ranged ? Head(206, "Partial Content", headers) : Head(200, "OK", headers);
  if (request.method == "HEAD") {
    SendAll(fd, head);
    return;
  }
  // The head already promises the full length, so the client gets 5 of 10 bytes and then the end
  // of the connection.
  if (content.script == ContentScript::kCloseEarly) body.resize(body.size() / 2);
  if (content.script == ContentScript::kStallOnce && !content.stalled) {
    // Half the body goes out, then silence for the stall time, then the connection closes without
    // the rest.
    SendAll(fd, head + body.substr(0, body.size() / 2));
    SleepUnlessStopping(kStallMs);
    return;
  }
  if (content.script == ContentScript::kDrip) {
    SendAll(fd, head);
    for (char byte : body) {
      // Each byte waits for its own pause, and the loop ends as soon as the server stops or the
      // client is gone.
      if (!SleepUnlessStopping(kDripMs)) return;
      if (!SendAll(fd, std::string(1, byte))) return;
    }
    return;
  }
  SendAll(fd, head + body);
}

}  // namespace lumenhall
