// The network over the control point stack, against scripted servers on
// 127.0.0.1: arrivals and departures reach the sink; a Browse answers exactly
// once, at once for a failure, at its deadline without an answer, and an answer
// that comes late is never taken for a later request. Announcements are handed
// in, so no datagram leaves the process.
#include "platform/media_server_network/upnp_media_server_network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/control_point/scripted_server.h"
#include "upnp/content_directory/browse_soap.h"

namespace lumenhall {
namespace {

// Runs the real network class against a scripted HTTP server and checks what Browse returns and
// what was sent. The builders here make the device description, the SOAP answer and the fault that
// the server plays back. A test first announces a server, which makes the network read its
// description and report it to the sink, and only then browses it. The description is therefore
// the first request in the server's list, and the first Browse is the second.
std::string Description(const std::string& udn, const std::string& name, bool contentDirectory) {
  std::string services =
      "<service><serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>"
      "<serviceId>urn:upnp-org:serviceId:ConnectionManager</serviceId>"
      "<controlURL>/cm/control</controlURL><eventSubURL>/cm/event</eventSubURL>"
      "<SCPDURL>/cm.xml</SCPDURL></service>";
  if (contentDirectory) {
    services +=
        "<service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
        "<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>"
        "<controlURL>/cds/control</controlURL><eventSubURL>/cds/event</eventSubURL>"
        "<SCPDURL>/cds.xml</SCPDURL></service>";
  }
  return "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
         "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
         "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><friendlyName>" +
         name + "</friendlyName><UDN>uuid:" + udn + "</UDN><serviceList>" + services +
         "</serviceList></device></root>\n";
}

// The DIDL-Lite document is escaped because Result carries it as text inside the SOAP XML.
// Unescaped, its elements would become part of the envelope. The title goes in as it is, so it
// must be valid XML text; the tests use it to tell which scripted answer a Browse got.
std::string BrowseAnswer(const std::string& title) {
  std::string didl =
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
      "<item id=\"1\" parentID=\"0\" restricted=\"1\"><dc:title>" +
      title +
      "</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class></item></DIDL-Lite>";
  return "<?xml version=\"1.0\"?><s:Envelope "
         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
         "<Result>" +
         EscapeXml(didl) +
         "</Result><NumberReturned>1</NumberReturned><TotalMatches>1</TotalMatches>"
         "<UpdateID>7</UpdateID></u:BrowseResponse></s:Body></s:Envelope>";
}

// Sent with HTTP status 500, this must be reported by its errorCode, "SOAP fault 701", and not by
// the status.
const char kFault701[] =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
    "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>701</errorCode>"
    "<errorDescription>No such object</errorDescription></UPnPError></detail></s:Fault>"
    "</s:Body></s:Envelope>";

// Browse takes a point in time and not a duration, so the wait is counted from the moment this is
// called.
std::chrono::steady_clock::time_point In(int ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// A network without multicast and the servers it was told of.
class NetworkTest : public ::testing::Test {
 protected:
  // The sink stores each event under the mutex and then wakes WaitForEvents, so a test thread
  // never reads the list while it is being changed.
  void SetUp() override {
    ASSERT_TRUE(network_.Start(
        [this](const MediaServerInfo& server, bool arrived) {
          std::lock_guard<std::mutex> lock(mutex_);
          events_.push_back({server, arrived});
          changed_.notify_all();
        },
        30000));
  }

  // Announces the scripted server and waits (bounded) for the sink to hear of it.
  bool Announce(const std::string& udn, bool contentDirectory = true) {
    // The description is scripted before the datagram goes in, because the network fetches it as
    // soon as it hears of the server.
    server_.Script("/desc.xml", Answer(200, Description(udn, "Scripted " + udn, contentDirectory)));
    network_.InjectDatagram(SearchAnswer(udn, server_.Url("/desc.xml")), "127.0.0.1");
    // The count is of all events since the test began, so this waits properly only for the first
    // server of a test. For a later event, pass the new total to WaitForEvents.
    return WaitForEvents(1);
  }

  bool WaitForEvents(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before waiting, so an event that came earlier is not missed. False
    // after ten seconds means that too few events arrived.
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return events_.size() >= count; });
  }

  // Holds its own copy of the server's data, so tests can look at it long after the sink call has
  // returned.
  struct Event {
    MediaServerInfo server;
    bool arrived;
  };

  ScriptedServer server_;
  UpnpMediaServerNetwork network_{[] {
    ControlPointOptions options;
    options.useNetwork = false;
    return options;
  }()};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// Follows one server from arrival to departure. The request count is checked along the way: 2
// after the first Browse, 3 after the second, and still 3 after the one that follows the
// departure.
TEST_F(NetworkTest, AServerArrivesIsBrowsedAndLeaves) {
  ASSERT_TRUE(Announce("dev-1"));
  EXPECT_TRUE(network_.Running());
  {
    // The lock is held only in this block. WaitForEvents locks the same mutex later, and the sink
    // needs it to report the departure.
    std::lock_guard<std::mutex> lock(mutex_);
    // The description says "uuid:dev-1"; the sink and Browse use the UDN without that prefix.
    EXPECT_EQ(events_[0].server.udn, "dev-1");
    EXPECT_EQ(events_[0].server.friendlyName, "Scripted dev-1");
    EXPECT_EQ(events_[0].server.location, server_.Url("/desc.xml"));
    EXPECT_TRUE(events_[0].server.contentDirectory);
    EXPECT_TRUE(events_[0].arrived);
  }
  server_.Script("/cds/control", Answer(200, BrowseAnswer("Song")));
  BrowsePage page = network_.Browse("dev-1", "64", 5, 0, In(10000));
  ASSERT_NE(page.result, nullptr) << page.failure;
  ASSERT_EQ(page.result->objects.size(), 1u);
  EXPECT_EQ(page.result->objects[0].title, "Song");
  EXPECT_EQ(page.address, server_.Url("/cds/control"));
  EXPECT_TRUE(page.failure.empty());

  std::vector<ScriptedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Request 0 was the description, so the Browse is request 1. Here the requested count of 0 must
  // be sent as 0, not left out or replaced.
  const std::string& body = requests[1].body;
  for (const char* argument :
       {"<ObjectID>64</ObjectID>", "<BrowseFlag>BrowseDirectChildren</BrowseFlag>",
        "<Filter>*</Filter>", "<StartingIndex>5</StartingIndex>",
        "<RequestedCount>0</RequestedCount>", "<SortCriteria></SortCriteria>"}) {
    EXPECT_NE(body.find(argument), std::string::npos) << argument;
  }
  // An explicit count goes on the wire as it is given.
  server_.Script("/cds/control", Answer(200, BrowseAnswer("Counted")));
  page = network_.Browse("dev-1", "64", 5, 500, In(10000));
  ASSERT_NE(page.result, nullptr) << page.failure;
  ASSERT_EQ(server_.Requests().size(), 3u);
  EXPECT_NE(server_.Requests()[2].body.find("<RequestedCount>500</RequestedCount>"),
            std::string::npos);

  // The departure must have reached the sink before the next Browse, or that Browse could still
  // find the server.
  network_.InjectDatagram(ByeBye("dev-1"), "127.0.0.1");
  ASSERT_TRUE(WaitForEvents(2));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(events_[1].server.udn, "dev-1");
    EXPECT_FALSE(events_[1].arrived);
  }
  page = network_.Browse("dev-1", "64", 0, 0, In(10000));
  EXPECT_EQ(page.result, nullptr);
  EXPECT_EQ(page.failure, "server gone");
  EXPECT_EQ(server_.Requests().size(), 3u) << "nothing sent to a server that left";
}

// Two reasons to fail without sending: a UDN that was never announced, and a server whose
// description lists no ContentDirectory. The second is still reported to the sink, with
// contentDirectory false.
TEST_F(NetworkTest, NoRequestWithoutAServerToAsk) {
  EXPECT_EQ(network_.Browse("never-seen", "0", 0, 0, In(10000)).failure, "server gone");
  ASSERT_TRUE(Announce("dev-2", false));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_FALSE(events_[0].server.contentDirectory);
  }
  BrowsePage page = network_.Browse("dev-2", "0", 0, 0, In(10000));
  EXPECT_EQ(page.failure, "server has no ContentDirectory service");
  EXPECT_TRUE(page.address.empty());
  // The single request is the description read during the announcement; neither Browse added one.
  EXPECT_EQ(server_.Requests().size(), 1u) << "only the description was read";
}

// An empty 500 answer is named by its status, a 500 with a SOAP fault by the fault's code, and a
// 200 that is not SOAP counts as unreadable.
TEST_F(NetworkTest, AFailedAnswerEndsTheWaitAtOnceWithItsReason) {
  ASSERT_TRUE(Announce("dev-3"));
  struct Case {
    ScriptedAnswer answer;
    const char* failure;
  } cases[] = {
      {Answer(500, ""), "HTTP 500"},
      {Answer(500, kFault701), "SOAP fault 701"},
      {Answer(200, "<notsoap/>"), "unreadable answer"},
  };
  for (const Case& c : cases) {
    server_.Script("/cds/control", c.answer);
    // The deadline is far off on purpose: timedOut false then shows that the answer itself ended
    // the wait.
    BrowsePage page = network_.Browse("dev-3", "0", 0, 0, In(30000));
    EXPECT_EQ(page.result, nullptr);
    EXPECT_EQ(page.failure, c.failure);
    EXPECT_FALSE(page.timedOut) << c.failure;
  }
}

TEST_F(NetworkTest, NoAnswerByTheDeadlineAndTheLateOneIsNeverTakenForTheNext) {
  ASSERT_TRUE(Announce("dev-4"));
  // A stalled answer keeps the request open, so the short deadline below is what ends the Browse.
  server_.Script("/cds/control", Answer(200, "", ScriptedAnswer::Mode::kStall));
  BrowsePage late = network_.Browse("dev-4", "0", 0, 0, In(300));
  EXPECT_EQ(late.result, nullptr);
  EXPECT_TRUE(late.timedOut) << late.failure;

  server_.Script("/cds/control", Answer(200, BrowseAnswer("Fresh")));
  // The first request is still open at this point. The title proves that this Browse got the
  // answer to its own request.
  BrowsePage fresh = network_.Browse("dev-4", "0", 0, 0, In(10000));
  ASSERT_NE(fresh.result, nullptr) << fresh.failure;
  EXPECT_EQ(fresh.result->objects[0].title, "Fresh");
  network_.Stop();  // answers the stalled request, which nobody waits for any more
}

// A Browse that is waiting when the network stops fails with "stopped", long before its deadline
// of one minute. One started afterwards finds no server and fails with "server gone".
TEST_F(NetworkTest, StopAnswersABrowseThatWaits) {
  ASSERT_TRUE(Announce("dev-5"));
  server_.Script("/cds/control", Answer(200, "", ScriptedAnswer::Mode::kStall));
  BrowsePage page;
  // Only this thread writes page, and the test reads it after join, so it needs no lock.
  std::thread host([&] { page = network_.Browse("dev-5", "0", 0, 0, In(60000)); });
  // Two requests mean the description and the Browse, so Stop comes when the Browse is already on
  // its way and not before it began.
  ASSERT_TRUE(server_.WaitForRequests(2));
  network_.Stop();
  host.join();
  EXPECT_EQ(page.result, nullptr);
  EXPECT_EQ(page.failure, "stopped");
  EXPECT_FALSE(network_.Running());
  EXPECT_EQ(network_.Browse("dev-5", "0", 0, 0, In(10000)).failure, "server gone");
}

// A Browse sent ahead is the one the next Browse with the same arguments waits for; a Browse
// that asks something else, or a drop, leaves its answer unused.
TEST_F(NetworkTest, ABrowseSentAheadIsTakenOnlyByTheBrowseThatAsksTheSame) {
  ASSERT_TRUE(Announce("dev-6"));
  server_.Script("/cds/control", Answer(200, BrowseAnswer("Ahead")));
  network_.BrowseAhead("dev-6", "64", 5, 0);
  // Waiting for the request before calling Browse shows that BrowseAhead sent it by itself.
  ASSERT_TRUE(server_.WaitForRequests(2));
  BrowsePage page = network_.Browse("dev-6", "64", 5, 0, In(10000));
  ASSERT_NE(page.result, nullptr) << page.failure;
  EXPECT_EQ(page.result->objects[0].title, "Ahead");
  EXPECT_EQ(page.address, server_.Url("/cds/control"));
  EXPECT_EQ(server_.Requests().size(), 2u) << "the Browse sent nothing of its own";
  EXPECT_NE(server_.Requests()[1].body.find("<StartingIndex>5</StartingIndex>"), std::string::npos);

  // The Browse sent ahead always asks for start 9 and count 0. The first two cases change one
  // argument each; the third asks for the same again, but after the drop it must send its own
  // request.
  struct Case {
    const char* name;
    uint32_t browsed;  // the StartingIndex of the Browse after the one sent ahead from 9, ...
    uint32_t count;    // ... and its RequestedCount (the one ahead asked for all, 0)
    bool drop;
  } cases[] = {{"another start", 10, 0, false},
               {"another count", 9, 500, false},
               {"dropped first", 9, 0, true}};
  for (const Case& c : cases) {
    // The server's request list grows through the whole test, so each case counts from where it
    // began.
    const size_t before = server_.Requests().size();
    server_.Script("/cds/control", Answer(200, BrowseAnswer("Unused")));
    server_.Script("/cds/control", Answer(200, BrowseAnswer("Asked")));
    network_.BrowseAhead("dev-6", "64", 9, 0);
    // Answers are handed out in the order they were scripted. The request sent ahead must
    // therefore arrive first to get "Unused" and leave "Asked" for the Browse.
    ASSERT_TRUE(server_.WaitForRequests(before + 1)) << c.name;
    if (c.drop) network_.DropBrowseAhead();
    page = network_.Browse("dev-6", "64", c.browsed, c.count, In(10000));
    ASSERT_NE(page.result, nullptr) << c.name << ": " << page.failure;
    EXPECT_EQ(page.result->objects[0].title, "Asked") << c.name;
    // One request sent ahead and one by the Browse itself; just one would mean that the wrong
    // answer had been taken.
    EXPECT_EQ(server_.Requests().size(), before + 2) << c.name;
  }
}

// The network's end while a Browse is ahead: its answer is freed, and a later Browse fails at
// once instead of waiting for it.
TEST_F(NetworkTest, StopDropsABrowseSentAhead) {
  ASSERT_TRUE(Announce("dev-7"));
  server_.Script("/cds/control", Answer(200, "", ScriptedAnswer::Mode::kStall));
  network_.BrowseAhead("dev-7", "64", 5, 0);
  // Makes sure the request sent ahead is open when the network stops.
  ASSERT_TRUE(server_.WaitForRequests(2));
  network_.Stop();
  // The arguments equal those sent ahead, so without the drop this Browse would be matched with a
  // request that gets no answer and would wait out its minute.
  BrowsePage page = network_.Browse("dev-7", "64", 5, 0, In(60000));
  EXPECT_EQ(page.result, nullptr);
  EXPECT_EQ(page.failure, "server gone");
  EXPECT_FALSE(page.timedOut);
}

}  // namespace
}  // namespace lumenhall
