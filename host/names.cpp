#include "host/names.h"

#include <map>
#include <set>

namespace lumenhall {
namespace host {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" for the bytes that must not stand as they are: controls, and with
// pathSpecials also "%" and "/".
std::string Escape(const std::string& text, bool pathSpecials) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    bool special = pathSpecials && (byte == '%' || byte == '/');
    if (special || byte < 0x20 || byte == 0x7F) {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    } else {
      out += c;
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
    if (component[i] == '%' && i + 2 < component.size() && HexValue(component[i + 1]) >= 0 &&
        HexValue(component[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(component[i + 1]) * 16 + HexValue(component[i + 2]));
      i += 2;
    } else {
      decoded += component[i];
    }
  }
  return EscapeName(decoded);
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

std::string JoinPath(const std::vector<std::string>& components, size_t count) {
  if (count == 0) return "/";
  std::string path;
  for (size_t i = 0; i < count && i < components.size(); ++i) path += "/" + components[i];
  return path;
}

std::vector<std::string> DistinctNames(const std::vector<std::string>& escapedNames) {
  std::vector<std::string> names;
  std::map<std::string, int> occurrences;
  for (const std::string& name : escapedNames) {
    names.push_back(name.empty() ? "~" : name);
    ++occurrences[names.back()];
  }
  std::set<std::string> taken;
  for (const std::string& name : names) {
    if (occurrences[name] == 1) taken.insert(name);
  }
  std::map<std::string, int> nextNumber;
  for (std::string& name : names) {
    if (occurrences[name] == 1) continue;
    int& number = nextNumber[name];
    std::string candidate;
    do {
      candidate = name + "~" + std::to_string(++number);
    } while (taken.count(candidate) != 0);
    taken.insert(candidate);
    name = candidate;
  }
  return names;
}

}  // namespace host
}  // namespace lumenhall
