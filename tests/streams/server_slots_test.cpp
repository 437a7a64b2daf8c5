#include "platform/http/server_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/http/http_client.h"
#include "tests/support/test_http_server.h"

namespace lumenhall {
namespace {

using std::chrono::milliseconds;

constexpr uint32_t kLong = 60000;  // a limit no test reaches

// Enter on a thread of its own; entered tells when it got in.
class Waiter {
 public:
  Waiter(ServerSlots& slots, ServerSlots::Request& request, const char* server)
      : thread_([&slots, &request, server, this] {
          result_ = slots.Enter(request, server, aborted);
          entered = true;
        }) {}
  ~Waiter() { Join(); }
  bool Join() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

  std::atomic<bool> aborted{false};
  std::atomic<bool> entered{false};

 private:
  bool result_ = false;
  std::thread thread_;
};

TEST(ServerSlots, AtMostTheLimitPerServerTheRestWaitTheirTurn) {
  ServerSlots slots(kLong, 2, kLong);
  const std::atomic<bool> never{false};
  ServerSlots::Request first, second, elsewhere, third;
  ASSERT_TRUE(slots.Enter(first, "a:80", never));
  ASSERT_TRUE(slots.Enter(second, "a:80", never));
  ASSERT_TRUE(slots.Enter(elsewhere, "b:80", never));  // another server has its own
  Waiter waiting(slots, third, "a:80");
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(waiting.entered.load());  // nothing lets it in before one of the two leaves
  first.Answered();
  first.Touch();
  first.Leave();
  EXPECT_TRUE(waiting.Join());
  EXPECT_EQ(slots.Active("a:80"), 2);
  EXPECT_EQ(slots.Active("b:80"), 1);
  second.Leave();
  second.Leave();  // twice: nothing more
  EXPECT_EQ(slots.Active("a:80"), 1);
}

// An answered request whose body brings nothing stops counting; one still waiting for its
// answer counts however long it waits.
TEST(ServerSlots, IdleRequestsDoNotHoldBackNewOnes) {
  ServerSlots slots(50, 1, kLong);
  const std::atomic<bool> never{false};
  ServerSlots::Request idle, unanswered, next;
  ASSERT_TRUE(slots.Enter(idle, "a:80", never));
  idle.Answered();
  EXPECT_TRUE(slots.Enter(unanswered, "a:80", never));  // once the first fell idle
  Waiter waiting(slots, next, "a:80");
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(waiting.entered.load());
  unanswered.Leave();
  EXPECT_TRUE(waiting.Join());
}

TEST(ServerSlots, AnAbortEndsTheWaitAndTheQueueHasABound) {
  ServerSlots slots(kLong, 1, kLong);
  const std::atomic<bool> never{false};
  ServerSlots::Request holder, aborted;
  ASSERT_TRUE(slots.Enter(holder, "a:80", never));
  {
    Waiter waiting(slots, aborted, "a:80");
    waiting.aborted = true;
    slots.Wake();
    EXPECT_FALSE(waiting.Join());
  }
  EXPECT_EQ(slots.Active("a:80"), 1);

  ServerSlots bounded(kLong, 1, 100);
  ServerSlots::Request held, late;
  ASSERT_TRUE(bounded.Enter(held, "a:80", never));
  EXPECT_TRUE(bounded.Enter(late, "a:80", never));  // after the bound, sent all the same
  EXPECT_EQ(bounded.Active("a:80"), 2);
}

// Past the process's limit, a request waits for its turn and then gets its whole wait for the
// answer: here the turn comes only once the others fell idle, long after the answer's limit.
TEST(ServerSlots, TheTurnDoesNotCountAgainstTheWaitForTheAnswer) {
  const std::vector<uint8_t> content = TestHttpServer::PatternContent(100000);
  TestHttpServer server(content);
  ASSERT_TRUE(server.Listening());
  HttpRequestOptions options;
  options.url = server.Url(HttpScript::kRanges);
  options.headers = {"Range: bytes= 0-"};
  std::vector<std::unique_ptr<HttpClient>> open;
  for (int i = 0; i < ServerSlots::kActivePerServer; ++i) {
    open.push_back(std::make_unique<HttpClient>());
    ASSERT_TRUE(open.back()->Send(options));
  }
  HttpClient late;
  options.headTimeoutMs = 50;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(late.Send(options)) << late.Cause();
  // The others fall idle kIdleMs after their last body byte, which came before start: the
  // turn came later than that by less than kIdleMs, but many times the answer's limit.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(10 * options.headTimeoutMs));
  uint8_t bytes[16];
  EXPECT_EQ(late.ReadBody(bytes, sizeof bytes), 16);
  EXPECT_EQ(bytes[5], content[5]);
}

}  // namespace
}  // namespace lumenhall
