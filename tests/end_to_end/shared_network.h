// The one test network of the end-to-end test program, made on first use and removed at the
// program's end: minidlna and gerbera serving a media folder of tracks (host_program_test.cpp),
// and a scripted media server for the failures real servers do not make
// (host_failures_test.cpp). The test thread stays in the client namespace from then on, so
// the programs it runs start there.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "tests/end_to_end/scripted_media_server.h"
#include "tests/network/test_network.h"

namespace lumenhall {

struct SharedNetwork {
  TestNetwork network;
  TemporaryFolder media;
  std::unique_ptr<ScriptedMediaServer> scripted;
  std::string skipReason;         // why there is no network (no root)
  std::string failure;            // why the set-up failed
  std::set<std::string> indexed;  // the kinds of server seen to show every track
};

// The shared network, set up by StartMediaServers and StartScriptedServer on first use.
SharedNetwork& Shared();

// Each starts its servers on the network; empty when they started, else why not.
std::string StartMediaServers(SharedNetwork& net);
std::string StartScriptedServer(SharedNetwork& net);

// The path of the server side's network namespace (/var/run/netns/NAME), empty when unknown.
std::string ServerNamespacePath(const SharedNetwork& net);

// In a test: skips without a network, fails when it could not be set up.
#define USE_SHARED_NETWORK(net)                                \
  SharedNetwork& net = Shared();                               \
  if (!net.skipReason.empty()) GTEST_SKIP() << net.skipReason; \
  ASSERT_EQ(net.failure, "")

}  // namespace lumenhall
