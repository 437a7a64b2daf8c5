// The README's mount walk-through, run as it stands: each "$ " line of the block between its
// markers runs in a shell (those after "tools/testnet exec demo client bash" in that shell,
// up to its "exit"), and what each one writes must be the README's lines after it, the times
// of `ls -l` aside (shown in the local time zone). So the walk-through can be followed from a
// fresh clone, and its output is that of the current media set and program. The network the
// README calls "demo" is one of this test's own (a wrapper of tools/testnet gives it another
// name); `./run` lines are the set-up and build that the test suite's build has done. Needs
// root and FUSE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/end_to_end/program_run.h"
#include "tests/network/test_network.h"

extern char** environ;

namespace lumenhall {
namespace {

constexpr char kBegin[] = "<!-- the mount walk-through: readme_test.cpp runs it -->";
constexpr char kEnd[] = "<!-- end of the mount walk-through -->";
constexpr char kPrompt[] = "    $ ";
constexpr char kClientShell[] = "tools/testnet exec demo client bash";
// A step that takes longer than this has hung: the shell is killed.
constexpr int kStepBoundMs = 120000;
// How often the test looks whether the server indexed the media, a second apart at most.
constexpr int kIndexingLooks = 30;

struct Step {
  std::string command;
  std::string expected;  // the README's lines after it, each with its line end
};

// The walk-through's steps, as the README has them.
std::vector<Step> WalkThrough(const std::string& readme) {
  std::vector<Step> steps;
  std::istringstream lines(readme);
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == kBegin) {
      inside = true;
    } else if (line == kEnd) {
      break;
    } else if (inside && line.rfind(kPrompt, 0) == 0) {
      steps.push_back({line.substr(sizeof kPrompt - 1), ""});
    } else if (inside && !steps.empty() && (line.empty() || line.rfind("    ", 0) == 0)) {
      steps.back().expected += (line.empty() ? "" : line.substr(4)) + "\n";
    }
  }
  // The blank line that ends the block belongs to no output.
  for (Step& step : steps) {
    while (step.expected.size() >= 2 &&
           step.expected.compare(step.expected.size() - 2, 2, "\n\n") == 0) {
      step.expected.pop_back();
    }
    if (step.expected == "\n") step.expected.clear();
  }
  return steps;
}

// ls -l's dates are those of the run.
std::string WithoutDates(const std::string& text) {
  static const std::regex date("[A-Z][a-z]{2} [ 0-9][0-9] ([0-9]{2}:[0-9]{2}| [0-9]{4})");
  return std::regex_replace(text, date, "DATE");
}

// text as one word of a shell's command line.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct ShellResult {
  int status = -1;     // -1: killed at its bound
  std::string output;  // standard output and error together
};

// Runs `bash -c command` in folder, with input on its standard input, in a process group of
// its own that is killed at the end (so a step's background process goes with it).
ShellResult RunShell(const std::string& folder, const std::string& command,
                     const std::string& input, int boundMs) {
  ShellResult result;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return result;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return result;
  }
  std::string script = "cd " + ShellQuoted(folder) + " && " + command;
  const char* argv[] = {"/bin/bash", "-c", script.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  bool started =
      posix_spawn(&pid, argv[0], &actions, &attributes, const_cast<char**>(argv), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in[0]);
  close(out[1]);
  if (!started) {
    close(in[1]);
    close(out[0]);
    return result;
  }
  (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (true) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) break;
    pollfd ready = {out[0], POLLIN, 0};
    if (poll(&ready, 1, left) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.output.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  kill(-pid, SIGKILL);  // the group: the shell and whatever it left running
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The client shell's steps as one script: each step's output after a mark of its own, a step
// in the background (ending in "&") with its output in a file that is shown once it holds
// the step's first expected line.
std::string ClientScript(const std::vector<Step>& steps) {
  std::string script = "exec 2>&1\n";
  for (size_t i = 0; i < steps.size(); ++i) {
    script += "printf '@@@%d@@@\\n' " + std::to_string(i) + "\n";
    std::string command = steps[i].command;
    if (command.size() > 2 && command.compare(command.size() - 2, 2, " &") == 0) {
      std::string file = ".lh-background-" + std::to_string(i);
      std::string first = steps[i].expected.substr(0, steps[i].expected.find('\n'));
      script += "( " + command.substr(0, command.size() - 2) + " ) >" + file + " 2>&1 &\n";
      script += "for try in $(seq 600); do grep -qF -- " + ShellQuoted(first) + " " + file +
                " && break; sleep 0.1; done; cat " + file + "\n";
    } else {
      script += command + "\n";
    }
  }
  return script;
}

// What each step of the client shell wrote, by the marks of ClientScript.
std::vector<std::string> StepOutputs(const std::string& output, size_t count) {
  std::vector<std::string> outputs(count);
  for (size_t i = 0; i < count; ++i) {
    std::string mark = "@@@" + std::to_string(i) + "@@@\n";
    size_t start = output.find(mark);
    if (start == std::string::npos) break;
    start += mark.size();
    size_t end = output.find("@@@" + std::to_string(i + 1) + "@@@\n", start);
    outputs[i] = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return outputs;
}

// A folder for the walk-through to run in: the build and the tools it uses, with the
// network's name taken from the README's "demo" to this test's own.
class WalkThroughFolder {
 public:
  explicit WalkThroughFolder(const std::string& network) : network_(network) {
    const std::string tools = folder_.Path() + "/tools";
    mkdir(tools.c_str(), 0755);
    symlink(LUMENHALL_BUILD_DIR, (folder_.Path() + "/build").c_str());
    symlink(LUMENHALL_SOURCE_DIR "/tools/demo-media", (tools + "/demo-media").c_str());
    folder_.Write("tools/testnet",
                  "#!/bin/bash\nargs=(\"$@\")\n"
                  "if [ ${#args[@]} -ge 2 ] && [ \"${args[1]}\" = demo ]; then args[1]=" +
                      network +
                      "; fi\nexec " LUMENHALL_SOURCE_DIR "/tools/testnet \"${args[@]}\"\n");
    chmod((tools + "/testnet").c_str(), 0755);
  }
  ~WalkThroughFolder() {
    std::string out;
    TestNetwork::RunTool({"down", network_}, &out);
  }
  const std::string& Path() const { return folder_.Path(); }

 private:
  TemporaryFolder folder_;
  std::string network_;
};

TEST(Readme, TheMountWalkThroughRunsAsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the walk-through makes a test network";
  if (access("/dev/fuse", R_OK | W_OK) != 0 ||
      std::system("command -v fusermount3 >/dev/null") != 0) {
    GTEST_SKIP() << "no FUSE (/dev/fuse, fusermount3)";
  }
  if (!TestNetwork::ServerInstalled("minidlna")) GTEST_SKIP() << "minidlna is not installed";
  std::vector<Step> steps = WalkThrough(ReadFile(LUMENHALL_SOURCE_DIR "/README.md"));
  ASSERT_GE(steps.size(), 8u) << "no walk-through between the README's markers";
  const std::string network = "readme" + std::to_string(getpid());
  WalkThroughFolder folder(network);
  std::vector<Step> client;
  bool inClient = false;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    if (inClient) {
      if (step.command == "exit") {
        // The client shell's steps, in one shell, as a person types them.
        ShellResult shell =
            RunShell(folder.Path(), kClientShell, ClientScript(client) + "exit\n", kStepBoundMs);
        std::vector<std::string> outputs = StepOutputs(shell.output, client.size());
        for (size_t i = 0; i < client.size(); ++i) {
          EXPECT_EQ(WithoutDates(outputs[i]), WithoutDates(client[i].expected))
              << "$ " << client[i].command;
        }
        inClient = false;
      } else {
        client.push_back(step);
      }
      continue;
    }
    if (step.command.rfind("./run ", 0) == 0) continue;  // the suite's build did it
    if (step.command == kClientShell) {
      inClient = true;
      continue;
    }
    ShellResult result = RunShell(folder.Path(), step.command, "", kStepBoundMs);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(WithoutDates(result.output), WithoutDates(step.expected));
    if (step.command.find("testnet serve") != std::string::npos) {
      // minidlna indexes in the background: the walk-through goes on once it has (as a
      // person would wait a moment).
      const std::string track = "/Lumenhall demo/Browse Folders/Music/Ünïcødé Älbum/Café del Mar";
      bool indexed = false;
      for (int look = 0; look < kIndexingLooks && !indexed; ++look) {
        indexed = RunShell(folder.Path(),
                           "tools/testnet exec demo client build/host/lumenhall --wait 1 info " +
                               ShellQuoted(track),
                           "", kStepBoundMs)
                      .status == 0;
      }
      ASSERT_TRUE(indexed) << "minidlna did not index the media";
    }
  }
  EXPECT_FALSE(inClient) << "the client shell has no exit";
}

}  // namespace
}  // namespace lumenhall
