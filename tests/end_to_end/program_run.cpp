#include "tests/end_to_end/program_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/wait_time.h"

extern char** environ;

namespace lumenhall {

namespace {

// Starts the program with its output on two pipes; -1 when it could not start.
pid_t Spawn(const std::vector<std::string>& arguments, int* outFd, int* errFd) {
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends themselves out of the child; the copies that dup2 makes on
  // descriptors 1 and 2 stay open there.
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return -1;
  }
  std::vector<std::string> all = {LUMENHALL_PROGRAM_PATH};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, which must not change before the spawn.
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or reading would never meet the end of the output after
  // the child has gone.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return -1;
  }
  *outFd = out[0];
  *errFd = err[0];
  return pid;
}

// Waits up to timeoutMs for the child's end; its exit status, or -1 (then it is killed).
int Reap(pid_t pid, int timeoutMs) {
  auto deadline = DeadlineAfter(static_cast<uint32_t>(timeoutMs));
  int status = 0;
  while (true) {
    // Looked at before the deadline is checked, so a bound of 0 still collects a child that has
    // already ended.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (MillisecondsLeft(deadline) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  // Blocks until the killed child is collected, so that no zombie remains.
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& arguments, int timeoutMs) {
  RunningProgram program(arguments);
  if (!program.Started()) return {};
  return program.Finish(timeoutMs);
}

ProgramResult RunUntil(const std::vector<std::string>& arguments,
                       const std::function<bool(const ProgramResult&)>& done, int runs) {
  ProgramResult result;
  for (int run = 0; run < runs; ++run) {
    if (run > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    result = RunProgram(arguments);
    if (done(result)) break;
  }
  return result;
}

ProgramResult RunWithServer(const std::string& server, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--wait", kServerWait});
  std::string missing = "lumenhall: /" + server + ": no such entry";
  return RunUntil(
      arguments,
      [&](const ProgramResult& result) {
        // Only these two messages cause another run; a result with any other error is returned at
        // once.
        return result.err.find(missing) == std::string::npos &&
               result.err.find(kNoServerMessage) == std::string::npos;
      },
      kRunsForDiscovery);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& each : Lines(text)) {
    if (each == line) return true;
  }
  return false;
}

std::string ReadFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

RunningProgram::RunningProgram(const std::vector<std::string>& arguments) {
  pid_ = Spawn(arguments, &outFd_, &errFd_);
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(pid_, 10000);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

// Reads what is there within timeoutMs; false once both pipes are closed.
bool RunningProgram::Pump(int timeoutMs) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (outFd_ < 0 && errFd_ < 0) return false;
  // A timeout also gives true, so callers must check their own deadline.
  if (poll(fds, 2, timeoutMs) <= 0) return true;
  int* ownFds[2] = {&outFd_, &errFd_};
  std::string* texts[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
    if (*ownFds[i] < 0 || fds[i].revents == 0) continue;
    char buffer[4096];
    // One read per ready pipe, so neither can starve the other. A hang-up counts as ready too:
    // what is left in the pipe comes first, then 0 closes it.
    ssize_t got = read(*ownFds[i], buffer, sizeof buffer);
    if (got > 0) {
      texts[i]->append(buffer, static_cast<size_t>(got));
    } else {
      close(*ownFds[i]);
      *ownFds[i] = -1;
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

bool RunningProgram::AwaitOutput(const std::string& text, int times, int timeoutMs) {
  auto deadline = DeadlineAfter(static_cast<uint32_t>(timeoutMs));
  auto count = [&] {
    int found = 0;
    // Each count scans the whole output again, so text split between two reads is found. Matches
    // do not overlap: "aa" occurs twice in "aaaa".
    for (size_t at = result_.out.find(text); at != std::string::npos;
         at = result_.out.find(text, at + text.size())) {
      ++found;
    }
    return found;
  };
  while (count() < times) {
    int left = static_cast<int>(MillisecondsLeft(deadline));
    if (left == 0 || !Pump(left)) return count() >= times;
  }
  return true;
}

bool RunningProgram::AwaitCaught(int signal, int timeoutMs) {
  auto deadline = DeadlineAfter(static_cast<uint32_t>(timeoutMs));
  const std::string path = "/proc/" + std::to_string(pid_) + "/status";
  while (pid_ > 0 && MillisecondsLeft(deadline) > 0) {
    std::istringstream status(ReadFile(path));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      // The mask is hexadecimal with signal n at bit n - 1: SIGINT, 2, is caught when bit 1 is
      // set, as in 0x4002.
      if ((mask >> (signal - 1)) & 1) return true;
    }
    usleep(10000);
  }
  return false;
}

ProgramResult RunningProgram::Interrupt(int timeoutMs) {
  return Signal(SIGINT, timeoutMs);
}

ProgramResult RunningProgram::Signal(int signal, int timeoutMs) {
  if (pid_ > 0) kill(pid_, signal);
  return Finish(timeoutMs);
}

ProgramResult RunningProgram::Finish(int timeoutMs) {
  if (pid_ <= 0) return result_;
  auto deadline = DeadlineAfter(static_cast<uint32_t>(timeoutMs));
  // The pipes are drained before the child is reaped, since a child writing to a full pipe would
  // block and never end.
  while (MillisecondsLeft(deadline) > 0 && Pump(static_cast<int>(MillisecondsLeft(deadline)))) {
  }
  result_.status = Reap(pid_, static_cast<int>(MillisecondsLeft(deadline)));
  // A second Finish now returns the stored result, and the destructor only closes what is still
  // open.
  pid_ = -1;
  return result_;
}

}  // namespace lumenhall
