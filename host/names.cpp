#include "host/names.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace lumenhall {
namespace host {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A name given as itself or as its index in names: what DistinctNames' look-ups compare.
const std::string& NameOf(const std::vector<std::string>& names, size_t index) {
  return names[index];
}
const std::string& NameOf(const std::vector<std::string>&, const std::string& name) {
  return name;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendEscaped(std::string& out, unsigned char byte) {
  out += '%';
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
}

// The length of the character at text[at] that must not stand as it is in a text shown on a
// line (its UTF-8 bytes), or 0:
// - the C1 controls U+0080 to U+009F: NEL ends a line, CSI starts a terminal's control
//   sequence as ESC [ does;
// - the line and paragraph separators U+2028 and U+2029, which end a line as a line feed does;
// - the bidirectional embeddings and overrides U+202A to U+202E and isolates U+2066 to U+2069:
//   they reorder what a terminal or file manager shows after them, so "invoice<U+202E>gpj.exe"
//   would read as a picture's name.
size_t HiddenControlLength(const std::string& text, size_t at) {
  unsigned char first = static_cast<unsigned char>(text[at]);
  if (first == 0xC2 && at + 1 < text.size()) {
    unsigned char second = static_cast<unsigned char>(text[at + 1]);
    return second >= 0x80 && second <= 0x9F ? 2 : 0;
  }
  if (first != 0xE2 || at + 2 >= text.size()) return 0;
  unsigned char second = static_cast<unsigned char>(text[at + 1]);
  unsigned char third = static_cast<unsigned char>(text[at + 2]);
  bool separator = second == 0x80 && (third == 0xA8 || third == 0xA9);
  bool embedding = second == 0x80 && third >= 0xAA && third <= 0xAE;
  bool isolate = second == 0x81 && third >= 0xA6 && third <= 0xA9;
  return separator || embedding || isolate ? 3 : 0;
}

// Whether text[at] and text[at + 1] are two hex digits: what makes a "%" before them an escape.
bool HexPairAt(const std::string& text, size_t at) {
  return at + 1 < text.size() && HexValue(text[at]) >= 0 && HexValue(text[at + 1]) >= 0;
}

// "%XX" for the bytes that must not stand as they are: controls (C0, DEL, C1, the line
// separators and the bidirectional ones), and with pathSpecials also "/" and a "%" that would
// otherwise start an escape (one that two hex digits follow).
std::string Escape(const std::string& text, bool pathSpecials) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    bool special = pathSpecials && (byte == '/' || (byte == '%' && HexPairAt(text, i + 1)));
    if (special || byte < 0x20 || byte == 0x7F) {
      AppendEscaped(out, byte);
    } else if (size_t length = HiddenControlLength(text, i)) {
      for (size_t k = 0; k < length; ++k) AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
      i += length - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string EscapeName(const std::string& name) {
  return Escape(name, true);
}

std::string EscapeControls(const std::string& text) {
  return Escape(text, false);
}

std::string NormalizeComponent(const std::string& component) {
  std::string decoded;
  for (size_t i = 0; i < component.size(); ++i) {
    if (component[i] == '%' && HexPairAt(component, i + 1)) {
      decoded += static_cast<char>(HexValue(component[i + 1]) * 16 + HexValue(component[i + 2]));
      i += 2;
    } else {
      decoded += component[i];
    }
  }
  return EscapeName(decoded);
}

std::string FileName(const std::string& writtenName) {
  if (writtenName == ".") return "%2E";
  if (writtenName == "..") return "%2E%2E";
  return writtenName;
}

std::string WindowsFileName(const std::string& writtenName) {
  std::string name = FileName(writtenName);
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (std::strchr("\\:*?\"<>|", c) != nullptr && c != 0) {
      AppendEscaped(out, static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out.back() == '.' || out.back() == ' ')) {
    unsigned char last = static_cast<unsigned char>(out.back());
    out.pop_back();
    AppendEscaped(out, last);
  }
  // The device names stand for devices in every folder, with any extension.
  std::string stem = out.substr(0, out.find('.'));
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bool numbered = stem.size() == 4 &&
                  (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
                  stem[3] >= '1' && stem[3] <= '9';
  if (numbered || stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") {
    std::string first;
    AppendEscaped(first, static_cast<unsigned char>(out[0]));
    out = first + out.substr(1);
  }
  return out;
}

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

std::string ServerOfPath(const std::string& path) {
  std::vector<std::string> components = SplitPath(path);
  return components.empty() ? "" : NormalizeComponent(components[0]);
}

std::string JoinPath(const std::vector<std::string>& components, size_t count) {
  if (count == 0) return "/";
  std::string path;
  for (size_t i = 0; i < count && i < components.size(); ++i) path += "/" + components[i];
  return path;
}

std::vector<std::string> DistinctNames(std::vector<std::string> names) {
  for (std::string& name : names) {
    if (name.empty()) name = "~";
  }
  // The names in byte order, to find the ones that occur more than once and whether a
  // suffixed name is some entry's own: an index per name, not a copy of each.
  std::vector<size_t> byName(names.size());
  std::iota(byName.begin(), byName.end(), size_t{0});
  std::sort(byName.begin(), byName.end(),
            [&names](size_t a, size_t b) { return names[a] < names[b]; });
  std::vector<bool> repeated(names.size(), false);
  for (size_t run = 0; run < byName.size();) {
    size_t end = run + 1;
    while (end < byName.size() && names[byName[end]] == names[byName[run]]) ++end;
    if (end - run > 1) {
      for (size_t k = run; k < end; ++k) repeated[byName[k]] = true;
    }
    run = end;
  }
  auto occursOnce = [&names, &byName](const std::string& candidate) {
    auto range = std::equal_range(
        byName.begin(), byName.end(), candidate,
        [&names](const auto& a, const auto& b) { return NameOf(names, a) < NameOf(names, b); });
    return range.second - range.first == 1;
  };
  // Taken: every name that occurs once, and every suffixed name given out so far. The new
  // names wait until every original one has been looked up.
  std::unordered_set<std::string> given;
  std::unordered_map<std::string, int> nextNumber;
  std::vector<std::pair<size_t, std::string>> numbered;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!repeated[i]) continue;
    int& number = nextNumber[names[i]];
    std::string candidate;
    do {
      candidate = names[i] + "~" + std::to_string(++number);
    } while (occursOnce(candidate) || given.count(candidate) != 0);
    given.insert(candidate);
    numbered.emplace_back(i, std::move(candidate));
  }
  for (auto& [index, name] : numbered) names[index] = std::move(name);
  return names;
}

}  // namespace host
}  // namespace lumenhall
