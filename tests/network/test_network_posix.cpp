// The test network fixture on Linux: tools/testnet run with fork and exec, the test thread moved
// into the client namespace with setns.
#include "tests/network/test_network.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace lumenhall {

namespace {

// Tells apart the networks of one process: with process id 4321 the first is p4321-0, the second
// p4321-1.
std::atomic<int> networkCount{0};

}  // namespace

int TestNetwork::RunTool(const std::vector<std::string>& arguments, std::string* out) {
  int pipeFds[2];
  // Close-on-exec keeps the two pipe descriptors out of the tool; the copy that dup2 makes as its
  // standard output does not inherit the flag and stays open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> all = {LUMENHALL_TESTNET_TOOL};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, which must not change from here on. The array is
  // built before fork, so the child has only dup2, execv and _exit left to do.
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the test process; the caller sees status 127.
    _exit(127);
  }
  // The parent's write end has to go before the loop below, or read would never report the end of
  // the output.
  close(pipeFds[1]);
  std::string text;
  char buffer[512];
  // Reading comes before waitpid: a tool with more output than the pipe holds would otherwise
  // block in its write and never exit.
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
  close(pipeFds[0]);
  int status = 0;
  // After a failed fork no writer is left, so the loop above ended at once and only the error
  // remains to be returned.
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  if (out != nullptr) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool TestNetwork::ServerInstalled(const std::string& kind) {
  std::string program = kind == "minidlna" ? "minidlnad" : kind;
  const char* path = std::getenv("PATH");
  // The sbin folders are searched even when the PATH of the test lacks them.
  std::string folders = std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin";
  size_t begin = 0;
  // Walks the colon-separated folders and skips empty ones. With PATH unset the string starts with
  // a colon: the first piece runs from 0 to 0 and is passed over, then /usr/sbin and /sbin are
  // tried.
  while (begin <= folders.size()) {
    size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(begin, end - begin) + "/" + program;
    if (end > begin && access(candidate.c_str(), X_OK) == 0) return true;
    begin = end + 1;
  }
  return false;
}

TestNetwork::TestNetwork() {
  if (geteuid() != 0) {
    reason_ = "the test network needs root (network namespaces)";
    return;
  }
  name_ = "p" + std::to_string(getpid()) + "-" + std::to_string(networkCount++);
  if (RunTool({"up", name_}, nullptr) != 0) {
    reason_ = "tools/testnet up failed (see its message above)";
    return;
  }
  available_ = true;
}

// The thread goes home first, so that the tool runs from the original namespace and this thread is
// no longer a member of the one being removed. The servers go before their network.
TestNetwork::~TestNetwork() {
  LeaveClient();
  if (!available_) return;
  StopServers();
  RunTool({"down", name_}, nullptr);
}

bool TestNetwork::EnterClient() {
  // A second entry is refused, since it would overwrite the descriptor that leads home.
  if (!available_ || homeNamespace_ >= 0) return false;
  std::string out;
  if (RunTool({"netns", name_, "client"}, &out) != 0) return false;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // setns moves one thread, so the way back is taken from thread-self; /proc/self would name the
  // namespace of the main thread.
  int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  int client = open(("/var/run/netns/" + out).c_str(), O_RDONLY | O_CLOEXEC);
  bool entered = home >= 0 && client >= 0 && setns(client, CLONE_NEWNET) == 0;
  if (client >= 0) close(client);
  if (!entered) {
    if (home >= 0) close(home);
    return false;
  }
  homeNamespace_ = home;
  return true;
}

void TestNetwork::LeaveClient() {
  if (homeNamespace_ < 0) return;
  // Only the calling thread returns; threads it started inside the client namespace stay there.
  setns(homeNamespace_, CLONE_NEWNET);
  close(homeNamespace_);
  homeNamespace_ = -1;
}

TemporaryFolder::TemporaryFolder() {
  // mkdtemp replaces the X characters in place. On failure path_ stays empty and the destructor
  // removes nothing.
  char pattern[] = "/tmp/lh-media-XXXXXX";
  if (mkdtemp(pattern) != nullptr) path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

bool TemporaryFolder::WriteEach(const std::vector<std::string>& relatives,
                                const std::string& content) const {
  for (const std::string& relative : relatives) {
    if (!Write(relative, content)) return false;
  }
  return true;
}

std::string TemporaryFolder::LocalPath(const std::string& relative) const {
  return path_ + "/" + relative;
}

bool TemporaryFolder::WriteSparse(const std::string& relative, int64_t size,
                                  const std::string& tail) const {
  int fd = open(LocalPath(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const off_t tailAt = static_cast<off_t>(size - static_cast<int64_t>(tail.size()));
  // ftruncate sets the length without writing data, then only the tail is written: size 1000 with
  // a 4-byte tail writes at offset 996. A tail longer than the size gives a negative offset, which
  // pwrite refuses.
  bool written = ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                 pwrite(fd, tail.data(), tail.size(), tailAt) ==
                     static_cast<ssize_t>(tail.size());
  // close stands first so that it runs even when writing failed.
  return close(fd) == 0 && written;
}

}  // namespace lumenhall
