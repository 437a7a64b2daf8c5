/*
 * Works out the file-name extension for an item and adds it to a name. The item's resource URL is
 * tried first; the MIME type is looked up in a fixed table only when the URL's path gives nothing
 * usable. An empty string stands for no extension throughout, and WithExtension returns the name
 * unchanged for it.
 */
#include "host/extension.h"

#include <cctype>

#include "host/properties.h"
#include "platform/ascii.h"

namespace lumenhall {
namespace host {

namespace {

struct MimeExtension {
  const char* mime;
  const char* extension;
};

// The types media servers hand out most; a type not listed gives no extension.
constexpr MimeExtension kMimeExtensions[] = {
    {"audio/mpeg", ".mp3"},      {"audio/mp4", ".m4a"},        {"audio/x-m4a", ".m4a"},
    {"audio/flac", ".flac"},     {"audio/x-flac", ".flac"},    {"audio/ogg", ".ogg"},
    {"audio/wav", ".wav"},       {"audio/x-wav", ".wav"},      {"audio/L16", ".pcm"},
    {"audio/x-ms-wma", ".wma"},  {"audio/aac", ".aac"},        {"audio/opus", ".opus"},
    {"video/mp4", ".mp4"},       {"video/x-matroska", ".mkv"}, {"video/webm", ".webm"},
    {"video/x-msvideo", ".avi"}, {"video/avi", ".avi"},        {"video/mpeg", ".mpg"},
    {"video/quicktime", ".mov"}, {"video/x-ms-wmv", ".wmv"},   {"video/MP2T", ".ts"},
    {"image/jpeg", ".jpg"},      {"image/png", ".png"},        {"image/gif", ".gif"},
    {"image/webp", ".webp"},     {"image/bmp", ".bmp"},        {"image/tiff", ".tif"},
};

std::string ExtensionOfUrl(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  // The size counts the dot, so one to five characters may follow it: ".jpeg" passes, a lone "."
  // does not.
  if (extension.size() < 2 || extension.size() > 6) return "";
  for (size_t i = 1; i < extension.size(); ++i) {
    // Without the cast, a byte above 0x7F could reach isalnum as a negative value, which is
    // undefined.
    if (!std::isalnum(static_cast<unsigned char>(extension[i]))) return "";
  }
  return extension;
}

std::string MimeTypeExtension(const std::string& mime) {
  // Parameters (";charset=...", ";rate=44100") do not change the kind of file.
  std::string type(TrimSpace(mime.substr(0, mime.find(';'))));
  // "audio/l16; rate=44100" arrives here as "audio/l16" and gives ".pcm".
  for (const MimeExtension& known : kMimeExtensions) {
    if (EqualsIgnoreCase(type, known.mime)) return known.extension;
  }
  return "";
}

}  // namespace

std::string UrlExtension(FileSystemEntry* entry) {
  return ExtensionOfUrl(FirstSetProperty(entry, kPropertyResourceUrl));
}

std::string ItemExtension(FileSystemEntry* entry) {
  std::string extension = UrlExtension(entry);
  if (!extension.empty()) return extension;
  return MimeTypeExtension(FirstSetProperty(entry, kPropertyMimeType));
}

std::string WithExtension(const std::string& name, const std::string& extension) {
  // The size test comes first because the subtraction would wrap around for a name shorter than
  // the extension.
  if (extension.size() <= name.size() &&
      EqualsIgnoreCase(std::string_view(name).substr(name.size() - extension.size()), extension)) {
    return name;
  }
  return name + extension;
}

}  // namespace host
}  // namespace lumenhall
