// A private test network for tests that need real peers: two network namespaces (server and
// client) joined by a veth pair, made by tools/testnet under a name unique to this process.
// Under Wine the network is made by the driver of the suite (tests/windows/run-network-suite),
// which names it in LUMENHALL_TESTNET and starts the test program inside its client namespace
// through tools/wine-testnet; the fixture then uses that network and leaves its removal to the
// driver.
// Servers (minidlna, gerbera, nginx) run in the server namespace with configurations that the
// script writes into its own temporary folder; client code runs in the client namespace once
// the test thread has entered it. Needs root: without it, Available() is false and Reason()
// says why (tests skip with it).
//
// The destructor returns the thread to its own namespace, kills every server it started and
// removes the network, also when the test failed. Not thread-safe: use from the test thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lumenhall {

struct ServerOptions {
  std::string friendlyName;  // letters, digits, space . _ -
  std::string uuid;          // without "uuid:"; empty: a fresh one
  int port = 0;              // 0: the kind's default
  int notifyInterval = 0;    // seconds between announcements; 0: the script's default
  bool watchMedia = false;   // the server follows changes of the media folder (inotify)
};

class TestNetwork {
 public:
  TestNetwork();
  ~TestNetwork();
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  bool Available() const { return available_; }
  const std::string& Reason() const { return reason_; }
  const std::string& Name() const { return name_; }
  std::string ServerAddress() const;

  // Starts "minidlna", "gerbera" or "nginx" serving `mediaDir`; returns its process id once it
  // listens, or -1 (the script's message goes to the test's output).
  pid_t StartServer(const std::string& kind, const std::string& mediaDir,
                    const ServerOptions& options);
  // A clean stop (SIGTERM: the server says byebye) or silence (SIGKILL); waits for its end.
  bool StopServer(pid_t pid, bool kill);

  // Moves the calling thread into the client namespace; threads it creates from then on start
  // there too. LeaveClient (or the destructor) returns it to the namespace it came from. Under
  // Wine the whole process runs there already: this checks that it does.
  bool EnterClient();
  void LeaveClient();

  // True when the program of that server kind is on the PATH.
  static bool ServerInstalled(const std::string& kind);

  // Runs tools/testnet with these arguments; its exit status, its standard output in *out.
  static int RunTool(const std::vector<std::string>& arguments, std::string* out);

 private:
  void StopServers();  // kills every server still running

  bool available_ = false;
  std::string reason_;
  std::string name_;
  std::vector<pid_t> servers_;
  int homeNamespace_ = -1;  // the thread's own namespace while it is in the client one
};

// A folder under /tmp removed with everything in it at destruction. Path() names it as the
// servers and tools/testnet see it (a Linux path, also under Wine).
// Twenty frames of MPEG-1 layer III silence (128 kbit/s, 44.1 kHz): half a second of audio, a
// file every media server takes as a track.
std::string SilentMp3();

class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& Path() const { return path_; }
  // Writes a file at `relative` (folders made as needed).
  bool Write(const std::string& relative, const std::string& content) const;
  // Writes `content` at each of `relatives` (no newline in a name): a media folder of many
  // files (under Wine, creating each file costs a search of its whole folder).
  bool WriteEach(const std::vector<std::string>& relatives, const std::string& content) const;
  // Writes a file of `size` bytes at `relative`, zeros but for `tail` at its end; sparse on
  // the disk (the parent folder must exist).
  bool WriteSparse(const std::string& relative, int64_t size, const std::string& tail) const;
  // A file of the folder as this process opens it (under Wine through its Z: drive).
  std::string LocalPath(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace lumenhall
