// What the test network fixture does the same way on every system: the arguments of
// tools/testnet and the servers it keeps, and the files of a temporary folder.
#include "tests/network/test_network.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace lumenhall {

// The tool's output ends in a newline, which is trimmed so that the address can be joined into
// other text.
std::string TestNetwork::ServerAddress() const {
  std::string out;
  RunTool({"addr", name_, "server"}, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// An option left empty or zero adds no argument, so the script's own default holds: with only
// notifyInterval = 1 the tail is "--notify-interval 1".
pid_t TestNetwork::StartServer(const std::string& kind, const std::string& mediaDir,
                               const ServerOptions& options) {
  if (!available_) return -1;
  std::vector<std::string> arguments = {"serve", name_, kind, mediaDir};
  if (!options.friendlyName.empty()) {
    arguments.insert(arguments.end(), {"--friendly-name", options.friendlyName});
  }
  if (!options.uuid.empty()) arguments.insert(arguments.end(), {"--uuid", options.uuid});
  if (options.port != 0)
    arguments.insert(arguments.end(), {"--port", std::to_string(options.port)});
  if (options.notifyInterval != 0) {
    arguments.insert(arguments.end(),
                     {"--notify-interval", std::to_string(options.notifyInterval)});
  }
  if (options.watchMedia) arguments.push_back("--watch-media");
  std::string out;
  if (RunTool(arguments, &out) != 0) return -1;
  // atol stops at the newline after the digits and gives 0 for text without a number, so servers_
  // only ever holds positive ids.
  pid_t pid = static_cast<pid_t>(std::atol(out.c_str()));
  if (pid <= 0) return -1;
  servers_.push_back(pid);
  return pid;
}

bool TestNetwork::StopServer(pid_t pid, bool kill) {
  std::vector<std::string> arguments = {"stop-server", name_, std::to_string(pid)};
  if (kill) arguments.push_back("--kill");
  bool stopped = RunTool(arguments, nullptr) == 0;
  // The id is forgotten whatever the tool's status, so StopServers will not address it again.
  // erase invalidates the iterator, hence the break.
  for (auto it = servers_.begin(); it != servers_.end(); ++it) {
    if (*it == pid) {
      servers_.erase(it);
      break;
    }
  }
  return stopped;
}

// Clearing the list makes a second call do nothing.
void TestNetwork::StopServers() {
  for (pid_t pid : servers_)
    RunTool({"stop-server", name_, std::to_string(pid), "--kill"}, nullptr);
  servers_.clear();
}

bool TemporaryFolder::Write(const std::string& relative, const std::string& content) const {
  std::filesystem::path file = LocalPath(relative);
  // With an error code nothing is thrown here; a missing folder shows as a failed open, and Write
  // returns false.
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  std::ofstream stream(file, std::ios::binary);
  stream << content;
  return static_cast<bool>(stream);
}

// A frame is 144 * 128000 / 44100 = 417 bytes, rounded down; twenty make 8340.
std::string SilentMp3() {
  std::string frame(417, '\0');
  frame[0] = '\xff';
  frame[1] = '\xfb';
  frame[2] = '\x90';
  frame[3] = '\x64';
  std::string file;
  for (int i = 0; i < 20; ++i) file += frame;
  return file;
}

}  // namespace lumenhall
