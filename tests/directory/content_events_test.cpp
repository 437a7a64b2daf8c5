// The servers' content events through the network adapter and the real control point stack,
// against a scripted eventing server on 127.0.0.1 that the test also speaks for when it sends
// NOTIFYs: subscriptions, events in SEQ order, what the listener refuses, polling of servers
// that refuse or stay silent, renewals that fail, a flood, and a server without events that
// costs nothing. Announcements are handed in, so no datagram leaves the process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media_server_network/upnp_media_server_network.h"
#include "tests/control_point/scripted_server.h"
#include "tests/support/test_http_server.h"

namespace lumenhall {
namespace {

// The description adds the "uuid:" prefix to this name; the notices are compared with it bare.
constexpr char kUdn[] = "eventing-1";
// Guards against a hung test, not measures of speed.
constexpr int kGuardMs = 10000;
// At most 200 pauses of 10 ms, so about 2 seconds of waiting besides the sends themselves.
constexpr int kProbeTries = 200;
constexpr int kProbePauseMs = 10;

// Properties are simply joined, so one event can carry both an UpdateId and a Containers property.
std::string PropertySet(const std::string& properties) {
  return "<?xml version=\"1.0\"?>\n<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">" +
         properties + "</e:propertyset>";
}
std::string UpdateId(uint32_t id) {
  return "<e:property><SystemUpdateID>" + std::to_string(id) + "</SystemUpdateID></e:property>";
}
// The value is passed on raw as a list of id and number pairs; a caller whose id holds a comma
// must escape it with a backslash.
std::string Containers(const std::string& value) {
  return "<e:property><ContainerUpdateIDs>" + value + "</ContainerUpdateIDs></e:property>";
}

// A media server with a ContentDirectory whose SUBSCRIBE, renewal and GetSystemUpdateID
// answers follow a script.
class EventingServer {
 public:
  struct Script {
    std::string eventSubUrl = "/cds/event";  // empty: no eventSubURL
    int subscribeStatus = 200;               // the first SUBSCRIBE
    int laterSubscribeStatus = 200;          // every fresh SUBSCRIBE after it
    int renewStatus = 200;
    // Sent as the TIMEOUT of every granted SUBSCRIBE; a value of 1 makes a renewal come within the
    // test's waiting time.
    uint32_t timeoutSeconds = 1800;
  };

  explicit EventingServer(Script script)
      : script_(std::move(script)), server_([this](int socket, const ReceivedRequest& request) {
          Answer(socket, request);
          return LoopbackHttpServer::Then::kClose;
        }) {}

  std::string Url(const std::string& path) const { return server_.Url(path); }
  void SetUpdateId(uint32_t id) { updateId_ = id; }

  // The SID header is what tells a renewal from a fresh SUBSCRIBE, so withSid picks exactly one of
  // the two kinds: true keeps only requests with a SID, false only those without.
  std::vector<ReceivedRequest> Requests(const std::string& method, bool withSid) const {
    std::vector<ReceivedRequest> found;
    for (const ReceivedRequest& request : server_.Requests()) {
      if (request.method == method && (request.Header("SID").empty() != withSid)) {
        found.push_back(request);
      }
    }
    return found;
  }
  size_t Count(const std::string& method, bool withSid = false) const {
    return Requests(method, withSid).size();
  }
  std::vector<ReceivedRequest> All() const { return server_.Requests(); }
  // Counts all matching requests since the server began, not since this call, and gives up after
  // 1000 probes of 10 ms. More than count requests also satisfy it.
  bool WaitFor(const std::string& method, size_t count, bool withSid = false) const {
    for (int i = 0; i < kGuardMs / kProbePauseMs; ++i) {
      if (Count(method, withSid) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(kProbePauseMs));
    }
    return false;
  }

 private:
  std::string Description() const {
    // With an empty URL the whole element is left out instead of being sent empty.
    std::string events =
        script_.eventSubUrl.empty() ? "" : "<eventSubURL>" + script_.eventSubUrl + "</eventSubURL>";
    return "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
           "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
           "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
           "<friendlyName>Eventing</friendlyName><UDN>uuid:" +
           std::string(kUdn) +
           "</UDN><serviceList><service>"
           "<serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
           "<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>"
           "<controlURL>/cds/control</controlURL>" +
           events + "<SCPDURL>/cds.xml</SCPDURL></service></serviceList></device></root>\n";
  }

  void Answer(int socket, const ReceivedRequest& request) {
    // Whatever no branch below recognises, a Browse included, is answered with 404 and an empty
    // body.
    int status = 404;
    std::string headers, body;
    if (request.path == "/desc.xml") {
      status = 200;
      body = Description();
    } else if (request.method == "SUBSCRIBE") {
      bool renewal = !request.Header("SID").empty();
      // A renewal gets its own SID back and does not advance subscribes_, so the numbers in the
      // SIDs count fresh subscriptions only.
      if (renewal) {
        status = script_.renewStatus;
        headers = "SID: " + request.Header("SID") + "\r\n";
      } else {
        // The counter is compared before it is raised and read again afterwards: the first
        // SUBSCRIBE sees 0, takes subscribeStatus and gets "uuid:sub-1", the second takes
        // laterSubscribeStatus and gets "uuid:sub-2". Refused ones count too.
        status = subscribes_++ == 0 ? script_.subscribeStatus : script_.laterSubscribeStatus;
        headers = "SID: uuid:sub-" + std::to_string(subscribes_.load()) + "\r\n";
      }
      headers += "TIMEOUT: Second-" + std::to_string(script_.timeoutSeconds) + "\r\n";
      // A refusal carries neither SID nor TIMEOUT, so the subscriber has nothing to renew or to
      // unsubscribe from.
      if (status != 200) headers.clear();
    } else if (request.method == "UNSUBSCRIBE") {
      status = 200;
    } else if (request.path == "/cds/control" &&
               request.Header("SOAPACTION").find("#GetSystemUpdateID") != std::string::npos) {
      status = 200;
      body =
          "<?xml version=\"1.0\"?><s:Envelope "
          "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
          "<u:GetSystemUpdateIDResponse "
          "xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><Id>" +
          std::to_string(updateId_.load()) +
          "</Id></u:GetSystemUpdateIDResponse></s:Body></s:Envelope>";
    }
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n" + headers +
                         "Content-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body;
    LoopbackHttpServer::SendAll(socket, answer.data(), answer.size());
  }

  // The server's threads read this without a lock, which works because it never changes after
  // construction. The two counters below do change while those threads run, and so are atomic.
  const Script script_;
  std::atomic<int> subscribes_{0};
  std::atomic<uint32_t> updateId_{1};
  LoopbackHttpServer server_;  // last: its threads end before the script goes
};

// One NOTIFY as a server (or anyone else) sends it; the status of the answer, 0 for none.
struct Notify {
  // The defaults make a well-formed NOTIFY once path, sid and body are filled in, so a test can
  // spoil a single field. An empty nt, nts, sid or seq leaves that header out.
  std::string method = "NOTIFY";
  std::string path;  // of the callback URL
  std::string sid;
  std::string seq = "0";
  std::string body;
  std::string source = "127.0.0.1";  // the address it is sent from
  std::string nt = "upnp:event";
  std::string nts = "upnp:propchange";
  std::string extraHeaders;   // "Name: value\r\n" lines
  bool claimedLength = true;  // Content-Length of the body (else extraHeaders gives it)
};

// Returns 0 when the socket, the bind or the connection fails, when no answer comes within the 5
// second limit, or when the answer is not HTTP. Each call uses a connection of its own.
int Send(uint16_t port, const Notify& notify) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, notify.source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  int status = 0;
  // Binding first sets the address the listener sees as the sender; the port stays 0, so the
  // system picks a free one.
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    std::string request = notify.method + " " + notify.path +
                          " HTTP/1.1\r\nHOST: 127.0.0.1:" + std::to_string(port) +
                          "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n";
    if (!notify.nt.empty()) request += "NT: " + notify.nt + "\r\n";
    if (!notify.nts.empty()) request += "NTS: " + notify.nts + "\r\n";
    if (!notify.sid.empty()) request += "SID: " + notify.sid + "\r\n";
    if (!notify.seq.empty()) request += "SEQ: " + notify.seq + "\r\n";
    if (notify.claimedLength) {
      request += "CONTENT-LENGTH: " + std::to_string(notify.body.size()) + "\r\n";
    }
    request += notify.extraHeaders + "\r\n" + notify.body;
    // The listener may refuse and close before it has read the whole body; without MSG_NOSIGNAL,
    // writing to the closed connection would end the test process with SIGPIPE.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char answer[64] = {};
    ssize_t got = recv(fd, answer, sizeof answer - 1, 0);
    // In "HTTP/1.1 200 OK" the status begins at index 9, so more than 12 bytes are needed to hold
    // its three digits and the character after them. The buffer keeps one zero byte at its end for
    // atoi.
    if (got > 12 && std::string(answer, 5) == "HTTP/") status = std::atoi(answer + 9);
  }
  close(fd);
  return status;
}

// Intervals of 200 ms let a test see several polls, or their absence, in a 600 ms sleep. The 5
// second wait for the initial event leaves the tests time to send it; the silent subscription test
// shortens it.
ContentEventOptions FastOptions() {
  ContentEventOptions options;
  options.minRenewMs = 200;
  options.initialEventWaitMs = 5000;
  options.pollIntervalMs = 200;
  return options;
}

class ContentEventsTest : public ::testing::Test {
 protected:
  // Follows the content and starts the network before handing in the announcement, so no notice
  // can come before its receiver is set. The server is replaced before the network, so a test that
  // begins again must first stop and reset network_.
  void Begin(EventingServer::Script script, ContentEventOptions events = FastOptions()) {
    server_ = std::make_unique<EventingServer>(std::move(script));
    ControlPointOptions options;
    options.useNetwork = false;
    network_ = std::make_unique<UpnpMediaServerNetwork>(options, events);
    network_->FollowContent([this](const ContentNotice& notice) {
      // Notices may arrive on a thread other than the test's, so notices_ is only touched under
      // the lock.
      std::lock_guard<std::mutex> lock(mutex_);
      notices_.push_back(notice);
      changed_.notify_all();
    });
    ASSERT_TRUE(network_->Start([](const MediaServerInfo&, bool) {}, 5000));
    network_->InjectDatagram(SearchAnswer(kUdn, server_->Url("/desc.xml")), "127.0.0.1");
  }

  void TearDown() override {
    // The network has to stop here, before the members go: mutex_, changed_ and notices_ are
    // declared after network_ and destroyed before it, while its callback still uses them. Stop
    // may be the second call, as some tests have already made one.
    if (network_) network_->Stop();
  }

  // Waits for the n-th SUBSCRIBE without a SID and takes its callback; then until the listener
  // knows the SID the server gave (a probe with a wrong SID is refused).
  void Subscribed(size_t n = 1) {
    ASSERT_TRUE(server_->WaitFor("SUBSCRIBE", n));
    // Renewals are filtered out, so index n - 1 is the n-th fresh subscription even if renewals
    // came in between.
    ReceivedRequest subscribe = server_->Requests("SUBSCRIBE", false)[n - 1];
    std::string callback = subscribe.Header("CALLBACK");
    const std::string prefix = "<http://127.0.0.1:";
    ASSERT_EQ(callback.compare(0, prefix.size(), prefix), 0) << callback;
    size_t slash = callback.find('/', prefix.size());
    port_ = static_cast<uint16_t>(std::stoi(callback.substr(prefix.size(), slash - prefix.size())));
    path_ = callback.substr(slash, callback.size() - slash - 1);
    sid_ = "uuid:sub-" + std::to_string(n);
    // The server records a SUBSCRIBE before the subscriber has read its answer, so an event sent
    // at once could arrive too early. Any status other than 412 means trying again.
    for (int i = 0; i < kProbeTries; ++i) {
      Notify probe = Event("0", PropertySet(UpdateId(1)));
      probe.sid = "uuid:probe";
      if (Send(port_, probe) == 412) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(kProbePauseMs));
    }
    FAIL() << "the listener never knew the subscription's SID";
  }

  // Uses the path and SID of the latest Subscribed call, so after Subscribed(2) an event for the
  // first subscription needs its old values put back by hand.
  Notify Event(const std::string& seq, const std::string& body) {
    Notify notify;
    notify.path = path_;
    notify.sid = sid_;
    notify.seq = seq;
    notify.body = body;
    return notify;
  }

  bool WaitForNotices(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before the first wait, so notices that came earlier count as well.
    // After kGuardMs the result is false.
    return changed_.wait_for(lock, std::chrono::milliseconds(kGuardMs),
                             [&] { return notices_.size() >= count; });
  }
  std::vector<ContentNotice> Notices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }

  std::unique_ptr<EventingServer> server_;
  std::unique_ptr<UpnpMediaServerNetwork> network_;
  uint16_t port_ = 0;
  std::string path_, sid_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ContentNotice> notices_;
};

bool IsEverything(const ContentNotice& notice) {
  return notice.udn == kUdn && notice.everything;
}
// The containers must match in number and order, and a notice for everything never matches.
bool Names(const ContentNotice& notice, std::vector<std::string> containers) {
  return notice.udn == kUdn && !notice.everything && notice.containers == containers;
}

TEST_F(ContentEventsTest, SubscribesAndTakesEventsInSeqOrderThenUnsubscribes) {
  Begin(EventingServer::Script());
  Subscribed();
  ReceivedRequest subscribe = server_->Requests("SUBSCRIBE", false)[0];
  EXPECT_EQ(subscribe.path, "/cds/event");
  EXPECT_EQ(subscribe.Header("NT"), "upnp:event");
  EXPECT_EQ(subscribe.Header("TIMEOUT"), "Second-1800");

  // The first event only sets the number later ones are compared with; the first notice, checked
  // below, comes from SEQ 1.
  EXPECT_EQ(Send(port_, Event("0", PropertySet(UpdateId(7)))), 200) << "the initial event";
  // The list reads as the pairs 64 with 3 and "1,2" with 9: the escaped comma belongs to the id,
  // and the second number of each pair is not passed on.
  EXPECT_EQ(Send(port_, Event("1", PropertySet(UpdateId(8) + Containers("64,3,1\\,2,9")))), 200);
  ASSERT_TRUE(WaitForNotices(1));
  EXPECT_TRUE(Names(Notices()[0], {"64", "1,2"}));

  EXPECT_EQ(Send(port_, Event("2", PropertySet(UpdateId(9)))), 200) << "SystemUpdateID alone";
  // The repeat is answered with 200 but otherwise ignored, its number included: had 10 been kept,
  // the 9 in SEQ 3 would look like a change and tell something.
  EXPECT_EQ(Send(port_, Event("2", PropertySet(UpdateId(10)))), 200) << "a repeated SEQ";
  EXPECT_EQ(Send(port_, Event("3", PropertySet(UpdateId(9)))), 200) << "nothing moved";
  // The number is still 9, so the jump from SEQ 3 to 7 alone causes the notice for everything.
  // Counting goes on from 7, which makes 8 an event in order.
  EXPECT_EQ(Send(port_, Event("7", PropertySet(UpdateId(9)))), 200) << "a gap";
  EXPECT_EQ(Send(port_, Event("8", PropertySet(Containers("5,1")))), 200);
  ASSERT_TRUE(WaitForNotices(4));
  // SEQ 1, 2, 7 and 8 make one notice each; SEQ 0, the repeat and SEQ 3 make none.
  std::vector<ContentNotice> notices = Notices();
  ASSERT_EQ(notices.size(), 4u) << "the repeat and the event that moved nothing tell nothing";
  EXPECT_TRUE(IsEverything(notices[1]));
  EXPECT_TRUE(IsEverything(notices[2]));
  EXPECT_TRUE(Names(notices[3], {"5"}));
  EXPECT_EQ(server_->Count("GET"), 1u) << "events cost no Browse and no poll";
  EXPECT_EQ(server_->Count("POST"), 0u);

  // Stop returns only after the UNSUBSCRIBE has reached the server, so the count below needs no
  // waiting.
  network_->Stop();
  std::vector<ReceivedRequest> unsubscribes = server_->Requests("UNSUBSCRIBE", true);
  ASSERT_EQ(unsubscribes.size(), 1u) << "the end of the network unsubscribes before the loop ends";
  EXPECT_EQ(unsubscribes[0].Header("SID"), "uuid:sub-1");
}

TEST_F(ContentEventsTest, TheListenerRefusesCaseByCaseAndKeepsTakingGoodEvents) {
  Begin(EventingServer::Script());
  Subscribed();
  ASSERT_EQ(Send(port_, Event("0", PropertySet(UpdateId(1)))), 200);
  struct Case {
    const char* what;
    int status;
    void (*change)(Notify&);
  };
  const Case cases[] = {
      {"an unknown SID", 412, [](Notify& n) { n.sid = "uuid:someone-else"; }},
      {"another host", 403, [](Notify& n) { n.source = "127.0.0.2"; }},
      {"a body with a DOCTYPE", 400,
       [](Notify& n) {
         n.body = "<?xml version=\"1.0\"?><!DOCTYPE e:propertyset [<!ENTITY big \"x\">]>" +
                  PropertySet(UpdateId(2));
       }},
      {"a body that is no property set", 400, [](Notify& n) { n.body = "<html>2</html>"; }},
      {"no SEQ", 400, [](Notify& n) { n.seq.clear(); }},
      {"a SEQ that is no number", 400, [](Notify& n) { n.seq = "-1"; }},
      {"no SID", 412, [](Notify& n) { n.sid.clear(); }},
      {"a wrong NT", 412, [](Notify& n) { n.nt = "upnp:other"; }},
      {"a wrong NTS", 412, [](Notify& n) { n.nts = "ssdp:alive"; }},
      {"another method", 405, [](Notify& n) { n.method = "POST"; }},
      {"a callback never given", 412, [](Notify& n) { n.path = "/event/999"; }},
      {"a path that is no callback", 404, [](Notify& n) { n.path = "/description.xml"; }},
      {"a body past the limit, announced", 413,
       [](Notify& n) {
         // Only the header claims 70000 bytes while the body stays short, so the refusal has to
         // come from the announced length.
         n.claimedLength = false;
         n.extraHeaders = "CONTENT-LENGTH: 70000\r\n";
       }},
      {"a body past the limit, sent", 413,
       [](Notify& n) { n.body = PropertySet(Containers(std::string(70000, '1'))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from an event that would be accepted as the next one, and changes one
    // thing. Had any been taken, its new number would have told everything and SEQ 1 below would
    // be a repeat.
    Notify notify = Event("1", PropertySet(UpdateId(2)));
    c.change(notify);
    EXPECT_EQ(Send(port_, notify), c.status);
  }
  EXPECT_EQ(Send(port_, Event("1", PropertySet(Containers("42,1")))), 200);
  ASSERT_TRUE(WaitForNotices(1));
  std::vector<ContentNotice> notices = Notices();
  ASSERT_EQ(notices.size(), 1u) << "no refused NOTIFY told anything";
  EXPECT_TRUE(Names(notices[0], {"42"})) << "SEQ 1 was still the one expected";
}

TEST_F(ContentEventsTest, ARefusedSubscribeIsPolledOnlyWhileWatched) {
  EventingServer::Script script;
  // Only the first SUBSCRIBE is refused, which leaves the network without a SID from the start.
  script.subscribeStatus = 500;
  Begin(script);
  ASSERT_TRUE(server_->WaitFor("SUBSCRIBE", 1));
  // Several poll intervals pass unwatched: nothing is asked.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(server_->Count("POST"), 0u);

  network_->WatchServers({kUdn});
  // The second poll shows that the answer to the first has been handled. After only one request
  // seen, SetUpdateId could still alter that first answer: 5 would become the number to compare
  // with and no change would ever show.
  ASSERT_TRUE(server_->WaitFor("POST", 2)) << "the first answer is what later ones compare with";
  EXPECT_TRUE(Notices().empty());
  server_->SetUpdateId(5);
  ASSERT_TRUE(WaitForNotices(1));
  EXPECT_TRUE(IsEverything(Notices()[0]));
  ReceivedRequest poll = server_->Requests("POST", false).back();
  EXPECT_EQ(poll.path, "/cds/control");
  EXPECT_EQ(poll.Header("SOAPACTION"),
            "\"urn:schemas-upnp-org:service:ContentDirectory:1#GetSystemUpdateID\"");

  network_->WatchServers({});
  size_t polls = server_->Count("POST") + 1;  // one may be on its way
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_LE(server_->Count("POST"), polls) << "an unwatched server is not polled";
  EXPECT_EQ(server_->Count("UNSUBSCRIBE", true), 0u) << "nothing to unsubscribe from";
}

TEST_F(ContentEventsTest, AFailedRenewalSubscribesAfreshAndTellsEverything) {
  EventingServer::Script script;
  script.timeoutSeconds = 1;
  script.renewStatus = 412;
  Begin(script);
  Subscribed(1);
  // Kept now, because Subscribed(2) overwrites path_, port_ and sid_.
  std::string firstPath = path_;
  ASSERT_EQ(Send(port_, Event("0", PropertySet(UpdateId(1)))), 200);
  // Asks for a SUBSCRIBE with a SID, so the first one does not satisfy it.
  ASSERT_TRUE(server_->WaitFor("SUBSCRIBE", 1, true)) << "the renewal";
  Subscribed(2);
  EXPECT_NE(path_, firstPath) << "a new subscription, a new callback";
  Notify old = Event("1", PropertySet(UpdateId(2)));
  old.path = firstPath;
  old.sid = "uuid:sub-1";
  EXPECT_EQ(Send(port_, old), 412) << "the old subscription is gone";
  // A new subscription counts from SEQ 0 again. The number is the same 1 as before, so the notice
  // for everything comes from the change of subscription and not from a moved number.
  ASSERT_EQ(Send(port_, Event("0", PropertySet(UpdateId(1)))), 200);
  ASSERT_TRUE(WaitForNotices(1));
  EXPECT_TRUE(IsEverything(Notices()[0])) << "events between the two may have been lost";
}

TEST_F(ContentEventsTest, ARenewalAndAFreshSubscribeThatBothFailFallBackToPolling) {
  EventingServer::Script script;
  script.timeoutSeconds = 1;
  script.renewStatus = 412;
  script.laterSubscribeStatus = 503;
  Begin(script);
  Subscribed(1);
  ASSERT_EQ(Send(port_, Event("0", PropertySet(UpdateId(1)))), 200);
  // Counts only requests without a SID: the second is the fresh attempt after the refused renewal,
  // and it is answered with 503.
  ASSERT_TRUE(server_->WaitFor("SUBSCRIBE", 2));
  network_->WatchServers({kUdn});
  ASSERT_TRUE(server_->WaitFor("POST", 1));
}

TEST_F(ContentEventsTest, ASilentSubscriptionEndsAndIsPolled) {
  ContentEventOptions options = FastOptions();
  // The server grants the subscription, but the test never sends the initial event, so these 300
  // ms run out.
  options.initialEventWaitMs = 300;
  Begin(EventingServer::Script(), options);
  network_->WatchServers({kUdn});
  ASSERT_TRUE(server_->WaitFor("UNSUBSCRIBE", 1, true));
  EXPECT_EQ(server_->Requests("UNSUBSCRIBE", true)[0].Header("SID"), "uuid:sub-1");
  // The server has been watched since before the subscription ended, so polling begins without
  // another call.
  ASSERT_TRUE(server_->WaitFor("POST", 1));
}

TEST_F(ContentEventsTest, ServersWithoutUsableEventsCostNothingMore) {
  struct Case {
    const char* what;
    std::string eventSubUrl;
  };
  const Case cases[] = {
      {"no eventSubURL", ""},
      {"an eventSubURL on another host", "http://127.0.0.2:9/cds/event"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EventingServer::Script script;
    script.eventSubUrl = c.eventSubUrl;
    Begin(script);
    network_->WatchServers({kUdn});
    ASSERT_TRUE(server_->WaitFor("GET", 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // three poll intervals
    // Stopping before the requests are read means that an UNSUBSCRIBE sent at the end would be
    // counted too.
    network_->Stop();
    std::vector<ReceivedRequest> all = server_->All();
    ASSERT_EQ(all.size(), 1u) << "only the description was read";
    EXPECT_EQ(all[0].path, "/desc.xml");
    network_.reset();
  }
}

TEST_F(ContentEventsTest, AServerThatLeavesIsUnsubscribedFrom) {
  Begin(EventingServer::Script());
  Subscribed();
  network_->InjectDatagram(ByeBye(kUdn), "127.0.0.1");
  ASSERT_TRUE(server_->WaitFor("UNSUBSCRIBE", 1, true));
  // The callback and SID worked until the server left; now the same good event is refused as
  // unknown.
  EXPECT_EQ(Send(port_, Event("0", PropertySet(UpdateId(1)))), 412);
}

TEST_F(ContentEventsTest, AFloodOfNotifysStaysBoundedAndGoodEventsStillCount) {
  Begin(EventingServer::Script());
  Subscribed();
  ASSERT_EQ(Send(port_, Event("0", PropertySet(UpdateId(1)))), 200);
  constexpr int kSenders = 16;
  constexpr int kEach = 25;
  std::atomic<int> accepted{0}, refused{0}, unanswered{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each event has a SEQ of its own: sender 0 uses 1 to 25 and sender 15 uses 376 to 400.
        // They arrive in no fixed order, so both gaps and SEQs already passed occur.
        int status = Send(port_, Event(std::to_string(1 + t * kEach + i),
                                       PropertySet(UpdateId(static_cast<uint32_t>(100 + i)))));
        (status == 200 ? accepted : status == 0 ? unanswered : refused)++;
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  std::printf("flood of %d NOTIFYs from %d senders: %d taken, %d refused, %d unanswered\n",
              kSenders * kEach, kSenders, accepted.load(), refused.load(), unanswered.load());
  EXPECT_EQ(accepted + refused + unanswered, kSenders * kEach);
  // How many are taken depends on timing, so only the sum and at least one success are required.
  EXPECT_GT(accepted.load(), 0);
  // After the flood good events are still taken: one past every key sent (a gap, if the
  // flood left some out), then the one after it, in order.
  uint32_t after = kSenders * kEach + 10;
  int status = 0;
  // SEQ 410 lies past the 400 of the flood. The listener may still be busy, so the same event is
  // sent until it is taken; if only an answer got lost, the resent event is a repeat and gets 200
  // as well.
  for (int i = 0; i < kProbeTries && status != 200; ++i) {
    status = Send(port_, Event(std::to_string(after), PropertySet(UpdateId(1))));
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(kProbePauseMs));
  }
  ASSERT_EQ(status, 200);
  ASSERT_EQ(Send(port_, Event(std::to_string(after + 1), PropertySet(Containers("77,1")))), 200);
  // The flood leaves an unknown number of notices, so this waits for the last one to name 77
  // instead of waiting for a count.
  for (int i = 0; i < kGuardMs / kProbePauseMs; ++i) {
    std::vector<ContentNotice> notices = Notices();
    if (!notices.empty() && Names(notices.back(), {"77"})) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kProbePauseMs));
  }
  std::vector<ContentNotice> notices = Notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_TRUE(Names(notices.back(), {"77"}));
  // The 2 stands for the two events sent after the flood: with 380 taken, at most 382 notices may
  // exist. The initial SEQ 0 tells nothing.
  EXPECT_LE(notices.size(), static_cast<size_t>(accepted.load()) + 2)
      << "no event tells more than once";
}

}  // namespace
}  // namespace lumenhall
