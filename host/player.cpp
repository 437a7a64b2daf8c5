/*
 * Finds the command that plays something: the PLAYER variable if it is set and not empty, else the
 * first known player that ProgramOnPath finds. SplitWords cuts the variable into words in one pass
 * over the characters, and ChoosePlayer adds context to its error. A PLAYER that cannot be used is
 * reported and does not fall back to the known players.
 */
#include "host/player.h"

#include <cstdlib>

#include "host/processes.h"

namespace lumenhall {
namespace host {

namespace {

// The players tried, in this order, when PLAYER names none.
constexpr const char* kPlayers[] = {"mpv", "ffplay", "vlc"};

}  // namespace

bool SplitWords(const std::string& text, std::vector<std::string>* words, std::string* error) {
  words->clear();
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    // Set before quotes are looked at, so '' still yields an empty word. Quoted and bare parts
    // join: a"b c"d is the one word "ab cd".
    inWord = true;
    if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) {
        *error = "a single quote is left open";
        return false;
      }
      word += text.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
          ++i;
        }
        word += text[i];
      }
      if (i >= text.size()) {
        *error = "a double quote is left open";
        return false;
      }
    } else if (c == '\\') {
      if (i + 1 >= text.size()) {
        *error = "it ends in a backslash";
        return false;
      }
      word += text[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words->push_back(word);
  return true;
}

std::vector<std::string> ChoosePlayer(std::string* error) {
  std::vector<std::string> words;
  const char* chosen = std::getenv("PLAYER");
  if (chosen != nullptr && *chosen != 0) {
    std::string why;
    if (!SplitWords(chosen, &words, &why)) {
      *error = "PLAYER cannot be read: " + why;
      // Words split before the error are dropped, because an empty result is what signals failure.
      words.clear();
    } else if (words.empty()) {
      *error = "PLAYER names no program";
    }
    return words;
  }
  for (const char* player : kPlayers) {
    if (ProgramOnPath(player)) return {player};
  }
  *error = "no player: set PLAYER, or install mpv, ffplay or vlc";
  return {};
}

}  // namespace host
}  // namespace lumenhall
