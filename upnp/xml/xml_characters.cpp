#include "upnp/xml/xml_characters.h"

#include "platform/utf8.h"

namespace lumenhall {
namespace {

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The code point a character reference's name ("#65", "#x41") names; false for any other name
// or one beyond U+10FFFF.
bool ReferencedCode(std::string_view name, uint32_t* code) {
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  *code = 0;
  for (char c : digits) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    *code = *code * (hex ? 16 : 10) + digit;
    if (*code > 0x10FFFF) return false;
  }
  return true;
}

}  // namespace

bool IsCharacterReference(std::string_view name) {
  uint32_t code;
  return ReferencedCode(name, &code);
}

size_t XmlCharacterLength(const char* p, size_t left) {
  const unsigned char c = static_cast<unsigned char>(*p);
  // The common two- and three-byte forms, which need no check beyond their continuation bytes;
  // the rest (E0, ED, EF, four bytes, anything ill-formed or cut) goes through the codec.
  if (c >= 0xC2 && c <= 0xDF && left >= 2 && IsContinuation(p[1])) return 2;
  if (c >= 0xE1 && c <= 0xEC && left >= 3 && IsContinuation(p[1]) && IsContinuation(p[2])) {
    return 3;
  }
  char32_t code;
  size_t length;
  if (!DecodeUtf8(std::string_view(p, left), &code, &length)) {
    return length == left && left < kMaxUtf8Length ? kCutCharacter : 0;
  }
  return code == 0xFFFE || code == 0xFFFF ? 0 : length;
}

size_t DecodeXmlReference(std::string_view name, char* out) {
  if (name == "lt") {
    *out = '<';
  } else if (name == "gt") {
    *out = '>';
  } else if (name == "amp") {
    *out = '&';
  } else if (name == "quot") {
    *out = '"';
  } else if (name == "apos") {
    *out = '\'';
  } else if (name.size() >= 2 && name[0] == '#') {
    uint32_t code = 0;
    if (!ReferencedCode(name, &code)) return 0;
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                         (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                         code >= 0x10000;
    return allowed ? EncodeUtf8(code, out) : 0;
  } else {
    return 0;
  }
  return 1;
}

}  // namespace lumenhall
