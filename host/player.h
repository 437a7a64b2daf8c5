// The player that play runs: PLAYER, split into words as a shell would split it but read by
// no shell, else the first of the known players on the PATH.
#pragma once

#include <string>
#include <vector>

namespace lumenhall {
namespace host {

// Splits text into words at spaces and tabs. Single quotes keep everything up to the next
// one as it is; double quotes keep everything but a backslash before '"' or '\'; outside
// quotes a backslash keeps the next character as it is. Nothing is expanded ($, ~, *): no
// shell reads the text. False for a quote left open or a backslash at the end, with the
// reason in *error.
bool SplitWords(const std::string& text, std::vector<std::string>* words, std::string* error);

// The player's program and its own arguments: PLAYER's words, else the first of mpv,
// ffplay and vlc on the PATH; empty with the reason in *error.
std::vector<std::string> ChoosePlayer(std::string* error);

}  // namespace host
}  // namespace lumenhall
