// The follow-up search against real sockets, on the client side of a private test network: it
// goes out once the first search's answers are due, but only on an interface that had no answer
// (where a datagram may have been lost), never where a server has answered already.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/control_point/control_point_rig.h"
#include "tests/control_point/scripted_server.h"
#include "tests/network/test_network.h"
#include "upnp/control_point/control_point.h"

namespace lumenhall {
namespace {

constexpr uint32_t kRepeatMs = 300;
// How long the test looks for searches after the first: well past the follow-up's time.
constexpr int kLookMs = kRepeatMs + 2000;

// A socket on the SSDP group in the client namespace: it sees every search sent there.
class SearchListener {
 public:
  SearchListener() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    ip_mreq membership{};
    membership.imr_multiaddr = group.sin_addr;
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    ready_ = bind(fd_, reinterpret_cast<sockaddr*>(&group), sizeof group) == 0 &&
             setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
  }
  ~SearchListener() { close(fd_); }

  bool Ready() const { return ready_; }

  // The next M-SEARCH within timeoutMs, with its sender in *sender; false when none came.
  bool NextSearch(int timeoutMs, sockaddr_in* sender) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      pollfd ready{fd_, POLLIN, 0};
      if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
      char datagram[2048];
      socklen_t length = sizeof *sender;
      ssize_t got = recvfrom(fd_, datagram, sizeof datagram, 0,
                             reinterpret_cast<sockaddr*>(sender), &length);
      if (got > 0 && std::string(datagram, static_cast<size_t>(got)).rfind("M-SEARCH", 0) == 0) {
        return true;
      }
    }
  }

  // Answers a search at its sender's socket, as a media server would.
  void Answer(const sockaddr_in& sender, const std::string& answer) {
    sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&sender),
           sizeof sender);
  }

 private:
  int fd_ = -1;
  bool ready_ = false;
};

TEST(FollowUpSearchTest, GoesOutOnlyOnAnInterfaceThatHadNoAnswer) {
  TestNetwork network;
  if (!network.Available()) GTEST_SKIP() << network.Reason();
  ASSERT_TRUE(network.EnterClient());
  ScriptedServer description;  // where the answer points; what it serves does not matter here
  struct Case {
    bool answered;
    int searches;  // sent within the look
  };
  for (const Case& test : {Case{false, 2}, Case{true, 1}}) {
    SCOPED_TRACE(test.answered ? "answered" : "no answer");
    SearchListener listener;
    ASSERT_TRUE(listener.Ready());
    ControlPointOptions options;
    options.searchRepeatMs = kRepeatMs;
    options.searchIntervalMs = 600000;
    ControlPointRig rig(options);
    sockaddr_in sender{};
    ASSERT_TRUE(listener.NextSearch(10000, &sender));
    if (test.answered) {
      listener.Answer(sender, SearchAnswer("4c4d0003-0000-4000-8000-00000000f011",
                                           description.Url("/description.xml")));
    }
    int searches = 1;
    while (listener.NextSearch(kLookMs, &sender)) ++searches;
    EXPECT_EQ(searches, test.searches);
  }
}

}  // namespace
}  // namespace lumenhall
