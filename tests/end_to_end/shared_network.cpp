/*
 * Builds the test network on the first call of Shared() and gives later callers the same object,
 * with any skip reason or failure kept in it, so a set-up that failed is not tried again.
 */
#include "tests/end_to_end/shared_network.h"

#include <gtest/gtest.h>

namespace lumenhall {

namespace {

SharedNetwork* shared = nullptr;

class SharedNetworkEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete shared;
    shared = nullptr;
  }
};

// Registered while globals are initialised, before any test runs; gtest owns the environment and
// calls its TearDown after the last test.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SharedNetworkEnvironment);

}  // namespace

std::string ServerNamespacePath(const SharedNetwork& net) {
  std::string netns;
  if (TestNetwork::RunTool({"netns", net.network.Name(), "server"}, &netns) != 0) return "";
  while (!netns.empty() && netns.back() == '\n') netns.pop_back();
  return netns.empty() ? "" : "/var/run/netns/" + netns;
}

SharedNetwork& Shared() {
  if (shared == nullptr) {
    shared = new SharedNetwork;
    if (!shared->network.Available()) {
      shared->skipReason = shared->network.Reason();
    } else {
      shared->failure = StartMediaServers(*shared);
      if (shared->failure.empty()) shared->failure = StartScriptedServer(*shared);
      if (shared->failure.empty() && !shared->network.EnterClient()) {
        shared->failure = "cannot enter the client namespace";
      }
    }
  }
  return *shared;
}

}  // namespace lumenhall
