// Runs the host program as a child process and collects what it writes. The child starts in
// the calling thread's network namespace (the test network's client side once the test
// entered it). Every wait is bounded; a child that outlives its bound is killed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace lumenhall {

// Discovery time (--wait) for runs that look again when it was too short, and how often
// they run at most.
inline constexpr char kShortWait[] = "0.5";
inline constexpr int kRunsForDiscovery = 5;
// The bound on discovery (--wait) for runs whose path names a server that is there.
inline constexpr char kServerWait[] = "2";

// How the program starts its word that discovery found no server.
inline constexpr char kNoServerMessage[] = "lumenhall: no media server answered on ";

struct ProgramResult {
  int status = -1;  // the exit status; -1 when the program did not end by itself
  std::string out;
  std::string err;
};

// The program with these arguments, run to its end (killed after timeoutMs).
ProgramResult RunProgram(const std::vector<std::string>& arguments, int timeoutMs = 60000);

// Runs the program up to `runs` times, until done holds for what it gave (discovery or a
// server's indexing may need a second look), a second apart: a run ends as soon as its server
// answered, also while the server still indexes. The last result.
ProgramResult RunUntil(const std::vector<std::string>& arguments,
                       const std::function<bool(const ProgramResult&)>& done, int runs);

// Runs the program with a generous bound on discovery (the server named ends the wait as soon
// as its folder is under the root), again while that server is still missing (bounded).
ProgramResult RunWithServer(const std::string& server, std::vector<std::string> arguments);

// What the program wrote, as lines (without their ends).
std::vector<std::string> Lines(const std::string& text);
bool HasLine(const std::string& text, const std::string& line);

// A file's bytes (empty when it cannot be read); the names in a folder, without "." and "..".
std::string ReadFile(const std::string& path);
std::vector<std::string> FolderNames(const std::string& path);

// A program that runs until told to stop (watch).
class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& arguments);
  ~RunningProgram();  // kills the program if it still runs
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  // Reads standard output until it holds `text` (counted from the start) at least `times`
  // times; false when timeoutMs passed or the program ended first.
  bool AwaitOutput(const std::string& text, int times, int timeoutMs);
  // Waits for the end (bounded; killed after it); the result with everything written.
  ProgramResult Finish(int timeoutMs);
  // Waits until the program catches that signal (its handler is in place); false when
  // timeoutMs passed first.
  bool AwaitCaught(int signal, int timeoutMs);
  // SIGINT, then Finish.
  ProgramResult Interrupt(int timeoutMs = 10000);
  // That signal, then Finish: a program that has not ended by itself within timeoutMs is
  // killed (status -1).
  ProgramResult Signal(int signal, int timeoutMs);

 private:
  bool Pump(int timeoutMs);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  ProgramResult result_;
};

}  // namespace lumenhall
