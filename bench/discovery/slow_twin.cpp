// What a slow twin costs `lumenhall ls /`: on a private test network, one scripted media server
// named "Twin", alone or beside a second "Twin" whose Browse answers come after 8 s (a server
// that indexes). Both answer discovery and their descriptions at once. The program and, given
// one, a baseline program take turns, run by run; prints the median of each case.
//   slow_twin PROGRAM [BASELINE] [RUNS]
// Exit status 77 without root (no test network). Each program gets --wait 4.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/end_to_end/scripted_media_server.h"
#include "tests/network/test_network.h"

namespace {

using lumenhall::BrowseScript;
using lumenhall::ScriptedFolder;
using lumenhall::ScriptedMediaServer;
using lumenhall::TestNetwork;

constexpr int kSlowAnswerMs = 8000;

std::unique_ptr<ScriptedMediaServer> Twin(const std::string& netns, const std::string& address,
                                          int browseDelayMs) {
  auto twin = std::make_unique<ScriptedMediaServer>(netns, address, "Twin");
  if (!twin->Started()) return nullptr;
  twin->SetFolder("0", {BrowseScript::kAnswer, {{"f", "folder", true, "", -1, ""}}, browseDelayMs});
  return twin;
}

// Milliseconds `program --wait 4 ls /` took, and whether it listed `servers` servers (its
// output goes to a pipe that is read to its end).
bool TimeLs(const std::string& program, size_t servers, double* ms) {
  int out[2];
  if (pipe(out) != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(program.c_str(), program.c_str(), "--wait", "4", "ls", "/", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string listed;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) listed.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         static_cast<size_t>(std::count(listed.begin(), listed.end(), '\n')) == servers;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: slow_twin PROGRAM [BASELINE] [RUNS]\n");
    return 2;
  }
  std::vector<std::string> programs = {argv[1]};
  if (argc > 2 && *argv[2] != 0) programs.push_back(argv[2]);
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  TestNetwork net;
  if (!net.Available()) {
    std::fprintf(stderr, "slow twin bench: %s\n", net.Reason().c_str());
    return 77;
  }
  std::string netns;
  TestNetwork::RunTool({"netns", net.Name(), "server"}, &netns);
  while (!netns.empty() && netns.back() == '\n') netns.pop_back();
  netns = "/var/run/netns/" + netns;
  if (!net.EnterClient()) return 1;

  // times[program][0]: one server; [1]: with the slow twin.
  std::vector<std::vector<std::vector<double>>> times(programs.size(),
                                                      std::vector<std::vector<double>>(2));
  std::vector<int> failed(programs.size() * 2, 0);
  for (int run = 0; run < runs; ++run) {
    for (int twins = 0; twins < 2; ++twins) {
      auto fast = Twin(netns, net.ServerAddress(), 0);
      auto slow = twins == 1 ? Twin(netns, net.ServerAddress(), kSlowAnswerMs) : nullptr;
      if (fast == nullptr || (twins == 1 && slow == nullptr)) return 1;
      for (size_t p = 0; p < programs.size(); ++p) {
        double ms = 0;
        if (TimeLs(programs[p], 1 + twins, &ms)) {
          times[p][twins].push_back(ms);
        } else {
          ++failed[p * 2 + twins];
        }
      }
    }
  }
  std::printf(
      "ls / with one server named Twin, and with a second Twin whose Browse answers take "
      "%d ms; %d runs each, taking turns:\n",
      kSlowAnswerMs, runs);
  for (size_t p = 0; p < programs.size(); ++p) {
    std::printf(
        "  %s: one server %.0f ms, with the slow twin %.0f ms (%d and %d runs failed or "
        "missed a server)\n",
        programs[p].c_str(), Median(times[p][0]), Median(times[p][1]), failed[p * 2],
        failed[p * 2 + 1]);
  }
  return 0;
}
