// The control point against scripted servers on 127.0.0.1. Announcements are handed in through
// InjectSsdpDatagram, so no datagram leaves the process.
#include "upnp/control_point/control_point.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/socket_layer.h"
#include "tests/control_point/control_point_rig.h"
#include "tests/control_point/scripted_server.h"
#include "tests/control_point/test_socket.h"
#include "upnp/content_directory/browse_soap.h"
#include "upnp/description/device_description.h"

namespace lumenhall {
namespace {

// The DIDL is escaped because Result carries it as text: the client has to unescape it and then
// parse it as a document of its own. Both counts are fixed at 2, which fits kDidl, and the browse
// test looks for UpdateID 7.
std::string BrowseAnswer(const std::string& didl) {
  return "<?xml version=\"1.0\"?><s:Envelope "
         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
         "<Result>" +
         EscapeXml(didl) +
         "</Result><NumberReturned>2</NumberReturned><TotalMatches>2</TotalMatches>"
         "<UpdateID>7</UpdateID></u:BrowseResponse></s:Body></s:Envelope>";
}

// One container and one item, so both kinds of object are parsed. The size of 3000000000 is above
// 2147483647, the largest signed 32-bit value, so a field of that type could not hold it.
const char kDidl[] =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
    "<container id=\"64\" parentID=\"0\" restricted=\"1\"><dc:title>Music</dc:title>"
    "<upnp:class>object.container.storageFolder</upnp:class></container>"
    "<item id=\"64$1\" parentID=\"64\" restricted=\"1\"><dc:title>Song</dc:title>"
    "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
    "<res protocolInfo=\"http-get:*:audio/mpeg:*\" size=\"3000000000\">"
    "http://127.0.0.1:1/a.mp3</res></item></DIDL-Lite>";

// Sent with status 500. The failure test expects 701, the code inside the detail, to win over the
// HTTP status.
const char kFault[] =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
    "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>701</errorCode>"
    "<errorDescription>No such object</errorDescription></UPnPError></detail></s:Fault>"
    "</s:Body></s:Envelope>";

// A rig with a scripted server announced through the seam.
class Rig : public ControlPointRig {
 public:
  explicit Rig(ControlPointOptions options = LoopbackOptions()) : ControlPointRig(options) {}

  // Announces a scripted server and waits for its arrival.
  MediaServerDevice* Discover(ScriptedServer& server, const std::string& udn,
                              const std::string& name) {
    // Scripted before the announcement, since the loop may ask for it as soon as the datagram is
    // handled.
    server.Script("/desc.xml", Answer(200, MediaServerDescription(udn, name)));
    // Both counts are read before Inject; read afterwards they might already include the new
    // arrival, and the wait for one more event would time out. With nothing kept so far, kept is 0
    // and Kept(0) is the new device.
    size_t before = Devices().size();
    size_t kept = KeptCount();
    Inject(SearchAnswer(udn, server.Url("/desc.xml")));
    if (!WaitForDeviceEvents(before + 1)) return nullptr;
    return Kept(kept);
  }
};

BrowseArguments Children(const std::string& id) {
  BrowseArguments arguments;
  arguments.ObjectID = id;
  return arguments;
}

TEST(ControlPointDiscoveryTest, AnnouncedServerArrivesWithItsNameUdnAndServices) {
  ScriptedServer server;
  Rig rig;
  MediaServerDevice* device = rig.Discover(server, "1234-abcd", "Living room");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->UDN, "1234-abcd");
  EXPECT_EQ(device->friendlyName, "Living room");
  ContentDirectoryService* service = FindService(device, kContentDirectoryServiceType);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->device, device);
  EXPECT_EQ(service->controlURL, server.Url("/cds/control"));
  EXPECT_EQ(FindService(device, "urn:schemas-upnp-org:service:ContentDirectory:3"), nullptr);
  EXPECT_EQ(FindService(nullptr, kContentDirectoryServiceType), nullptr);

  // Renewals, other NTs of the same device and repeated answers bring no second arrival.
  rig.Inject(SearchAnswer("1234-abcd", server.Url("/desc.xml")));
  // That nothing arrives can only be checked once the datagram has been handled, and the barrier
  // waits for that.
  rig.Barrier();
  EXPECT_EQ(rig.Devices().size(), 1u);
  std::vector<ScriptedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
}

TEST(ControlPointDiscoveryTest, DepartureReachesTheSinkExactlyOnce) {
  ScriptedServer server;
  Rig rig;
  ASSERT_NE(rig.Discover(server, "dev-1", "One"), nullptr);
  // Only the host that announced the device may end it.
  rig.Inject(ByeBye("dev-1"), "127.0.0.9");
  rig.Barrier();
  EXPECT_EQ(rig.Devices().size(), 1u);
  rig.Inject(ByeBye("dev-1"));
  rig.Inject(ByeBye("dev-1"));
  ASSERT_TRUE(rig.WaitForDeviceEvents(2));
  // The wait ends at the second event, perhaps before the second ByeBye is handled. Past the
  // barrier, a duplicate departure would show up as a third event.
  rig.Barrier();
  std::vector<DeviceEvent> events = rig.Devices();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].udn, "dev-1");
  EXPECT_EQ(events[1].arrived, 0);
}

TEST(ControlPointDiscoveryTest, SilencePastTheClampedMaxAgeIsADeparture) {
  ScriptedServer server;
  ControlPointOptions options = Rig::LoopbackOptions();
  options.maxDeviceLifetimeMs = 50;  // max-age=1800 is clamped down to this
  Rig rig(options);
  ASSERT_NE(rig.Discover(server, "dev-2", "Two"), nullptr);
  // No ByeBye is sent, so the second event has to come from the lifetime running out.
  ASSERT_TRUE(rig.WaitForDeviceEvents(2));
  EXPECT_EQ(rig.Devices()[1].arrived, 0);
}

// A server named by URL arrives without any announcement, is kept while it answers the
// periodic reads, and leaves once it has not answered for its lifetime.
TEST(ControlPointDiscoveryTest, ServerGivenByUrlArrivesStaysWhileItAnswersAndThenLeaves) {
  ScriptedServer server;
  // Scripted before the rig exists, because the rig's constructor starts the loop, which may read
  // the URL straight away.
  server.Script("/by-url.xml", Answer(200, MediaServerDescription("url-1", "Given")));
  ControlPointOptions options = Rig::LoopbackOptions();
  options.serverUrls = {server.Url("/by-url.xml")};
  options.searchIntervalMs = 20;  // re-read often ...
  options.fetchRetryMs = 20;
  // Equal limits pin the lifetime to 2000 ms whatever max-age the server states. At a read every
  // 20 ms that leaves room for about 100 reads, so a few slow ones do not end the device.
  options.minDeviceLifetimeMs = 2000;  // ... within a lifetime that several reads renew
  options.maxDeviceLifetimeMs = 2000;
  Rig rig(options);
  ASSERT_TRUE(rig.WaitForDeviceEvents(1));
  EXPECT_EQ(rig.Devices()[0].udn, "url-1");
  EXPECT_EQ(rig.Devices()[0].friendlyName, "Given");
  EXPECT_EQ(rig.Devices()[0].arrived, 1);
  // Read again and again: several reads within one lifetime, and no departure meanwhile.
  ASSERT_TRUE(server.WaitForRequests(3));
  EXPECT_EQ(rig.Devices().size(), 1u);
  // It stops answering: it leaves once, and comes back when it answers again.
  server.Script("/by-url.xml", Answer(404, ""));
  // The first event, the arrival, is skipped. With no read succeeding any more, the departure is
  // due when the last renewed lifetime ends, about 2 seconds on and well inside the rig's 20
  // second guard.
  ASSERT_TRUE(rig.WaitForDeviceEvent(1, "url-1", 0));
  server.Script("/by-url.xml", Answer(200, MediaServerDescription("url-1", "Given")));
  // Skips two events now: the first arrival would match the same udn and flag.
  ASSERT_TRUE(rig.WaitForDeviceEvent(2, "url-1", 1));
}

// A server URL obeys the rules of any description; only the sender rule does not apply.
// The servers the user named are never evicted to make room: a full table of them refuses an
// announced device instead, however readable.
TEST(ControlPointDiscoveryTest, ServersGivenByUrlKeepTheirPlaceInAFullTable) {
  ScriptedServer server;
  server.Script("/given.xml", Answer(200, MediaServerDescription("given", "Given")));
  server.Script("/announced.xml", Answer(200, MediaServerDescription("announced", "Announced")));
  ControlPointOptions options = Rig::LoopbackOptions();
  options.serverUrls = {server.Url("/given.xml")};
  options.maxTrackedDevices = 1;
  Rig rig(options);
  ASSERT_TRUE(rig.WaitForDeviceEvents(1));
  rig.Inject(SearchAnswer("announced", server.Url("/announced.xml")));
  // One read for each description. The announced one has been read to its end, so its absence
  // below comes from the full table and not from a read still under way.
  ASSERT_TRUE(server.WaitForFinished(2));
  rig.Barrier();
  std::vector<DeviceEvent> events = rig.Devices();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].udn, "given");
}

TEST(ControlPointDiscoveryTest, ServerUrlsAreHttpOnlyAndTheirDescriptionsBounded) {
  ScriptedServer server;
  // A well-formed description, so that size is the only ground for refusing it. The padding alone
  // is one byte over the limit.
  ScriptedAnswer oversize = Answer(200, MediaServerDescription("big", "big"));
  oversize.padding = kMaxDescriptionSize + 1;
  server.Script("/big.xml", oversize);
  server.Script("/good.xml", Answer(200, MediaServerDescription("good", "Good")));
  ControlPointOptions options = Rig::LoopbackOptions();
  // Two of the four may lead to a request. The good one stands last, so its arrival shows that the
  // refused entries did not stop the list.
  options.serverUrls = {"ftp://127.0.0.1/x.xml", "file:///etc/passwd", server.Url("/big.xml"),
                        server.Url("/good.xml")};
  Rig rig(options);
  ASSERT_TRUE(rig.WaitForDeviceEvents(1));
  ASSERT_TRUE(server.WaitForRequests(2));
  rig.Barrier();
  std::vector<DeviceEvent> events = rig.Devices();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].udn, "good");
  for (const ScriptedRequest& request : server.Requests()) {
    EXPECT_TRUE(request.path == "/big.xml" || request.path == "/good.xml") << request.path;
  }
}

TEST(ControlPointDiscoveryTest, ServerListSplitsOnSpacesAndCommas) {
  struct Case {
    const char* text;
    std::vector<std::string> urls;
  };
  // Runs of separators count as one and leave no empty entries; a tab separates too.
  const Case cases[] = {
      {"", {}},
      {" , ,", {}},
      {"http://a/d.xml", {"http://a/d.xml"}},
      {"http://a/d.xml,http://b/d.xml  http://c/d.xml\t", {"http://a/d.xml", "http://b/d.xml",
                                                           "http://c/d.xml"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitServerList(c.text), c.urls) << c.text;
  }
  std::string many;
  // Three more than allowed: the list is cut at kMaxServerUrls, not rejected as a whole.
  for (size_t i = 0; i < kMaxServerUrls + 3; ++i) many += "http://h/" + std::to_string(i) + " ";
  EXPECT_EQ(SplitServerList(many).size(), kMaxServerUrls);
}

TEST(ControlPointDiscoveryTest, NewLocationIsALeaveAndAComeBack) {
  ScriptedServer server;
  Rig rig;
  ASSERT_NE(rig.Discover(server, "dev-3", "Three"), nullptr);
  server.Script("/other.xml", Answer(200, MediaServerDescription("dev-3", "Three again")));
  // Another host cannot move the device (its LOCATION would not be fetched either).
  rig.Inject(SearchAnswer("dev-3", "http://127.0.0.9/elsewhere.xml"), "127.0.0.9");
  rig.Barrier();
  EXPECT_EQ(rig.Devices().size(), 1u);
  rig.Inject(SearchAnswer("dev-3", server.Url("/other.xml")));
  // Arrival, departure, arrival: the move is reported as the old device leaving at index 1 and a
  // new one arriving at index 2.
  ASSERT_TRUE(rig.WaitForDeviceEvents(3));
  std::vector<DeviceEvent> events = rig.Devices();
  EXPECT_EQ(events[1].arrived, 0);
  EXPECT_EQ(events[2].arrived, 1);
  EXPECT_EQ(events[2].friendlyName, "Three again");
}

// Descriptions a server must not get accepted. Each case ends with the client finishing the
// transfer; the barrier then shows that nothing arrived.
TEST(ControlPointDiscoveryTest, HostileDescriptionsAreRefused) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
  };
  ScriptedAnswer oversize = Answer(200, MediaServerDescription("h", "big"));
  oversize.padding = kMaxDescriptionSize;  // valid XML followed by white space past the limit
  // Without a stated length the limit can only be noticed by counting bytes as they come in.
  ScriptedAnswer oversizeNoLength = oversize;
  oversizeNoLength.mode = ScriptedAnswer::Mode::kNoLength;
  ScriptedAnswer redirect = Answer(302, "");
  // This prolog replaces the first 22 characters of the generated description. An XML declaration
  // may stand only at the very start of a document, so a second one behind the DOCTYPE would be an
  // error of its own and blur what is tested.
  ScriptedAnswer doctype =
      Answer(200, "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY x \"y\">]>" +
                      MediaServerDescription("h", "doctype").substr(22));
  ScriptedAnswer wrongUdn = Answer(200, MediaServerDescription("someone-else", "impostor"));
  // The body names the announced udn, so the status alone has to refuse it.
  ScriptedAnswer notFound = Answer(404, MediaServerDescription("h", "404"));
  ScriptedAnswer stall = Answer(200, "");
  stall.mode = ScriptedAnswer::Mode::kStall;
  const std::vector<Case> cases = {
      {"oversize", oversize},
      {"oversize without length", oversizeNoLength},
      {"redirect", redirect},
      {"doctype", doctype},
      {"udn not announced", wrongUdn},
      {"404", notFound},
      {"stall", stall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    ScriptedAnswer answer = c.answer;
    if (std::string(c.name) == "redirect") {
      server.Script("/good.xml", Answer(200, MediaServerDescription("h", "redirected")));
      // The port is known only once the server runs, so the header is added here and not in the
      // table. Its target is a good description for h: following it would show both as an arrival
      // and as a second request.
      answer.headers.push_back("Location: " + server.Url("/good.xml"));
    }
    server.Script("/desc.xml", answer);
    ControlPointOptions options = Rig::LoopbackOptions();
    // Needed by the stalled case: no answer ends that transfer, so the time-out has to.
    options.descriptionTimeoutMs = 100;
    Rig rig(options);
    rig.Inject(SearchAnswer("h", server.Url("/desc.xml")));
    ASSERT_TRUE(server.WaitForFinished(1));
    rig.Barrier();
    EXPECT_TRUE(rig.Devices().empty());
    EXPECT_EQ(server.Requests().size(), 1u);  // the redirect was not followed
  }
}

TEST(ControlPointDiscoveryTest, LocationNotOnTheSenderIsNeverFetched) {
  ScriptedServer server;
  server.Script("/desc.xml", Answer(200, MediaServerDescription("x", "elsewhere")));
  Rig rig;
  // The server listens on 127.0.0.1. The first sender is a loopback address too, which shows that
  // the sender's host must equal the LOCATION's host and that being local is not enough.
  for (const char* sender : {"127.0.0.2", "10.0.0.1"}) {
    rig.Inject(SearchAnswer("x", server.Url("/desc.xml")), sender);
  }
  // Not http at all.
  rig.Inject(SearchAnswer("y", "ftp://127.0.0.1/desc.xml"));
  rig.Barrier();
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(rig.Devices().empty());
}

TEST(ControlPointBrowseTest, AnswerReachesTheSinkWithObjectsAndTheUserValue) {
  ScriptedServer server;
  server.Script("/cds/control", Answer(200, BrowseAnswer(kDidl)));
  Rig rig;
  MediaServerDevice* device = rig.Discover(server, "b-1", "Browse me");
  ASSERT_NE(device, nullptr);
  ContentDirectoryService* service = FindService(device, kContentDirectoryServiceType);
  ASSERT_NE(service, nullptr);
  // Characters that are markup in XML: unescaped they would break the request body.
  BrowseArguments arguments = Children("a&b<0>");
  // From a thread that is not the loop's.
  std::thread([&] { InvokeBrowse(service, arguments, 42); }).join();
  ASSERT_TRUE(rig.WaitForBrowses(1));
  BrowseCall call = rig.Browses()[0];
  EXPECT_EQ(call.service, service);
  EXPECT_EQ(call.user, 42u);
  ASSERT_EQ(call.error, kBrowseOk);
  ASSERT_NE(call.result, nullptr);
  ASSERT_EQ(call.result->objects.size(), 2u);
  EXPECT_EQ(call.result->objects[0].id, "64");
  EXPECT_TRUE(call.result->objects[0].isContainer);
  EXPECT_EQ(call.result->objects[1].title, "Song");
  ASSERT_EQ(call.result->objects[1].resources.size(), 1u);
  EXPECT_EQ(call.result->objects[1].resources[0].size, 3000000000LL);
  EXPECT_EQ(call.result->UpdateID, 7u);

  std::vector<ScriptedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const ScriptedRequest& post = requests[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.path, "/cds/control");
  EXPECT_EQ(post.Header("SOAPACTION"), kBrowseSoapAction);
  EXPECT_EQ(post.Header("Content-Type"), kSoapContentType);
  EXPECT_EQ(post.Header("User-Agent"), kBrowseUserAgent);
  EXPECT_EQ(post.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
  // Compared with the builder's own output: this checks that the body travels unchanged, not what
  // the builder writes.
  EXPECT_EQ(post.body, BuildBrowseRequestBody(arguments));
}

// Every way a Browse can fail reaches the sink once, with its own error and no result.
TEST(ControlPointBrowseTest, FailuresReachTheSinkOnceWithTheirError) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    int32_t error;
  };
  ScriptedAnswer stall = Answer(200, "");
  stall.mode = ScriptedAnswer::Mode::kStall;
  ScriptedAnswer oversize = Answer(200, "");
  oversize.padding = kMaxSoapAnswerSize + 1;
  ScriptedAnswer oversizeNoLength = oversize;
  oversizeNoLength.mode = ScriptedAnswer::Mode::kNoLength;
  ScriptedAnswer redirect = Answer(301, "");
  redirect.headers.push_back("Location: /cds/other");
  // The errors come from different layers: 701 from the SOAP fault, 404 and 301 from the HTTP
  // status, the others from the client itself. In the doctype case BrowseAnswer escapes the
  // ampersand, so the entity is declared but not used and the declaration alone must be refused.
  const std::vector<Case> cases = {
      {"fault", Answer(500, kFault), 701},
      {"404", Answer(404, "gone"), BrowseErrorForHttpStatus(404)},
      {"redirect", redirect, BrowseErrorForHttpStatus(301)},
      {"not soap", Answer(200, "hello"), kBrowseMalformedAnswer},
      {"doctype",
       Answer(200,
              "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + BrowseAnswer("&e;")),
       kBrowseDoctypeRefused},
      {"slow", stall, kBrowseTimedOut},
      {"oversize", oversize, kBrowseAnswerTooLarge},
      {"oversize without length", oversizeNoLength, kBrowseAnswerTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    ControlPointOptions options = Rig::LoopbackOptions();
    // The short limit is kept to the slow case, so a busy machine is less likely to turn the other
    // cases into time-outs.
    if (c.error == kBrowseTimedOut) options.browseTimeoutMs = 100;
    Rig rig(options);
    MediaServerDevice* device = rig.Discover(server, "f-1", "Failing");
    ASSERT_NE(device, nullptr);
    server.Script("/cds/control", c.answer);
    InvokeBrowse(FindService(device, kContentDirectoryServiceType), Children("0"), 5);
    ASSERT_TRUE(rig.WaitForBrowses(1));
    // The description's read and the Browse have both ended on the server. After the barrier a
    // second sink call would be in the records, which the count of 1 excludes.
    ASSERT_TRUE(server.WaitForFinished(2));
    rig.Barrier();
    std::vector<BrowseCall> calls = rig.Browses();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].user, 5u);
    EXPECT_EQ(calls[0].error, c.error);
    EXPECT_EQ(calls[0].result, nullptr);
    // The redirect target was never asked for.
    EXPECT_EQ(server.Requests().size(), 2u);
  }
}

TEST(ControlPointBrowseTest, RefusedConnectionAndMissingControlUrl) {
  ScriptedServer server;
  Rig rig;
  // Nothing is expected to listen on port 1, so the connection is refused at once. The second
  // device's control URL is ftp, which leaves it without one that can be used; the test expects
  // kBrowseDeviceGone for that.
  server.Script("/desc.xml",
                Answer(200, MediaServerDescription("c-1", "Closed", "http://127.0.0.1:1/control")));
  rig.Inject(SearchAnswer("c-1", server.Url("/desc.xml")));
  server.Script("/desc2.xml", Answer(200, MediaServerDescription("c-2", "No URL", "ftp://x/")));
  rig.Inject(SearchAnswer("c-2", server.Url("/desc2.xml")));
  ASSERT_TRUE(rig.WaitForDeviceEvents(2));
  for (size_t i = 0; i < 2; ++i) {
    // The two descriptions may be read side by side, so the arrival order is open. The index goes
    // along as the user value.
    InvokeBrowse(FindService(rig.Kept(i), kContentDirectoryServiceType), Children("0"), i);
  }
  ASSERT_TRUE(rig.WaitForBrowses(2));
  rig.Barrier();
  std::vector<BrowseCall> calls = rig.Browses();
  ASSERT_EQ(calls.size(), 2u);
  for (const BrowseCall& call : calls) {
    // Answers may come in either order too. call.user leads back to the device, and its name tells
    // which error is due.
    EXPECT_EQ(call.error, rig.Kept(call.user)->friendlyName == "Closed" ? kBrowseConnectFailed
                                                                        : kBrowseDeviceGone);
  }
}

// A port on 127.0.0.1 that never completes a connection: its listener's queue is full.
class Blackhole {
 public:
  Blackhole() {
    // Port 0 lets the system pick a free port, which lands in port_. On failure the fillers stay
    // -1 and the destructor skips them.
    listener_ = ListenOn("127.0.0.1", 0, &port_);
    if (listener_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    for (int& filler : fillers_) {
      filler = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
      // Non-blocking, because a connect that the full queue leaves hanging would otherwise hold up
      // the constructor. The result of connect is not looked at: pending is what is wanted here.
      SetNonBlocking(filler);
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  // The body runs before the members are destroyed, so the sockets are closed while socketLayer_
  // still exists.
  ~Blackhole() {
    for (int filler : fillers_) {
      if (filler >= 0) CloseTestSocket(filler);
    }
    if (listener_ >= 0) CloseTestSocket(listener_);
  }
  uint16_t Port() const { return port_; }

 private:
  SocketLayer socketLayer_;  // first: the sockets need it
  int listener_ = -1;
  int fillers_[2] = {-1, -1};
  uint16_t port_ = 0;
};

TEST(ControlPointBrowseTest, ConnectTimeOutEndsTheRequest) {
  Blackhole blackhole;
  ScriptedServer server;
  ControlPointOptions options = Rig::LoopbackOptions();
  options.connectTimeoutMs = 100;  // the whole-transfer time-out stays at its 30 s
  Rig rig(options);
  // The description comes from a live server and only the control URL leads to the blackhole, so
  // discovery succeeds and the Browse alone hangs in connect.
  std::string control = "http://127.0.0.1:" + std::to_string(blackhole.Port()) + "/control";
  server.Script("/desc.xml", Answer(200, MediaServerDescription("t-1", "Unreachable", control)));
  rig.Inject(SearchAnswer("t-1", server.Url("/desc.xml")));
  ASSERT_TRUE(rig.WaitForDeviceEvents(1));
  InvokeBrowse(FindService(rig.Kept(0), kContentDirectoryServiceType), Children("0"), 9);
  // The rig gives up after 20 seconds, before the 30 second transfer limit could end the Browse. A
  // record in time therefore shows that the connect limit of 100 ms did it.
  ASSERT_TRUE(rig.WaitForBrowses(1));
  EXPECT_EQ(rig.Browses()[0].error, kBrowseTimedOut);
}

// Discovers a server whose control URL never answers and leaves one Browse (user 1) open on it.
ContentDirectoryService* OpenStalledBrowse(ScriptedServer& server, Rig& rig,
                                           const std::string& udn) {
  ScriptedAnswer stall = Answer(200, "");
  stall.mode = ScriptedAnswer::Mode::kStall;
  server.Script("/cds/control", stall);
  MediaServerDevice* device = rig.Discover(server, udn, udn);
  if (device == nullptr) return nullptr;
  ContentDirectoryService* service = FindService(device, kContentDirectoryServiceType);
  InvokeBrowse(service, Children("0"), 1);
  // Request one is the description, request two the Browse. Waiting for it makes sure the call is
  // open on the server when the test goes on; otherwise it might still be queued on the loop.
  return server.WaitForRequests(2) ? service : nullptr;
}

TEST(ControlPointBrowseTest, DepartureEndsOpenRequestsOnceAndLaterOnesAtOnce) {
  ScriptedServer server;
  Rig rig;
  ContentDirectoryService* service = OpenStalledBrowse(server, rig, "g-1");
  ASSERT_NE(service, nullptr);
  rig.Inject(ByeBye("g-1"));
  ASSERT_TRUE(rig.WaitForBrowses(1));
  InvokeBrowse(service, Children("0"), 2);  // the device is gone but still referenced
  ASSERT_TRUE(rig.WaitForBrowses(2));
  rig.Barrier();
  std::vector<BrowseCall> calls = rig.Browses();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].error, kBrowseDeviceGone);
  EXPECT_EQ(calls[1].error, kBrowseDeviceGone);
  EXPECT_EQ(rig.Devices().size(), 2u);
}

TEST(ControlPointBrowseTest, StoppingTheLoopEndsOpenRequestsAndLaterOnesOnTheCaller) {
  ScriptedServer server;
  Rig rig;
  ContentDirectoryService* service = OpenStalledBrowse(server, rig, "s-1");
  ASSERT_NE(service, nullptr);
  InvokeBrowse(service, Children("0"), 2);  // possibly still queued when the stop comes
  rig.Stop();
  // No wait is needed: Stop has joined the loop thread, so both sink calls must have been made by
  // now, the queued one included.
  ASSERT_EQ(rig.Browses().size(), 2u);
  for (const BrowseCall& call : rig.Browses()) EXPECT_EQ(call.error, kBrowseStopped);
  // The device outlives its loop; a Browse now is answered on this thread before returning.
  InvokeBrowse(service, Children("0"), 3);
  // No wait here either. The sink locked mutex_ on this thread, so InvokeBrowse must not be called
  // with that mutex held.
  ASSERT_EQ(rig.Browses().size(), 3u);
  EXPECT_EQ(rig.Browses()[2].error, kBrowseStopped);
  EXPECT_EQ(rig.Devices().size(), 1u);  // no departure for the stop
}

}  // namespace
}  // namespace lumenhall
