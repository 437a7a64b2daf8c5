// The NOTIFY listener on loopback, with the stack's own HTTP client as the sender: what it
// takes and what it refuses, and the bound on events waiting for the loop. Runs under Wine too.
#include "upnp/events/event_listener.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket_layer.h"
#include "upnp/net/event_loop.h"
#include "upnp/net/event_loop_core.h"
#include "upnp/net/http_transfers.h"

namespace lumenhall {
namespace {

// The id makes each event recognisable when it reaches the handler.
std::string PropertySet(uint32_t id) {
  return "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><SystemUpdateID>" +
         std::to_string(id) + "</SystemUpdateID></e:property></e:propertyset>";
}

// An event loop on a thread of its own, through which the test sends its requests.
class Sender {
 public:
  // The loop exists before the thread that runs it, as the thread reads loop_ at once.
  Sender() : loop_(CreateEventLoop()) {
    thread_ = std::thread([this] { RunEventLoop(loop_); });
  }
  ~Sender() {
    // Stopping comes first: join waits for RunEventLoop to return, which it does once the loop is
    // stopped.
    StopEventLoop(loop_);
    thread_.join();
  }
  // The status of one request, 0 when none came.
  long Send(const std::string& url, const std::string& method, std::vector<std::string> headers,
            const std::string& body) {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    long status = 0;
    // Runs on the loop's thread and works on this call's locals by reference, while the calling
    // thread waits below.
    PostToEventLoop(loop_, [&] {
      HttpRequest request;
      request.url = url;
      request.method = method;
      request.post = true;
      request.body = body;
      request.headers = std::move(headers);
      request.maxBodyBytes = 4096;
      request.connectTimeoutMs = 5000;
      request.totalTimeoutMs = 5000;
      HttpTransfers* http = HttpTransfers::ForLoop(LoopCoreOf(loop_));
      auto finish = [&](HttpResponse& response) {
        std::lock_guard<std::mutex> lock(mutex);
        status = response.status;
        done = true;
        // Notified while the lock is still held, so Send cannot wake, return and destroy `changed`
        // in the middle of this call.
        changed.notify_all();
      };
      // A transfer that never started will not report back, so finish is called by hand; otherwise
      // Send would sit out its whole wait.
      if (http == nullptr || http->Start(request, finish) == 0) {
        HttpResponse none;
        finish(none);
      }
    });
    std::unique_lock<std::mutex> lock(mutex);
    // Well above the 5 seconds allowed to the request, so a timeout of the transfer is reported
    // before this wait gives up. The predicate covers a reply that arrives before the wait begins.
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
    return status;
  }

 private:
  EventLoop* loop_;
  std::thread thread_;
};

// Gives each test a listener that knows subscription 7 with its SID, and a sender to send it
// requests.
class EventListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sockets_.Started());
    ListenerLimits limits;
    // Small enough for a test to fill it with three requests.
    limits.pendingEvents = 3;
    // The handler only stores the event and does not call EventHandled, so each accepted event
    // stays pending until the test releases it.
    listener_ = EventListener::Start("127.0.0.1", limits, [this](ReceivedEvent event) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(event));
    });
    ASSERT_NE(listener_, nullptr);
    // The subscription is announced together with the address its events come from; its SID
    // follows in a second step, as it does when a SUBSCRIBE is answered.
    listener_->Expect(7, "127.0.0.1");
    listener_->SetSid(7, "uuid:seven");
  }

  // An empty `sid` or `seq` leaves that header out, which is how a case sends a request without
  // it.
  std::vector<std::string> Headers(const std::string& sid, const std::string& seq) {
    std::vector<std::string> headers = {"NT: upnp:event", "NTS: upnp:propchange",
                                        "Content-Type: text/xml"};
    if (!sid.empty()) headers.push_back("SID: " + sid);
    if (!seq.empty()) headers.push_back("SEQ: " + seq);
    return headers;
  }

  // Returns a copy made under the lock, so a test can inspect it while the listener goes on
  // receiving.
  std::vector<ReceivedEvent> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  // Declared first, so it is started before the listener and the sender and ends after them.
  SocketLayer sockets_;
  std::unique_ptr<EventListener> listener_;
  Sender sender_;
  std::mutex mutex_;
  std::vector<ReceivedEvent> events_;
};

TEST_F(EventListenerTest, TakesAKnownSubscriptionsEventsAndRefusesTheRest) {
  const std::string url = listener_->CallbackUrl(7);
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(listener_->Port()) + "/event/7");
  EXPECT_EQ(sender_.Send(url, "NOTIFY", Headers("uuid:seven", "3"), PropertySet(9)), 200);
  std::vector<ReceivedEvent> events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].subscription, 7u);
  EXPECT_EQ(events[0].sid, "uuid:seven");
  EXPECT_EQ(events[0].seq, 3u);
  EXPECT_EQ(events[0].sender, "127.0.0.1");
  EXPECT_EQ(events[0].body.systemUpdateId, 9u);
  // Gives back the pending place this event took.
  listener_->EventHandled();

  struct Case {
    const char* what;
    std::string path, method, sid, seq, body;
    long status;
  };
  const std::string root = "http://127.0.0.1:" + std::to_string(listener_->Port());
  // Each row departs from an acceptable request in one point, so the status names that point. In
  // the last row the spaces after the document element are legal XML, which leaves the length as
  // the only reason for 413.
  const Case cases[] = {
      {"an unknown SID", "/event/7", "NOTIFY", "uuid:eight", "4", PropertySet(1), 412},
      {"an unknown subscription", "/event/8", "NOTIFY", "uuid:seven", "4", PropertySet(1), 412},
      {"no callback path", "/", "NOTIFY", "uuid:seven", "4", PropertySet(1), 404},
      {"another method", "/event/7", "PUT", "uuid:seven", "4", PropertySet(1), 405},
      {"no SEQ", "/event/7", "NOTIFY", "uuid:seven", "", PropertySet(1), 400},
      {"a DOCTYPE", "/event/7", "NOTIFY", "uuid:seven", "4",
       "<!DOCTYPE e:propertyset [<!ENTITY a \"b\">]>" + PropertySet(1), 400},
      {"a body past the limit", "/event/7", "NOTIFY", "uuid:seven", "4",
       PropertySet(1) + std::string(kMaxEventBodyBytes, ' '), 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sender_.Send(root + c.path, c.method, Headers(c.sid, c.seq), c.body), c.status);
  }
  EXPECT_EQ(Events().size(), 1u) << "no refused request reached the handler";
  // One refusal for each row, seven in all; the accepted event is not counted. This has to stand
  // before Forget, as the request after it is refused too.
  EXPECT_EQ(listener_->RefusedCount(), sizeof cases / sizeof cases[0]);

  // From here the same SID and path that were answered with 200 above get 412.
  listener_->Forget(7);
  EXPECT_EQ(sender_.Send(url, "NOTIFY", Headers("uuid:seven", "5"), PropertySet(9)), 412)
      << "a forgotten subscription";
}

TEST_F(EventListenerTest, EventsTheLoopHasNotTakenAreBounded) {
  const std::string url = listener_->CallbackUrl(7);
  for (int seq = 1; seq <= 3; ++seq) {
    EXPECT_EQ(sender_.Send(url, "NOTIFY", Headers("uuid:seven", std::to_string(seq)),
                           PropertySet(static_cast<uint32_t>(seq))),
              200);
  }
  // Three events are pending, so a correct fourth is turned away with 503.
  EXPECT_EQ(sender_.Send(url, "NOTIFY", Headers("uuid:seven", "4"), PropertySet(4)), 503);
  // Frees one place. The retry with the same SEQ is then accepted, so the refused attempt left no
  // trace.
  listener_->EventHandled();
  EXPECT_EQ(sender_.Send(url, "NOTIFY", Headers("uuid:seven", "4"), PropertySet(4)), 200);
  // SEQ 1 to 3 and the second attempt at 4.
  EXPECT_EQ(Events().size(), 4u);
}

TEST_F(EventListenerTest, ASubscriptionWhoseSidIsNotKnownYetTakesAnySid) {
  // The initial event may come before the SUBSCRIBE's answer; the loop checks its SID then.
  listener_->Expect(9, "127.0.0.1");
  // Accepted with no SetSid for 9 so far.
  EXPECT_EQ(
      sender_.Send(listener_->CallbackUrl(9), "NOTIFY", Headers("uuid:nine", "0"), PropertySet(1)),
      200);
  // From now on the SID is compared, and uuid:nine, accepted a moment ago, no longer matches.
  listener_->SetSid(9, "uuid:other");
  EXPECT_EQ(
      sender_.Send(listener_->CallbackUrl(9), "NOTIFY", Headers("uuid:nine", "1"), PropertySet(1)),
      412);
}

}  // namespace
}  // namespace lumenhall
