// The SSDP sockets' calls on Winsock2, over loopback: a datagram larger than the buffer is told
// apart (Winsock reports WSAEMSGSIZE instead of the size), and the interface list leaves
// loopback out.
#include "upnp/net/datagram_socket.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/socket_layer.h"
#include "upnp/net/poller.h"

namespace lumenhall {
namespace {

class DatagramSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sockets_.Started());
    loopback_.s_addr = htonl(INADDR_LOOPBACK);
    receiver_ = OpenDatagramSocket();
    sender_ = OpenDatagramSocket();
    ASSERT_GE(receiver_, 0);
    ASSERT_GE(sender_, 0);
    ASSERT_TRUE(BindSearcher(receiver_, loopback_, 1));
    ASSERT_TRUE(BindSearcher(sender_, loopback_, 1));
    socklen_t size = sizeof address_;
    ASSERT_EQ(getsockname(receiver_, reinterpret_cast<sockaddr*>(&address_), &size), 0);
  }
  void TearDown() override {
    if (receiver_ >= 0) CloseDatagramSocket(receiver_);
    if (sender_ >= 0) CloseDatagramSocket(sender_);
  }

  // Waits (bounded) until the receiver has a datagram, then reads it into a buffer of capacity.
  int64_t SendAndReceive(const std::string& datagram, size_t capacity, std::string* read) {
    SendDatagram(sender_, datagram, address_);
    Poller poller;
    PollEvent event{};
    if (!poller.Add(receiver_, kPollReadable, 1) || poller.Wait(&event, 1, 5000) != 1) return -2;
    std::string buffer(capacity, '\0');
    sockaddr_in from{};
    int64_t size = ReceiveDatagram(receiver_, &buffer[0], capacity, &from);
    EXPECT_EQ(from.sin_addr.s_addr, loopback_.s_addr);
    *read = buffer.substr(0, size > 0 && static_cast<size_t>(size) < capacity ? size : capacity);
    return size;
  }

  SocketLayer sockets_;
  in_addr loopback_{};
  sockaddr_in address_{};
  int receiver_ = -1;
  int sender_ = -1;
};

TEST_F(DatagramSocketTest, ADatagramThatFitsIsReadWhole) {
  std::string read;
  EXPECT_EQ(SendAndReceive("NOTIFY * HTTP/1.1\r\n\r\n", 64, &read), 21);
  EXPECT_EQ(read, "NOTIFY * HTTP/1.1\r\n\r\n");
  sockaddr_in from{};
  char buffer[8];
  EXPECT_EQ(ReceiveDatagram(receiver_, buffer, sizeof buffer, &from), -1) << "none waiting";
}

TEST_F(DatagramSocketTest, ADatagramLargerThanTheBufferReportsMoreThanTheBuffer) {
  std::string read;
  EXPECT_GT(SendAndReceive(std::string(100, 'x'), 64, &read), 64);
  // The socket stays usable: the next datagram is read whole.
  EXPECT_EQ(SendAndReceive("next", 64, &read), 4);
  EXPECT_EQ(read, "next");
}

TEST_F(DatagramSocketTest, TheInterfaceListLeavesLoopbackOutAndKeepsItsBound) {
  for (const in_addr& address : MulticastInterfaces(32)) {
    EXPECT_NE(address.s_addr, loopback_.s_addr);
  }
  EXPECT_TRUE(MulticastInterfaces(0).empty());
}

}  // namespace
}  // namespace lumenhall
