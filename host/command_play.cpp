// play: runs a player with an item's resource URL as its last argument.
#include <cstdio>
#include <string>
#include <vector>

#include "host/arguments.h"
#include "host/command.h"
#include "host/interrupt.h"
#include "host/item_url.h"
#include "host/output.h"
#include "host/player.h"
#include "host/processes.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

namespace {

// Path, URL and player are settled in turn before anything starts, so a failure in one of them
// returns with its reason and no program has run.
int RunPlay(Volume& volume, const Options& options) {
  Resolved resolved = volume.Resolve(options.operands[0]);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  std::string error;
  std::string url = ItemUrl(resolved, &error);
  if (url.empty()) return Failure(resolved.path, error);
  std::vector<std::string> player = ChoosePlayer(&error);
  if (player.empty()) return Failure(resolved.path, error);
  // Empties this program's own buffer first, so that text held in it cannot come out after the
  // player's.
  std::fflush(stdout);
  // Ctrl-C reaches the player too; the program waits for its end instead of dying first.
  CatchInterrupts();
  ProgramEnd end = RunProgramWith(player, url);
  // The list is not empty here; from now on failures name the program, not the item's path.
  const std::string& program = player[0];
  if (!end.error.empty()) return Failure(program, "cannot start: " + end.error);
  // Asked before the exit status: a player that catches Ctrl-C and ends with 0 still counts as
  // interrupted.
  if (Interrupted() || end.interrupted) return kExitInterrupted;
  if (end.exitStatus == 0) return kExitSuccess;
  if (end.exitStatus == 127) return kExitFailure;  // said why already
  // A negative exit status means a signal ended the player: 3 gives "ended with status 3", -1 with
  // signal 9 "ended by signal 9".
  return Failure(program, end.exitStatus >= 0
                              ? "ended with status " + std::to_string(end.exitStatus)
                              : "ended by signal " + std::to_string(end.signal));
}

}  // namespace

extern const Command kPlayCommand = {
    "play",
    R"usage(  play PATH               runs $PLAYER (else the first of mpv, ffplay, vlc on
                          the PATH) with the item's http URL as its last
                          argument. PLAYER is split into words as a shell
                          splits them (quotes, backslashes) but read by no
                          shell: PLAYER="ffplay -autoexit -nodisp".
)usage",
    1,
    1,
    {},
    RunPlay,
};

}  // namespace host
}  // namespace lumenhall
