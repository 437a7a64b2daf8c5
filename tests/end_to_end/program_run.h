// Runs the host program as a child process and collects what it writes. The child starts in
// the calling thread's network namespace (the test network's client side once the test
// entered it). Every wait is bounded; a child that outlives its bound is killed.
#ifndef LUMENHALL_TESTS_END_TO_END_PROGRAM_RUN_H_
#define LUMENHALL_TESTS_END_TO_END_PROGRAM_RUN_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace lumenhall {

struct ProgramResult {
  int status = -1;  // the exit status; -1 when the program did not end by itself
  std::string out;
  std::string err;
};

// The program with these arguments, run to its end (killed after timeoutMs).
ProgramResult RunProgram(const std::vector<std::string>& arguments, int timeoutMs = 60000);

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
  // SIGINT, then Finish.
  ProgramResult Interrupt(int timeoutMs = 10000);

 private:
  bool Pump(int timeoutMs);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  ProgramResult result_;
};

}  // namespace lumenhall

#endif  // LUMENHALL_TESTS_END_TO_END_PROGRAM_RUN_H_
