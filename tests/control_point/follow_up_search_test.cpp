// The follow-up search against real sockets, on the client side of a private test network: it
// goes out once the first search's answers are due, but only on an interface that had no answer
// (where a datagram may have been lost), never where a server has answered already.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/socket_layer.h"
#include "tests/control_point/control_point_rig.h"
#include "tests/control_point/scripted_server.h"
#include "tests/control_point/test_socket.h"
#include "tests/network/test_network.h"
#include "upnp/control_point/control_point.h"
#include "upnp/net/datagram_socket.h"
#include "upnp/ssdp/ssdp_message.h"

namespace lumenhall {
namespace {

constexpr uint32_t kRepeatMs = 300;
// How long the test looks for searches after the first: well past the follow-up's time.
constexpr int kLookMs = kRepeatMs + 2000;

// A socket on the SSDP group in the client namespace, made as the control point makes its own
// listener: it sees every search sent there.
class SearchListener {
 public:
  SearchListener() {
    fd_ = OpenDatagramSocket();
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kSsdpPort);
    inet_pton(AF_INET, kSsdpMulticastAddress, &group.sin_addr);
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    ready_ = fd_ >= 0 && BindGroupListener(fd_, group);
    if (ready_) ChangeGroupMembership(fd_, group.sin_addr, any, true);
  }
  ~SearchListener() {
    if (fd_ >= 0) CloseDatagramSocket(fd_);
  }

  bool Ready() const { return ready_; }

  // The next M-SEARCH within timeoutMs, with its sender in *sender; false when none came.
  bool NextSearch(int timeoutMs, sockaddr_in* sender) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0 || !WaitReadable(fd_, static_cast<int>(left))) return false;
      char datagram[2048];
      int64_t got = ReceiveDatagram(fd_, datagram, sizeof datagram, sender);
      if (got > 0 && static_cast<size_t>(got) <= sizeof datagram &&
          std::string(datagram, static_cast<size_t>(got)).rfind("M-SEARCH", 0) == 0) {
        return true;
      }
    }
  }

  // Answers a search at its sender's socket, as a media server would.
  void Answer(const sockaddr_in& sender, const std::string& answer) {
    SendDatagram(fd_, answer, sender);
  }

 private:
  SocketLayer socketLayer_;  // first: the socket needs it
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
