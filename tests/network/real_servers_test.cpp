// The control point against real media servers on a private test network: discovery with the
// configured name and UDN, Browse of the root and of child containers, and both ways a server
// leaves (a clean stop says byebye; a killed one falls silent until its max-age runs out). The
// same source runs on Linux and under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/control_point/control_point_rig.h"
#include "tests/network/port_squatter.h"
#include "tests/network/test_network.h"
#include "upnp/control_point/control_point.h"

namespace lumenhall {
namespace {

struct Kind {
  const char* name;
  const char* uuid;
  // Long enough to span the gap between two renewals while the server runs: minidlna announces
  // every second; gerbera only answers the searches, up to MX (1) second late.
  uint32_t lifetimeMs;
};

const Kind kKinds[] = {
    {"minidlna", "4c4d0001-0000-4000-8000-00000000d1a1", 3000},
    {"gerbera", "4c4d0002-0000-4000-8000-0000000ce4be", 6000},
};

// A server of one kind on its own network, with a media folder of two tracks in two
// sub-folders, and the test thread in the client namespace.
class RealServerTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (!network_.Available()) GTEST_SKIP() << network_.Reason();
    if (!TestNetwork::ServerInstalled(GetParam().name)) {
      GTEST_SKIP() << GetParam().name << " is not installed (./run setup installs it)";
    }
    ASSERT_FALSE(media_.Path().empty());
    // Well-formed files: the servers skip empty ones, and gerbera's image reader aborts the
    // whole server on a broken picture.
    ASSERT_TRUE(media_.Write("Music/alpha.mp3", SilentMp3()));
    ASSERT_TRUE(media_.Write("Music/beta.mp3", SilentMp3()));
    ASSERT_TRUE(media_.Write("Spoken/gamma.mp3", SilentMp3()));
    ServerOptions options;
    options.friendlyName = std::string("Lumenhall ") + GetParam().name;
    options.uuid = GetParam().uuid;
    options.notifyInterval = 1;  // gerbera raises it to its minimum
    pid_ = network_.StartServer(GetParam().name, media_.Path(), options);
    ASSERT_GT(pid_, 0) << GetParam().name << " did not start";
    ASSERT_TRUE(network_.EnterClient());
  }

  // Frequent searches keep a server that announces rarely (gerbera) renewed.
  static ControlPointOptions Options(uint32_t lifetimeMs) {
    ControlPointOptions options;
    options.searchRepeatMs = 500;
    options.searchIntervalMs = 1000;
    options.minDeviceLifetimeMs = lifetimeMs;
    options.maxDeviceLifetimeMs = lifetimeMs;
    return options;
  }

  MediaServerDevice* AwaitArrival(ControlPointRig& rig) {
    if (!rig.WaitForDeviceEvent(0, GetParam().uuid, 1)) return nullptr;
    for (const DeviceEvent& event : rig.Devices()) {
      if (event.udn == GetParam().uuid && event.arrived == 1) return event.device;
    }
    return nullptr;
  }

  TestNetwork network_;
  TemporaryFolder media_;
  pid_t pid_ = -1;
};

// Item titles below "0", walking containers breadth first (bounded).
std::set<std::string> ItemTitles(ControlPointRig& rig, MediaServerDevice* device) {
  std::set<std::string> titles;
  std::vector<std::string> pending = {"0"};
  for (size_t walked = 0; walked < pending.size() && walked < 40; ++walked) {
    BrowseCall call = rig.BrowseAndWait(device, pending[walked]);
    if (call.error != kBrowseOk || call.result == nullptr) continue;
    for (const ContentObject& object : call.result->objects) {
      if (object.isContainer) {
        pending.push_back(object.id);
      } else {
        titles.insert(object.title);
      }
    }
  }
  return titles;
}

bool HasTitle(const std::set<std::string>& titles, const std::string& stem) {
  for (const std::string& title : titles) {
    if (title == stem || title.rfind(stem + ".", 0) == 0) return true;
  }
  return false;
}

TEST_P(RealServerTest, IsDiscoveredBrowsedAndLeavesWithByeBye) {
  // The byebye reaches the control point although another process holds port 1900.
  PortSquatter squatter;
  ASSERT_TRUE(squatter.Bound());
  // Lifetimes far beyond the test: a departure can only come from the byebye.
  ControlPointRig rig(Options(600000));
  MediaServerDevice* device = AwaitArrival(rig);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->friendlyName, std::string("Lumenhall ") + GetParam().name);
  ASSERT_NE(FindService(device, kContentDirectoryServiceType), nullptr);

  BrowseCall root = rig.BrowseAndWait(device, "0");
  ASSERT_EQ(root.error, kBrowseOk);
  ASSERT_NE(root.result, nullptr);
  EXPECT_FALSE(root.result->objects.empty());
  for (const ContentObject& object : root.result->objects) {
    EXPECT_FALSE(object.id.empty());
    EXPECT_TRUE(object.isContainer) << object.title;
  }

  // The servers index in the background: look again until the files show (bounded).
  std::set<std::string> titles;
  for (int attempt = 0; attempt < 20; ++attempt) {
    titles = ItemTitles(rig, device);
    if (HasTitle(titles, "alpha") && HasTitle(titles, "beta")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_TRUE(HasTitle(titles, "alpha"));
  EXPECT_TRUE(HasTitle(titles, "beta"));

  size_t before = rig.Devices().size();
  ASSERT_TRUE(network_.StopServer(pid_, false));
  EXPECT_TRUE(rig.WaitForDeviceEvent(before, GetParam().uuid, 0));
}

TEST_P(RealServerTest, SilencePastMaxAgeIsADeparture) {
  ControlPointRig rig(Options(GetParam().lifetimeMs));
  ASSERT_NE(AwaitArrival(rig), nullptr);
  size_t before = rig.Devices().size();
  ASSERT_TRUE(network_.StopServer(pid_, true));
  EXPECT_TRUE(rig.WaitForDeviceEvent(before, GetParam().uuid, 0));
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lumenhall
