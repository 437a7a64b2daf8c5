// The command line of the host program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumenhall {
namespace host {

enum class Command { kNone, kLs, kTree, kInfo, kCat, kGet, kWatch, kMount, kServers, kUrl, kPlay, kM3u };

struct Options {
  std::string modulePath;  // empty: the module built beside the program
  double waitSeconds = 4;  // discovery time before the first Refresh
  double browseTimeoutSeconds = 0;  // --timeout: the module's Browse wait; 0: the module's own
  bool verbose = false;             // --verbose: the module's trace lines on standard error
  Command command = Command::kNone;
  std::vector<std::string> operands;  // the command's PATH and DEST
  bool help = false;
  bool version = false;               // --version
  std::vector<std::string> servers;   // --server: description URLs of servers to read
  bool humanSizes = false;            // ls -h
  bool noClobber = false;             // get --no-clobber: an existing DEST is left alone
  bool resume = false;                // get --continue: DEST.part is carried on
  bool longListing = false;  // ls -l
  int depth = -1;            // tree --depth; -1: as deep as the tree goes (bounded)
  int64_t offset = 0;        // cat --offset
  int64_t length = -1;       // cat --length; -1: to the end
};

// Parses argv[1..argc-1] into options. False on wrong usage, with the reason in
// *error; --help anywhere succeeds with options->help set.
bool ParseArguments(int argc, const char* const* argv, Options* options, std::string* error);

// The text that --help prints.
const char* UsageText();

}  // namespace host
}  // namespace lumenhall
