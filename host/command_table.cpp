// The commands of the host program. A new command is a file of its own, command_NAME.cpp,
// that defines its Command, and its line here (with the declaration beside it).
#include "host/command.h"

namespace lumenhall {
namespace host {

extern const Command kLsCommand;
extern const Command kTreeCommand;
extern const Command kInfoCommand;
extern const Command kCatCommand;
extern const Command kGetCommand;
extern const Command kUrlCommand;
extern const Command kPlayCommand;
extern const Command kM3uCommand;
extern const Command kServersCommand;
extern const Command kWatchCommand;
extern const Command kMountCommand;

const std::vector<const Command*>& Commands() {
  static const std::vector<const Command*> commands = {
      &kLsCommand,       // command_ls.cpp
      &kTreeCommand,     // command_tree.cpp
      &kInfoCommand,     // command_info.cpp
      &kCatCommand,      // command_cat.cpp
      &kGetCommand,      // command_get.cpp
      &kUrlCommand,      // command_url.cpp
      &kPlayCommand,     // command_play.cpp
      &kM3uCommand,      // command_m3u.cpp
      &kServersCommand,  // command_servers.cpp
      &kWatchCommand,    // command_watch.cpp
      &kMountCommand,    // command_mount.cpp
  };
  return commands;
}

}  // namespace host
}  // namespace lumenhall
