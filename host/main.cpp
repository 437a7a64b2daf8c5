// lumenhall: the command-line host. Loads the module by path, makes a driver,
// lets discovery run, and walks the volume through the host contract.
#include <cstdio>
#include <string>

#include "host/arguments.h"
#include "host/commands.h"
#include "host/interrupt.h"
#include "host/module.h"
#include "host/output.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {
namespace {

int Run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseArguments(argc, argv, &options, &error)) {
    std::fprintf(stderr, "lumenhall: %s\nTry 'lumenhall --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(UsageText(), stdout);
    return kExitSuccess;
  }
  std::string modulePath = options.modulePath.empty()
                               ? DefaultModulePath(OwnExecutablePath(argv[0]))
                               : options.modulePath;
  std::unique_ptr<Module> module = Module::Load(modulePath, &error);
  if (module == nullptr) return Failure(modulePath, error);
  int status = kExitFailure;
  {
    std::unique_ptr<Volume> volume = Volume::Open(*module, &error);
    if (volume == nullptr) return Failure(modulePath, error);
    if (options.command == Command::kWatch) {
      status = RunWatch(*volume, options);
    } else {
      // Discovery runs on the module's own thread; the server list changes
      // only when Refresh applies what it found. Ctrl-C ends the program as
      // usual here: only get and watch have something to clean up first.
      SleepUnlessInterrupted(static_cast<int>(options.waitSeconds * 1000));
      volume->Refresh();
      FileSystemEntry* root = volume->Root();
      switch (options.command) {
        case Command::kLs:
          status = RunLs(root, options);
          break;
        case Command::kTree:
          status = RunTree(root, options);
          break;
        case Command::kInfo:
          status = RunInfo(root, options);
          break;
        case Command::kCat:
          status = RunCat(root, options);
          break;
        case Command::kGet:
          status = RunGet(root, options);
          break;
        case Command::kWatch:
        case Command::kNone:
          break;
      }
    }
  }
  std::fflush(stdout);
  return status;
}

}  // namespace
}  // namespace host
}  // namespace lumenhall

int main(int argc, char** argv) {
  return lumenhall::host::Run(argc, argv);
}
