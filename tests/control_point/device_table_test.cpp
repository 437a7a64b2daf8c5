// Who owns a UDN, and who has a place in the device table, after a sequence of announcements:
// the attacks of hosts that fill the table or squat a UDN, and what real servers do. Each row
// is a sequence of steps; its Expect steps state who owns a UDN at that point (a host, or
// nobody) and how many devices are present.
//
// Hosts are HTTP hosts on their own loopback addresses (127.0.0.10 and up); announcements are
// handed in through InjectSsdpDatagram with a host's address as their sender, so that a spoofed
// datagram is one with the address of a host that never sent it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/control_point/control_point_rig.h"
#include "tests/control_point/loopback_host.h"
#include "tests/control_point/scripted_server.h"
#include "tests/control_point/server_paths.h"
#include "upnp/control_point/control_point.h"

namespace lumenhall {
namespace {

std::string HostAddress(int host) {
  return "127.0.0." + std::to_string(10 + host);
}

// What an announcement's LOCATION is, on its sender's host unless said otherwise.
enum class Where {
  kReadable,   // a description of the UDN, named "UDN TAG"
  kStarting,   // 404 until the host is started, then a description named "UDN started"
  kMissing,    // 404: the host answers, but with no description
  kOtherUdn,   // a description of another device
  kSilent,     // the connection is taken and never answered
  kRefused,    // a port where nothing listens
  kElsewhere,  // on another host than the sender (never read)
};

// A host of the table; the responder reads whether it has started.
struct Host {
  explicit Host(int index)
      : server(HostAddress(index), [this](const HostRequest& request) {
          return AnnouncedServerAnswer(request.path, started.load());
        }) {}
  std::atomic<bool> started{false};
  LoopbackHost server;
};

struct Step {
  enum Kind { kAlive, kByeBye, kStart, kPause, kExpect, kExpectPresent, kExpectNotAsked };
  Kind kind = kAlive;
  std::string sender;  // the datagram's source address
  int host = -1;       // the sending host's index, when it is one of the table's hosts
  std::string udn;
  Where where = Where::kReadable;
  std::string tag = "1";
  int maxAge = 1800;
  // kExpect: the owner's host (-1: nobody) and its friendlyName; kExpectPresent: the count;
  // kPause: milliseconds.
  int number = 0;
  std::string name;
};

Step Make(Step::Kind kind, int host = -1, const std::string& udn = "") {
  Step step;
  step.kind = kind;
  step.host = host;
  if (host >= 0) step.sender = HostAddress(host);
  step.udn = udn;
  return step;
}
Step Alive(int host, const std::string& udn, Where where, const std::string& tag = "1",
           int maxAge = 1800) {
  Step step = Make(Step::kAlive, host, udn);
  step.where = where;
  step.tag = tag;
  step.maxAge = maxAge;
  return step;
}
// An announcement from an address with no host behind it.
Step AliveFrom(const std::string& sender, const std::string& udn) {
  Step step = Make(Step::kAlive, -1, udn);
  step.sender = sender;
  step.where = Where::kElsewhere;
  step.maxAge = 86400;
  return step;
}
Step Bye(int host, const std::string& udn) {
  return Make(Step::kByeBye, host, udn);
}
Step Start(int host) {
  return Make(Step::kStart, host);
}
Step Pause(int ms) {
  Step step = Make(Step::kPause);
  step.number = ms;
  return step;
}
Step Owner(const std::string& udn, int host, const std::string& name) {
  Step step = Make(Step::kExpect, -1, udn);
  step.number = host;
  step.name = name;
  return step;
}
Step Nobody(const std::string& udn) {
  return Owner(udn, -1, "");
}
Step Present(size_t count) {
  Step step = Make(Step::kExpectPresent);
  step.number = static_cast<int>(count);
  return step;
}
// The host was never asked for anything.
Step NotAsked(int host) {
  return Make(Step::kExpectNotAsked, host);
}

using Steps = std::vector<Step>;

Steps operator+(Steps a, const Steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `perHost` readable devices from each of the hosts first..first+hosts-1.
Steps ReadableFlood(int first, int hosts, int perHost) {
  Steps steps;
  for (int h = first; h < first + hosts; ++h) {
    for (int d = 0; d < perHost; ++d) {
      steps.push_back(Alive(h, "flood-" + std::to_string(h) + "-" + std::to_string(d),
                            Where::kReadable, "1", 86400));
    }
  }
  return steps;
}

// Announcements with the real server's own address (host 0) that no host sent: LOCATIONs on
// its host that answer 404, describe the real server (another UDN), or refuse.
Steps Spoofed(int count) {
  Steps steps;
  const Where kinds[] = {Where::kMissing, Where::kOtherUdn, Where::kRefused};
  for (int i = 0; i < count; ++i) {
    steps.push_back(Alive(0, "spoof-" + std::to_string(i), kinds[i % 3], "1", 86400));
  }
  return steps;
}

struct Row {
  Row(const char* name, Steps steps, std::function<void(ControlPointOptions&)> options = nullptr)
      : name(name), steps(std::move(steps)), options(std::move(options)) {}
  const char* name;
  Steps steps;
  std::function<void(ControlPointOptions&)> options;
};

// The devices present: arrivals less departures, by UDN.
std::map<std::string, MediaServerDevice*> PresentDevices(ControlPointRig& rig) {
  std::map<std::string, MediaServerDevice*> present;
  for (const DeviceEvent& event : rig.Devices()) {
    if (event.arrived) {
      present[event.udn] = event.device;
    } else {
      present.erase(event.udn);
    }
  }
  return present;
}

std::string LocationOf(int host, const Step& step) {
  const std::string base = "http://" + HostAddress(host);
  switch (step.where) {
    case Where::kReadable:
      return "/d/" + step.udn + "/" + step.tag + ".xml";
    case Where::kStarting:
      return "/starting/" + step.udn + ".xml";
    case Where::kMissing:
      return "/missing/" + step.udn + ".xml";
    case Where::kOtherUdn:
      return "/other/" + step.udn + ".xml";
    case Where::kSilent:
      return "/silent/" + step.udn + ".xml";
    case Where::kRefused:
      return base + ":1/" + step.udn + ".xml";
    case Where::kElsewhere:
      return "http://127.9.9.9/" + step.udn + ".xml";
  }
  return "";
}

void RunRow(const Row& row) {
  SCOPED_TRACE(row.name);
  ControlPointOptions options = ControlPointRig::LoopbackOptions();
  options.descriptionTimeoutMs = 2000;  // reads that are never answered end within a row
  if (row.options) row.options(options);
  std::map<int, std::unique_ptr<Host>> hosts;
  for (const Step& step : row.steps) {
    if (step.host >= 0 && hosts.count(step.host) == 0) {
      hosts[step.host] = std::make_unique<Host>(step.host);
      ASSERT_TRUE(hosts[step.host]->server.Ready()) << HostAddress(step.host);
    }
  }
  ControlPointRig rig(options);
  for (size_t i = 0; i < row.steps.size(); ++i) {
    const Step& step = row.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    switch (step.kind) {
      case Step::kAlive: {
        std::string location = LocationOf(step.host, step);
        if (location[0] == '/') location = hosts.at(step.host)->server.Url(location);
        rig.Inject(SearchAnswer(step.udn, location, step.maxAge), step.sender);
        break;
      }
      case Step::kByeBye:
        rig.Inject(ByeBye(step.udn), step.sender);
        break;
      case Step::kStart:
        hosts.at(step.host)->started = true;
        break;
      case Step::kPause:
        std::this_thread::sleep_for(std::chrono::milliseconds(step.number));
        break;
      case Step::kExpect: {
        rig.Barrier();
        ASSERT_TRUE(rig.WaitForReadsDone());
        const auto present = PresentDevices(rig);
        const auto found = present.find(step.udn);
        if (step.number < 0) {
          EXPECT_EQ(found, present.end()) << step.udn << " is owned by " << found->second->location;
          break;
        }
        ASSERT_NE(found, present.end()) << step.udn << " is hidden";
        EXPECT_EQ(found->second->friendlyName, step.name);
        EXPECT_EQ(found->second->location.rfind("http://" + HostAddress(step.number) + ":", 0), 0u)
            << found->second->location;
        break;
      }
      case Step::kExpectPresent:
        rig.Barrier();
        ASSERT_TRUE(rig.WaitForReadsDone());
        EXPECT_EQ(PresentDevices(rig).size(), static_cast<size_t>(step.number));
        break;
      case Step::kExpectNotAsked:
        rig.Barrier();
        EXPECT_TRUE(hosts.at(step.host)->server.Requests().empty());
        break;
    }
  }
}

// The real server is host 0 and its UDN "real"; attackers are the other hosts.
TEST(DeviceTableTest, WhoOwnsAUdnAfterEachSequence) {
  const Step realArrives = Alive(0, "real", Where::kReadable);
  const std::vector<Row> rows = {
      // A few hosts fill the table with devices that are read; a real server still gets in,
      // and a host at the most loses one of its own.
      {"8 hosts x 16 readable devices, then a real server",
       ReadableFlood(1, 8, 16) +
           Steps{Present(128), realArrives, Owner("real", 0, "real 1"), Present(128)}},
      {"20 hosts x 16 readable devices, then a real server",
       ReadableFlood(1, 20, 16) + Steps{realArrives, Owner("real", 0, "real 1"), Present(128)}},
      {"40 hosts x 4 readable devices, then a real server",
       ReadableFlood(1, 40, 4) + Steps{realArrives, Owner("real", 0, "real 1"), Present(128)}},
      // The targeted lock-out: datagrams with the real server's address use up nothing of its.
      {"the real server reboots; 16 spoofed announcements with its address come meanwhile",
       Steps{realArrives, Owner("real", 0, "real 1"), Bye(0, "real")} + Spoofed(16) +
           Steps{Alive(0, "real", Where::kReadable, "2"), Owner("real", 0, "real 2"), Present(1)}},
      {"16 spoofed announcements with the real server's address, then it starts",
       Spoofed(16) + Steps{realArrives, Owner("real", 0, "real 1")}},
      {"160 spoofed announcements with the real server's address, then it starts",
       Spoofed(160) + Steps{realArrives, Owner("real", 0, "real 1")}},
      // UDN squatting: a host answers first with the real server's UDN.
      {"a squatter's LOCATION refuses: the real server takes the UDN",
       Steps{Alive(1, "real", Where::kRefused), Nobody("real"), realArrives,
             Owner("real", 0, "real 1")}},
      {"a squatter's LOCATION never answers: the real server takes the UDN while it is read",
       Steps{Alive(1, "real", Where::kSilent), realArrives, Owner("real", 0, "real 1")}},
      {"a squatter's LOCATION is on another host: the real server takes the UDN",
       Steps{AliveFrom("127.0.0.99", "real"), realArrives, Owner("real", 0, "real 1")}},
      {"a squatter's host answers 404: the real server waits, then takes the UDN",
       Steps{Alive(1, "real", Where::kMissing), Nobody("real"), realArrives, Nobody("real"),
             Pause(150), realArrives, Owner("real", 0, "real 1")},
       [](ControlPointOptions& options) { options.readableWaitMs = 100; }},
      // The earlier lock-out: announcements sent once with the longest max-age and LOCATIONs
      // that never give a description.
      {"128 announcements from one host whose reads never end, then a real server",
       [] {
         Steps steps;
         for (int i = 0; i < 128; ++i) {
           steps.push_back(Alive(1, "flood-" + std::to_string(i), Where::kSilent, "1", 86400));
         }
         return steps;
       }() +
           Steps{realArrives, Owner("real", 0, "real 1")}},
      {"128 hosts whose LOCATIONs are elsewhere, then a real server",
       [] {
         Steps steps;
         for (int i = 0; i < 128; ++i) {
           steps.push_back(
               AliveFrom("127.1.0." + std::to_string(i + 1), "flood-" + std::to_string(i)));
         }
         return steps;
       }() +
           Steps{realArrives, Owner("real", 0, "real 1")}},
      // The earlier takeover: a server whose description is not ready yet keeps its UDN from
      // a host that announces it with a readable description of its own.
      {"an impostor announces the UDN of a server still starting; the server starts",
       Steps{Alive(0, "u-1", Where::kStarting), Nobody("u-1"), Alive(1, "u-1", Where::kReadable),
             Nobody("u-1"), Start(0), Alive(0, "u-1", Where::kStarting),
             Owner("u-1", 0, "u-1 started"), Alive(1, "u-1", Where::kReadable),
             Owner("u-1", 0, "u-1 started")},
       [](ControlPointOptions& options) { options.fetchRetryMs = 0; }},
      {"another host announces a device that was read: never read, the device stays",
       Steps{realArrives, Owner("real", 0, "real 1"), Alive(1, "real", Where::kReadable),
             Bye(1, "real"), Owner("real", 0, "real 1"), NotAsked(1)}},
      // A real server's reboot, with and without its byebye.
      {"a server reboots: byebye, then its new LOCATION",
       Steps{realArrives, Owner("real", 0, "real 1"), Bye(0, "real"), Nobody("real"),
             Alive(0, "real", Where::kReadable, "2"), Owner("real", 0, "real 2")}},
      {"a server reboots without a byebye: its new LOCATION",
       Steps{realArrives, Owner("real", 0, "real 1"), Alive(0, "real", Where::kReadable, "2"),
             Owner("real", 0, "real 2"), Present(1)}},
      // The bounds themselves, small: the one at the most loses its stalest device.
      {"a full table: the host with the most loses its stalest device",
       Steps{Alive(0, "a", Where::kReadable), Alive(0, "b", Where::kReadable), Present(2),
             Alive(1, "c", Where::kReadable), Nobody("a"), Owner("b", 0, "b 1"),
             Owner("c", 1, "c 1"), Present(2)},
       [](ControlPointOptions& options) { options.maxTrackedDevices = 2; }},
      {"a host at its share loses its own stalest device",
       Steps{Alive(0, "a", Where::kReadable), Alive(0, "b", Where::kReadable), Present(2),
             Alive(0, "a", Where::kReadable), Alive(0, "c", Where::kReadable), Owner("a", 0, "a 1"),
             Nobody("b"), Owner("c", 0, "c 1"), Present(2)},
       [](ControlPointOptions& options) { options.maxDevicesPerSender = 2; }},
  };
  for (const Row& row : rows) RunRow(row);
}

}  // namespace
}  // namespace lumenhall
