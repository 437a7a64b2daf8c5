// A command of the host program: its name, its part of --help, its operands and options, what
// discovery waits for before it runs, and what it does. Each command is a file of its own,
// command_NAME.cpp, that defines its Command; the table in command_table.cpp lists them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumenhall {
namespace host {

struct Options;
class Volume;

// An option of one command, given after the command's name: a switch that sets one flag of
// the options, or an option with a value.
struct CommandOption {
  const char* name;               // "-l", "--depth"
  bool Options::*flag = nullptr;  // a switch: the flag it sets
  // An option with a value ("--depth N" or "--depth=N"): sets it in *options; false on a bad
  // value, with the message in *error.
  bool (*set)(const std::string& value, Options* options, std::string* error) = nullptr;
};

// The listing wait of commands that a person waits for (Command::listingWaitSeconds): longer
// than the module's own 30 s.
constexpr int kPatientListingWaitSeconds = 120;

// What the program waits for before it runs a command.
enum class Discovery {
  // The server that the path (the first operand) names in its first component; with no path,
  // or the path "/", the whole server list.
  kServerOfPath,
  // The whole server list.
  kWholeList,
  // Nothing: the command follows the servers itself, and needs none to be there.
  kOwn,
};

struct Command {
  const char* name;
  // Its lines in the "Commands:" part of --help, each ending in a line break.
  const char* usage;
  size_t minOperands;
  size_t maxOperands;
  std::vector<CommandOption> options;
  // Runs the command once discovery is over; the exit status. With Discovery::kOwn it runs
  // at once; otherwise only when a server is there.
  int (*run)(Volume& volume, const Options& options);
  Discovery discovery = Discovery::kServerOfPath;
  // Checks the options together once the command line is read; false with the message in
  // *error. Null: nothing to check.
  bool (*check)(const Options& options, std::string* error) = nullptr;
  // Why the command cannot run on this system, said before the module is loaded; null, or an
  // empty text, where it can.
  std::string (*unavailable)() = nullptr;
  // How long the module may take for a folder's listing unless --timeout says, in seconds:
  // a person waits for one listing, and servers that index first take a minute and more for
  // it; 0 leaves the module's own limit.
  int listingWaitSeconds = kPatientListingWaitSeconds;
};

// Every command, in the order --help describes them.
const std::vector<const Command*>& Commands();

}  // namespace host
}  // namespace lumenhall
