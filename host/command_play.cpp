// play: runs a player with an item's resource URL as its one argument.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/arguments.h"
#include "host/command.h"
#include "host/interrupt.h"
#include "host/item_url.h"
#include "host/output.h"
#include "host/processes.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

namespace {

// The players tried, in this order, when PLAYER names none.
constexpr const char* kPlayers[] = {"mpv", "ffplay", "vlc"};

std::string ChoosePlayer() {
  const char* chosen = std::getenv("PLAYER");
  if (chosen != nullptr && *chosen != 0) return chosen;
  for (const char* player : kPlayers) {
    if (ProgramOnPath(player)) return player;
  }
  return "";
}

int RunPlay(Volume& volume, const Options& options) {
  Resolved resolved = volume.Resolve(options.operands[0]);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  std::string error;
  std::string url = ItemUrl(resolved, &error);
  if (url.empty()) return Failure(resolved.path, error);
  std::string player = ChoosePlayer();
  if (player.empty()) {
    return Failure(resolved.path, "no player: set PLAYER, or install mpv, ffplay or vlc");
  }
  std::fflush(stdout);
  // Ctrl-C reaches the player too; the program waits for its end instead of dying first.
  CatchInterrupts();
  ProgramEnd end = RunProgramWith(player, url);
  if (!end.error.empty()) return Failure(player, "cannot start: " + end.error);
  if (Interrupted() || end.interrupted) return kExitInterrupted;
  if (end.exitStatus == 0) return kExitSuccess;
  if (end.exitStatus == 127) return kExitFailure;  // said why already
  return Failure(player, end.exitStatus >= 0 ? "ended with status " + std::to_string(end.exitStatus)
                                             : "ended by signal " + std::to_string(end.signal));
}

}  // namespace

extern const Command kPlayCommand = {
    "play",
    R"usage(  play PATH               runs $PLAYER (else the first of mpv, ffplay, vlc on
                          the PATH) with the item's URL as its one argument.
)usage",
    1,
    1,
    {},
    RunPlay,
};

}  // namespace host
}  // namespace lumenhall
