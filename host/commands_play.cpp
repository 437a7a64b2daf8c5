// url, play and m3u: an item's resource URL for a player.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/interrupt.h"
#include "host/names.h"
#include "host/output.h"
#include "host/properties.h"
#include "host/system.h"
#include "host/utf8.h"

namespace lumenhall {
namespace host {

namespace {

// The players tried, in this order, when PLAYER names none.
constexpr const char* kPlayers[] = {"mpv", "ffplay", "vlc"};

// Whether a URL from the server may go to a player or a playlist: http or https, no control
// characters. A URL is data: one that started with "-" would be an option to the player, one
// with a line break would be a second playlist entry.
bool PlayableUrl(const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
  return EscapeControls(url) == url;
}

// The item's URL, or a failure message in *error.
std::string ItemUrl(const Resolved& resolved, std::string* error) {
  if (resolved.folder) {
    *error = "is a folder";
    return "";
  }
  std::string url = FirstSetProperty(resolved.entry, kPropertyResourceUrl);
  if (url.empty()) {
    *error = "has no resource URL";
  } else if (!PlayableUrl(url)) {
    *error = "its resource URL is no http URL: " + EscapeControls(url);
    url.clear();
  }
  return url;
}

std::string ChoosePlayer() {
  const char* chosen = std::getenv("PLAYER");
  if (chosen != nullptr && *chosen != 0) return chosen;
  for (const char* player : kPlayers) {
    if (ProgramOnPath(player)) return player;
  }
  return "";
}

}  // namespace

int RunUrl(const Volume& volume, const Options& options) {
  Resolved resolved = volume.Resolve(options.operands[0]);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  std::string error;
  std::string url = ItemUrl(resolved, &error);
  if (url.empty()) return Failure(resolved.path, error);
  std::printf("%s\n", url.c_str());
  return kExitSuccess;
}

int RunPlay(const Volume& volume, const Options& options) {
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
  return Failure(player, end.exitStatus >= 0
                             ? "ended with status " + std::to_string(end.exitStatus)
                             : "ended by signal " + std::to_string(end.signal));
}

int RunM3u(const Volume& volume, const Options& options) {
  Resolved resolved = volume.Resolve(options.operands[0]);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  if (!resolved.folder) return Failure(resolved.path, "not a folder");
  Listing listing = volume.List(resolved.entry);
  if (!listing.failure.empty()) return Failure(resolved.path, listing.failure);
  std::printf("#EXTM3U\n");
  for (const Child& child : listing.children) {
    if (child.folder) continue;
    std::string url = FirstSetProperty(child.entry, kPropertyResourceUrl);
    if (!PlayableUrl(url)) continue;  // nothing a player could open
    std::string title = FirstSetProperty(child.entry, kPropertyTitle);
    if (title.empty()) title = Utf8FromUtf16(child.entry->GetName());
    // The duration is not known here: -1, as the format has it for streams.
    std::printf("#EXTINF:-1,%s\n%s\n", EscapeControls(title).c_str(), url.c_str());
  }
  return kExitSuccess;
}

}  // namespace host
}  // namespace lumenhall
