// lumenhall: the command-line host. Loads the module by path, makes a driver,
// lets discovery run, and walks the volume through the host contract.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/arguments.h"
#include "host/command.h"
#include "host/console.h"
#include "host/interrupt.h"
#include "host/module.h"
#include "host/names.h"
#include "host/network.h"
#include "host/output.h"
#include "host/processes.h"
#include "host/server_urls.h"
#include "host/trace_file.h"
#include "host/volume.h"
#include "lumenhall/channel.h"

namespace lumenhall {
namespace host {
namespace {

// The module's variables (kServersVariable, kBrowseWaitVariable) are those of lumenhall/channel.h.
constexpr char kProgramVersion[] = "1.0.0";

// The server that the command's path names (its first component, written as ls shows it);
// empty when the command works on the whole server list (a path of "/", servers, mount).
std::string NamedServer(const Options& options) {
  if (options.command->discovery == Discovery::kWholeList || options.operands.empty()) {
    return "";
  }
  return ServerOfPath(options.operands[0]);
}

// When no server arrived: says so on standard error, naming the interfaces searched, and
// returns true.
bool ReportNoServer(const Volume& volume, const Options& options) {
  if (!volume.List(volume.Root()).children.empty()) return false;
  std::vector<std::string> interfaces = SearchedInterfaceNames();
  std::string where;
  for (const std::string& name : interfaces) where += (where.empty() ? "" : ", ") + name;
  if (where.empty()) where = "no interface (none is up with an IPv4 address)";
  std::string given = options.servers.empty() ? "" : " nor at the --server URLs";
  std::fprintf(stderr,
               "lumenhall: no media server answered on %s%s; is multicast or UDP port 1900 "
               "blocked?\n",
               EscapeControls(where).c_str(), given.c_str());
  return true;
}

// How long the module may take for a folder's listing, in milliseconds: --timeout, else the
// command's own wait, else the module's.
int64_t ListingWaitMs(const Options& options) {
  if (options.browseTimeoutMs > 0) return options.browseTimeoutMs;
  if (options.command->listingWaitSeconds > 0) {
    return int64_t{options.command->listingWaitSeconds} * 1000;
  }
  return kBrowseAnswerWaitMs;
}

// Says why each server given by URL is not there, the module's reason for it.
void ReportServerUrls(const TraceFile& trace, const Options& options) {
  char wait[32];
  std::snprintf(wait, sizeof wait, "%g s (--wait)", options.waitSeconds);
  for (const ServerUrlFailure& failure : ServerUrlFailures(trace, options.servers, wait)) {
    std::fprintf(stderr, "lumenhall: --server %s: %s\n", EscapeControls(failure.url).c_str(),
                 failure.reason.c_str());
  }
}

// Loads the module and runs the command; the exit status.
int Run(const Options& options, const std::string& modulePath, const TraceFile& trace) {
  std::string error;
  std::unique_ptr<Module> module = Module::Load(modulePath, &error);
  if (module == nullptr) return Failure(modulePath, error);
  int status = kExitFailure;
  {
    std::unique_ptr<Volume> volume = Volume::Open(*module, trace, &error);
    if (volume == nullptr) return Failure(modulePath, error);
    volume->WatchSlowListings(ListingWaitMs(options));
    const Command& command = *options.command;
    if (command.discovery == Discovery::kOwn) {
      status = command.run(*volume, options);
    } else {
      // Discovery runs on the module's own thread; the server list changes
      // only when Refresh applies what it found. Ctrl-C ends the program as
      // usual here: only get and watch have something to clean up first. An
      // empty list is no answer: the command needs a server.
      volume->AwaitDiscovery(NamedServer(options), false,
                             static_cast<int>(options.waitSeconds * 1000));
      trace.ShowNewLines();
      ReportServerUrls(trace, options);
      if (ReportNoServer(*volume, options)) return kExitFailure;
      status = command.run(*volume, options);
    }
  }
  std::fflush(stdout);
  // Commands that clean up first stop at the next step and end here, like all the others.
  return Interrupted() ? kExitInterrupted : status;
}

// Parses the command line, sets up the module's environment, runs the command.
int Main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseArguments(argc, argv, &options, &error)) {
    std::fprintf(stderr, "lumenhall: %s\nTry 'lumenhall --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(UsageText(options.helpTopic).c_str(), stdout);
    return kExitSuccess;
  }
  if (options.version) {
    std::printf("lumenhall %s\n", kProgramVersion);
    return kExitSuccess;
  }
  std::string unavailable =
      options.command->unavailable != nullptr ? options.command->unavailable() : "";
  if (!unavailable.empty()) return Failure(options.command->name, unavailable);
  // Until a command takes them over, interrupts end the program with its one status for them.
  ExitOnInterrupts();
  std::string modulePath = options.modulePath.empty()
                               ? DefaultModulePath(OwnExecutablePath(argv[0]))
                               : options.modulePath;
  if (!options.servers.empty()) {
    // The module reads the servers named by URL when its control point starts.
    const char* named = std::getenv(kServersVariable);
    std::string servers = named != nullptr ? named : "";
    for (const std::string& url : options.servers) servers += (servers.empty() ? "" : " ") + url;
    SetEnvironment(kServersVariable, servers);
  }
  // The module reads its settings from the environment: set them before it is loaded.
  // Without its trace file the program could not tell a folder the server failed to list
  // from an empty one: it does not go on.
  std::unique_ptr<TraceFile> trace = TraceFile::Open(&error);
  if (trace == nullptr) {
    std::fprintf(stderr, "lumenhall: %s; without its trace file the program cannot tell failures\n",
                 EscapeControls(error).c_str());
    return kExitFailure;
  }
  trace->SetVerbose(options.verbose);
  SetBeforeFailure([&trace] { trace->ShowNewLines(); });
  if (options.browseTimeoutMs > 0 || options.command->listingWaitSeconds > 0) {
    SetEnvironment(kBrowseWaitVariable, std::to_string(ListingWaitMs(options)));
  }
  int status = Run(options, modulePath, *trace);
  trace->ShowNewLines();
  SetBeforeFailure(nullptr);
  return status;
}

}  // namespace
}  // namespace host
}  // namespace lumenhall

int main(int argc, char** argv) {
  lumenhall::host::SetUpConsole();
  std::vector<std::string> arguments = lumenhall::host::ProgramArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  return lumenhall::host::Main(static_cast<int>(arguments.size()), pointers.data());
}
