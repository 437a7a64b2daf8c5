/*
 * Answers scripted UPnP requests over plain HTTP so that a test can see how a client copes with
 * odd servers. One acceptor thread polls both listeners and gives each connection its own thread,
 * which reads one request, sends one reply and closes. The setters may be called while it runs:
 * folders, contents, redirects and the log of Browse requests share one mutex, and replies are
 * built from copies taken under it. A byte left unread in the wake pipe ends every poll, which
 * lets the destructor join the threads before it closes the descriptors they use.
 */
#include "tests/end_to_end/quirk_media_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lumenhall {
namespace {

constexpr int kClientSilenceMs = 5000;  // a client that sends nothing for this long is gone
// Checked before each recv, so a request may pass it by one buffer: at exactly 65536 bytes another
// 4096 are still accepted.
constexpr size_t kMostRequestBytes = 64 * 1024;

// Goes through the text once, so the ampersands it writes are not escaped again. Other bytes pass
// unchanged, even those that are not valid UTF-8; the folders with damaged text depend on that.
std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

// The text of the first <name>...</name> in body, or empty.
std::string Argument(const std::string& body, const std::string& name) {
  const size_t open = body.find("<" + name + ">");
  if (open == std::string::npos) return "";
  // The 2 stands for the angle brackets: for ObjectID the value starts 10 characters after the
  // opening one. A tag with a prefix or attributes does not match and counts as absent.
  const size_t from = open + name.size() + 2;
  const size_t close = body.find("</" + name + ">", from);
  return close == std::string::npos ? "" : body.substr(from, close - from);
}

// Content-Length is taken from body even when withBody is false, so a HEAD reply states the size
// that GET would send.
std::string Reply(int status, const char* reason, std::vector<std::string> headers,
                  const std::string& body, bool withBody = true) {
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  headers.push_back("Content-Length: " + std::to_string(body.size()));
  headers.push_back("Connection: close");
  for (const std::string& header : headers) reply += header + "\r\n";
  reply += "\r\n";
  if (withBody) reply += body;
  return reply;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that hung up
// into a false result, where SIGPIPE could end the whole test process.
bool SendAll(int fd, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// A listening socket on every address of the namespace at netnsPath, made there; -1 when not.
int ListenIn(const std::string& netnsPath, uint16_t* port) {
  // A network namespace belongs to a thread, so the way back is opened through thread-self before
  // setns moves this thread.
  const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = open(netnsPath.c_str(), O_RDONLY | O_CLOEXEC);
  int fd = -1;
  if (home >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0) {
    // A socket stays in the namespace it was made in, so it goes on listening there after the
    // thread has returned home.
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, this means every address and port 0: the kernel picks a free port, and getsockname
    // writes it back into the same structure.
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    socklen_t length = sizeof any;
    if (fd >= 0 &&
        (bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || listen(fd, 64) != 0 ||
         getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length) != 0)) {
      close(fd);
      fd = -1;
    }
    if (fd >= 0) *port = ntohs(any.sin_port);
    setns(home, CLONE_NEWNET);
  }
  if (home >= 0) close(home);
  if (target >= 0) close(target);
  return fd;
}

}  // namespace

// The acceptor starts last because it reads the pipe and both listeners. If any of them could not
// be made, Started() is false, no thread runs, and the destructor closes whatever was opened.
QuirkMediaServer::QuirkMediaServer(const std::string& netnsPath, const std::string& address,
                                   const std::string& friendlyName)
    : address_(address), friendlyName_(friendlyName) {
  // Adding the process id to a twelve-digit number keeps the last UUID group at twelve digits:
  // process 4242 gives 100000004242.
  udn_ = "uuid:9e11a5e0-0000-4000-8000-" + std::to_string(100000000000 + getpid());
  if (pipe2(wake_, O_CLOEXEC) != 0) return;
  for (int i = 0; i < 2; ++i) listeners_[i] = ListenIn(netnsPath, &ports_[i]);
  if (Started()) acceptor_ = std::thread([this] { Accept(); });
}

// The acceptor is joined first, since it alone adds connections; after that the list can be walked
// without the mutex. Holding the mutex here would deadlock, because each connection thread takes
// it to mark itself finished.
QuirkMediaServer::~QuirkMediaServer() {
  if (wake_[1] >= 0) {
    const char stop = 1;
    (void)!write(wake_[1], &stop, 1);
  }
  if (acceptor_.joinable()) acceptor_.join();
  for (Connection& connection : connections_) connection.thread.join();
  for (int fd : {listeners_[0], listeners_[1], wake_[0], wake_[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::string QuirkMediaServer::DescriptionUrl() const {
  return "http://" + address_ + ":" + std::to_string(ports_[0]) + "/description.xml";
}

// The host changes only the text of the URL. Both listeners accept on every address of the
// namespace, so another address of it reaches the same contents.
std::string QuirkMediaServer::ContentUrl(const std::string& name, bool secondPort,
                                         const std::string& host) const {
  return "http://" + (host.empty() ? address_ : host) + ":" +
         std::to_string(ports_[secondPort ? 1 : 0]) + "/content/" + name;
}

// Replaces the folder as a whole. A Browse already being answered works on its own copy and still
// gives the old one.
void QuirkMediaServer::SetFolder(const std::string& objectId, QuirkFolder folder) {
  std::lock_guard<std::mutex> hold(mutex_);
  folders_[objectId] = std::move(folder);
}

void QuirkMediaServer::SetContent(const std::string& name, std::string bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  contents_[name] = std::move(bytes);
}

void QuirkMediaServer::SetRedirect(const std::string& name, const std::string& location) {
  std::lock_guard<std::mutex> hold(mutex_);
  redirects_[name] = location;
}

std::vector<QuirkBrowse> QuirkMediaServer::Browses() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return browses_;
}

void QuirkMediaServer::ClearBrowses() {
  std::lock_guard<std::mutex> hold(mutex_);
  browses_.clear();
}

void QuirkMediaServer::Accept() {
  while (true) {
    pollfd fds[3] = {{wake_[0], POLLIN, 0}, {listeners_[0], POLLIN, 0}, {listeners_[1], POLLIN, 0}};
    if (poll(fds, 3, -1) < 0 || fds[0].revents != 0) return;
    for (int i = 1; i < 3; ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Connections that ended are collected at each new one, so their threads do not pile up
      // until destruction.
      std::list<Connection> done;
      std::lock_guard<std::mutex> hold(mutex_);
      for (auto it = connections_.begin(); it != connections_.end();) {
        // Taken before the splice, which moves the node into done; going on from it afterwards
        // would walk the wrong list.
        auto next = std::next(it);
        if (it->finished) done.splice(done.end(), connections_, it);
        it = next;
      }
      // A list keeps its elements in place while others come and go, so the thread may hold this
      // reference until it is joined.
      Connection& connection = connections_.emplace_back();
      connection.thread = std::thread([this, fd, &connection] {
        Serve(fd);
        close(fd);
        // The acceptor still holds the mutex while it stores the thread object, so finished cannot
        // be set before there is a thread to join.
        std::lock_guard<std::mutex> finished(mutex_);
        connection.finished = true;
      });
      // Joining under the mutex cannot deadlock: finished was seen as true, so that thread has
      // already released the mutex for the last time.
      for (Connection& each : done) each.thread.join();
    }
  }
}

// Gathers bytes until the head and the stated body are complete. It gives false when the client
// closes, falls silent or sends too much, or when the server stops.
bool QuirkMediaServer::Read(int fd, Request* request) {
  std::string received;
  size_t headEnd = std::string::npos;
  size_t bodyLength = 0;
  // The 4 is the blank line that ends the head: with headEnd at 200 and a body of 300, reading
  // goes on until 504 bytes are there.
  while (headEnd == std::string::npos || received.size() < headEnd + 4 + bodyLength) {
    if (received.size() > kMostRequestBytes) return false;
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(fds, 2, kClientSilenceMs) <= 0 || fds[0].revents != 0) return false;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    received.append(buffer, static_cast<size_t>(n));
    // The search covers everything received so far, since the blank line may be split between two
    // reads.
    if (headEnd == std::string::npos &&
        (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
      std::string head = received.substr(0, headEnd);
      // Header names match in any case. Lowering keeps the length, so positions found in head also
      // hold in received.
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t length = head.find("\r\ncontent-length:");
      // The 17 skips the line end and the header's name with its colon; strtoul skips the blanks
      // that follow.
      if (length != std::string::npos)
        bodyLength = std::strtoul(head.c_str() + length + 17, nullptr, 10);
      const size_t range = head.find("\r\nrange:");
      if (range != std::string::npos) {
        const size_t from = range + 8;
        // head stops before the blank line, so a Range header that comes last has no line end and
        // runs to the end of head.
        const size_t end = head.find("\r\n", from);
        request->range =
            received.substr(from, end == std::string::npos ? std::string::npos : end - from);
        // When the value holds only blanks, find_first_not_of gives npos and the erase empties it,
        // which later counts as no range.
        request->range.erase(0, request->range.find_first_not_of(' '));
      }
    }
  }
  const size_t space = received.find(' ');
  const size_t second = received.find(' ', space + 1);
  if (space == std::string::npos || second == std::string::npos || second > headEnd) return false;
  request->method = received.substr(0, space);
  request->path = received.substr(space + 1, second - space - 1);
  request->body = received.substr(headEnd + 4, bodyLength);
  return true;
}

void QuirkMediaServer::Serve(int fd) {
  Request request;
  // Without a complete request there is no reply; the connection thread just closes the socket.
  if (!Read(fd, &request)) return;
  std::string reply;
  if (request.path == "/description.xml") {
    reply = Reply(200, "OK", {"Content-Type: text/xml"}, Description());
  } else if (request.path == "/control" && request.method == "POST") {
    reply = AnswerBrowse(request);
  } else if (request.path.rfind("/content/", 0) == 0) {
    reply = AnswerContent(request);
  } else {
    reply = Reply(404, "Not Found", {"Content-Type: text/plain"}, "no such path\n");
  }
  SendAll(fd, reply);
  shutdown(fd, SHUT_WR);
}

// The control URL is relative, so Browse requests come to the first port, the one in the
// description's own URL. The event and SCPD paths get a 404 from Serve.
std::string QuirkMediaServer::Description() const {
  return "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
         "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
         "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><friendlyName>" +
         Escaped(friendlyName_) + "</friendlyName><UDN>" + udn_ +
         "</UDN><serviceList><service>"
         "<serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
         "<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>"
         "<controlURL>/control</controlURL><eventSubURL>/event</eventSubURL>"
         "<SCPDURL>/cds.xml</SCPDURL></service></serviceList></device></root>\n";
}

std::string QuirkMediaServer::AnswerBrowse(const Request& request) {
  QuirkBrowse browse;
  browse.objectId = Argument(request.body, "ObjectID");
  // A missing or empty argument becomes 0, which for RequestedCount means no limit.
  browse.startingIndex = static_cast<uint32_t>(
      std::strtoul(Argument(request.body, "StartingIndex").c_str(), nullptr, 10));
  browse.requestedCount = static_cast<uint32_t>(
      std::strtoul(Argument(request.body, "RequestedCount").c_str(), nullptr, 10));
  QuirkFolder folder;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Logged before the lookup, so requests for unknown folders are counted too.
    browses_.push_back(browse);
    auto found = folders_.find(browse.objectId);
    if (found == folders_.end()) {
      return Reply(500, "Internal Server Error", {"Content-Type: text/xml"},
                   "<?xml version=\"1.0\"?><s:Envelope "
                   "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
                   "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                   "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>701"
                   "</errorCode></UPnPError></detail></s:Fault></s:Body></s:Envelope>");
    }
    folder = found->second;
  }
  const size_t total = folder.objects.size();
  // Held to the number of children so that the subtraction below cannot wrap: a start of 1500
  // among 1200 gives 1200 and an empty answer.
  const size_t start = folder.ignoresStart ? 0 : std::min<size_t>(browse.startingIndex, total);
  size_t count = total - start;
  if (browse.requestedCount > 0) count = std::min<size_t>(count, browse.requestedCount);
  // The smallest limit wins: 1200 children, a cap of 500 and no requested count give 500 from
  // start 0, and 200 from start 1000.
  if (folder.cap > 0) count = std::min(count, folder.cap);
  if (folder.literalCount && browse.requestedCount == 0) count = 0;
  std::string didl =
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
      "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
  for (size_t i = start; i < start + count; ++i) didl += folder.objects[i];
  didl += "</DIDL-Lite>";
  // A folder of 30 that lies states 4000.
  const size_t stated = folder.total == QuirkFolder::Total::kTrue   ? total
                        : folder.total == QuirkFolder::Total::kZero ? 0
                                                                    : total * 100 + 1000;
  // The DIDL-Lite is escaped once more as text of Result. A client that undoes this gets each
  // object exactly as the test wrote it, bare ampersands included.
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
      "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><Result>" +
      Escaped(didl) + "</Result>";
  if (folder.numberReturned)
    body += "<NumberReturned>" + std::to_string(count) + "</NumberReturned>";
  body += "<TotalMatches>" + std::to_string(stated) +
          "</TotalMatches><UpdateID>1</UpdateID></u:BrowseResponse></s:Body></s:Envelope>";
  return Reply(200, "OK", {"Content-Type: text/xml; charset=\"utf-8\""}, body);
}

std::string QuirkMediaServer::AnswerContent(const Request& request) {
  const std::string name = request.path.substr(std::strlen("/content/"));
  std::string bytes;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Looked up first, so a redirect hides content set under the same name.
    auto redirect = redirects_.find(name);
    if (redirect != redirects_.end()) {
      return Reply(302, "Found", {"Location: " + redirect->second}, "");
    }
    auto found = contents_.find(name);
    if (found == contents_.end()) {
      return Reply(404, "Not Found", {"Content-Type: text/plain"}, "no such item\n");
    }
    bytes = found->second;
  }
  const bool head = request.method == "HEAD";
  const int64_t size = static_cast<int64_t>(bytes.size());
  // No range, or one in another unit, gets the whole content.
  if (request.range.rfind("bytes=", 0) != 0) {
    return Reply(200, "OK", {"Content-Type: audio/mpeg", "Accept-Ranges: bytes"}, bytes, !head);
  }
  // The reply runs from this position to the last byte: bytes=99000- of 100000 gives
  // 99000-99999/100000.
  const int64_t first = std::strtoll(request.range.c_str() + 6, nullptr, 10);
  // Also true for empty content, where even position 0 lies past the end.
  if (first >= size) {
    return Reply(416, "Range Not Satisfiable", {"Content-Range: bytes */" + std::to_string(size)},
                 "");
  }
  return Reply(
      206, "Partial Content",
      {"Content-Type: audio/mpeg", "Content-Range: bytes " + std::to_string(first) + "-" +
                                       std::to_string(size - 1) + "/" + std::to_string(size)},
      bytes.substr(static_cast<size_t>(first)), !head);
}

}  // namespace lumenhall
