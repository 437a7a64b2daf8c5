// The command line of the host program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/command.h"

namespace lumenhall {
namespace host {

struct Options {
  std::string modulePath;           // empty: the module built beside the program
  double waitSeconds = 4;           // discovery time before the first Refresh
  uint32_t browseTimeoutMs = 0;     // --timeout: the module's listing time limit; 0: its own
  bool verbose = false;             // --verbose: the module's trace lines on standard error
  const Command* command = nullptr;
  std::vector<std::string> operands;  // the command's PATH and DEST
  bool help = false;                  // --help, -h or the word help
  const Command* helpTopic = nullptr;  // help COMMAND: only that command's part
  bool version = false;              // --version
  std::vector<std::string> servers;  // --server: description URLs of servers to read
  // The commands' own options, which their files set (command_NAME.cpp).
  bool longListing = false;  // ls -l
  bool humanSizes = false;   // ls -h
  bool serverOrder = false;  // ls -U, tree -U: in the order the server lists them
  int depth = -1;            // tree --depth; -1: as deep as the tree goes (bounded)
  int64_t offset = 0;        // cat --offset
  int64_t length = -1;       // cat --length; -1: to the end
  bool noClobber = false;    // get --no-clobber: an existing DEST is left alone
  bool resume = false;       // get --continue: DEST.part is carried on
};

// Parses argv[1..argc-1] into options. False on wrong usage, with the reason in
// *error; --help anywhere succeeds with options->help set.
bool ParseArguments(int argc, const char* const* argv, Options* options, std::string* error);

// Reads a whole number from 0 to maximum, in decimal; false when text is none.
bool ParseCount(const std::string& text, int64_t maximum, int64_t* value);

// The text that --help prints; with a topic, that command's part of it.
std::string UsageText(const Command* topic = nullptr);

}  // namespace host
}  // namespace lumenhall
