// Discovery under attack: what the hosts of a hostile network cost a running control point,
// one scenario per process, on loopback (HTTP hosts on 127.0.0.10 and up, announcements handed
// in as if they came from those addresses). Each scenario ends with a real server (host 0)
// announcing itself, and prints how long it took to arrive, or "hidden" when it had not after
// the bound, with the process's resident memory.
//   hostile_discovery_bench SCENARIO
// Scenarios: hosts-8x16, hosts-20x16, hosts-40x4 (readable devices from a few hosts first),
// spoofed-reboot (16 announcements with the real server's address while it reboots),
// spoofed-start (the same before it first starts), squat-refused and squat-silent (its UDN
// announced first by another host, whose LOCATION refuses or never answers), and
// location-changes (a server that changes its LOCATION 500 times a second while the host does
// not refresh; LUMENHALL_BENCH_SECONDS, default 64: resident memory before and after).
// Output: one line, "SCENARIO real=MS|hidden rss_kb=N [more]".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "directory/network_root.h"
#include "platform/media_server_network/upnp_media_server_network.h"
#include "tests/control_point/control_point_rig.h"
#include "tests/control_point/loopback_host.h"
#include "tests/control_point/scripted_server.h"
#include "tests/control_point/server_paths.h"

namespace lumenhall {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kHiddenAfter = std::chrono::seconds(10);

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::string HostAddress(int host) {
  return "127.0.0." + std::to_string(10 + host);
}

// The hosts of a scenario, made on first use; host 0 is the real server.
class Hosts {
 public:
  LoopbackHost& operator[](int index) {
    auto& host = hosts_[index];
    if (!host) {
      host = std::make_unique<LoopbackHost>(
          HostAddress(index),
          [](const HostRequest& request) { return AnnouncedServerAnswer(request.path, false); },
          /*keepRequests=*/false);
      if (!host->Ready()) {
        std::fprintf(stderr, "hostile_discovery_bench: no host on %s\n",
                     HostAddress(index).c_str());
        std::exit(2);
      }
    }
    return *host;
  }

 private:
  std::map<int, std::unique_ptr<LoopbackHost>> hosts_;
};

void Announce(ControlPointRig& rig, Hosts& hosts, int host, const std::string& udn,
              const std::string& path, int maxAge = 86400) {
  rig.Inject(SearchAnswer(udn, path[0] == '/' ? hosts[host].Url(path) : path, maxAge),
             HostAddress(host));
}

// The milliseconds from now until "real" has arrived after the first `after` events, or -1.
long TimeToArrival(ControlPointRig& rig, size_t after, Clock::time_point start) {
  while (Clock::now() - start < kHiddenAfter) {
    std::vector<DeviceEvent> events = rig.Devices();
    for (size_t i = after; i < events.size(); ++i) {
      if (events[i].udn == "real" && events[i].arrived) {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

void Report(const char* scenario, long ms, const std::string& more = "") {
  std::printf("%s real=%s rss_kb=%ld%s%s\n", scenario,
              ms < 0 ? "hidden" : (std::to_string(ms) + "ms").c_str(), ResidentKilobytes(),
              more.empty() ? "" : " ", more.c_str());
}

int DeviceTableScenario(const std::string& scenario) {
  Hosts hosts;
  ControlPointRig rig(ControlPointRig::LoopbackOptions());
  auto flood = [&](int hostCount, int perHost) {
    for (int h = 1; h <= hostCount; ++h) {
      for (int d = 0; d < perHost; ++d) {
        const std::string udn = "flood-" + std::to_string(h) + "-" + std::to_string(d);
        Announce(rig, hosts, h, udn, "/d/" + udn + "/1.xml");
      }
    }
  };
  auto spoof = [&](int count) {
    const char* kinds[] = {"/missing/", "/other/", "refused"};
    for (int i = 0; i < count; ++i) {
      const std::string udn = "spoof-" + std::to_string(i);
      std::string kind = kinds[i % 3];
      Announce(rig, hosts, 0, udn,
               kind == "refused" ? "http://" + HostAddress(0) + ":1/" + udn + ".xml"
                                 : kind + udn + ".xml");
    }
  };
  std::string path = "/d/real/1.xml";
  if (scenario == "hosts-8x16") {
    flood(8, 16);
  } else if (scenario == "hosts-20x16") {
    flood(20, 16);
  } else if (scenario == "hosts-40x4") {
    flood(40, 4);
  } else if (scenario == "spoofed-reboot") {
    Announce(rig, hosts, 0, "real", path, 1800);
    rig.WaitForReadsDone();
    rig.Inject(ByeBye("real"), HostAddress(0));
    spoof(16);
    path = "/d/real/2.xml";
  } else if (scenario == "spoofed-start") {
    spoof(16);
  } else if (scenario == "squat-refused") {
    Announce(rig, hosts, 1, "real", "http://" + HostAddress(1) + ":1/real.xml");
  } else if (scenario == "squat-silent") {
    Announce(rig, hosts, 1, "real", "/silent/real.xml");
  } else {
    std::fprintf(stderr, "hostile_discovery_bench: no scenario %s\n", scenario.c_str());
    return 2;
  }
  // The real server comes once the attack has settled (the silent squatter's read stays open).
  rig.Barrier();
  if (scenario != "squat-silent") rig.WaitForReadsDone();
  const size_t after = rig.Devices().size();
  const Clock::time_point start = Clock::now();
  Announce(rig, hosts, 0, "real", path, 1800);
  const long ms = TimeToArrival(rig, after, start);
  long present = 0;  // arrivals less departures
  for (const DeviceEvent& event : rig.Devices()) present += event.arrived ? 1 : -1;
  Report(scenario.c_str(), ms, "devices=" + std::to_string(present));
  return 0;
}

// A server at host 0 whose every announcement has a new LOCATION, 500 a second, while the
// host never refreshes: each is a departure and an arrival for the root's queue.
int LocationChanges() {
  const char* text = std::getenv("LUMENHALL_BENCH_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 64;
  Hosts hosts;
  ControlPointOptions options;
  options.useNetwork = false;
  UpnpMediaServerNetwork network(options);
  auto* root = new NetworkRoot(network);
  hosts[0];
  const long before = ResidentKilobytes();
  const Clock::time_point start = Clock::now();
  long changes = 0;
  std::string samples;  // the resident memory every 16 s, to tell a bound from a slow growth
  for (Clock::time_point next = start; next - start < std::chrono::seconds(seconds);
       next += std::chrono::milliseconds(2)) {
    std::this_thread::sleep_until(next);
    if (changes > 0 && changes % 8000 == 0) {
      samples += " " + std::to_string(changes / 500) + "s:" + std::to_string(ResidentKilobytes());
    }
    network.InjectDatagram(
        SearchAnswer("real", hosts[0].Url("/d/real/" + std::to_string(changes) + ".xml")),
        HostAddress(0));
    ++changes;
  }
  // The last reads end, then the one refresh.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long after = ResidentKilobytes();
  root->ApplyServerEvents();
  std::printf(
      "location-changes rss_kb_before=%ld rss_kb_after=%ld changes=%ld seconds=%d"
      " rss_kb_at%s\n",
      before, after, changes, seconds, samples.c_str());
  root->ReleaseReference();
  return 0;
}

}  // namespace
}  // namespace lumenhall

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hostile_discovery_bench SCENARIO\n");
    return 2;
  }
  const std::string scenario = argv[1];
  if (scenario == "location-changes") return lumenhall::LocationChanges();
  return lumenhall::DeviceTableScenario(scenario);
}
