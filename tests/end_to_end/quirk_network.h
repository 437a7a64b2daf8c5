// The quirk tables' one test network, made on first use and removed at the program's end: the
// quirk server in the server namespace (with a second address there, another host of the
// network), a service of the client's own on the client's loopback that no remote server may
// send the client to, and one folder per quirk. The test thread stays in the client namespace.
#pragma once

#include <memory>
#include <string>

#include "tests/end_to_end/quirk_media_server.h"
#include "tests/network/test_network.h"
#include "tests/support/test_http_server.h"

namespace lumenhall {

// The server's name, and the second address of its namespace.
inline constexpr char kQuirkServer[] = "Quirks";
inline constexpr char kOtherHost[] = "10.77.0.3";

// What the items' content is: the server's track, the two resources of an item with a
// transcode, and the bytes of the client's own service.
struct QuirkContents {
  std::string track;
  std::string transcode;
  std::string original;
  std::string own;
};

struct QuirkNetwork {
  TestNetwork network;
  std::unique_ptr<QuirkMediaServer> server;
  std::unique_ptr<TestHttpServer> ownService;  // on the client's loopback
  QuirkContents contents;
  std::string skipReason;  // why there is no network (no root)
  std::string failure;     // why the set-up failed
};

QuirkNetwork& Quirks();

// In a test: skips without a network, fails when it could not be set up.
#define USE_QUIRK_NETWORK(net)                                 \
  QuirkNetwork& net = Quirks();                                \
  if (!net.skipReason.empty()) GTEST_SKIP() << net.skipReason; \
  ASSERT_EQ(net.failure, "")

}  // namespace lumenhall
