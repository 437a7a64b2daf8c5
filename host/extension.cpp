/*
 * Derives a file-name extension from an item's URL and MIME type, and adds one to names that lack
 * it. One constant table serves both jobs: looked up by MIME type it gives the extensions that
 * fit, and searched by extension it tells which suffixes belong to media at all. The MIME type
 * decides first, and the URL's suffix only chooses among that type's extensions or stands in when
 * the type is not in the table. Nothing here changes state, so calls may come in any order.
 */
#include "host/extension.h"

#include <cctype>

#include "host/properties.h"
#include "platform/ascii.h"

namespace lumenhall {
namespace host {

namespace {

// The types media servers hand out most, each with its extensions, the usual one first.
struct MediaType {
  const char* mime;
  // Unused places are null, so loops must skip them; the first must be set, as ExtensionFor
  // returns it unchecked.
  const char* extensions[4];
};

constexpr MediaType kMediaTypes[] = {
    {"audio/mpeg", {".mp3", ".mpga", ".mp2"}},
    {"audio/mp3", {".mp3"}},
    {"audio/mp4", {".m4a", ".m4b", ".mp4", ".aac"}},
    {"audio/x-m4a", {".m4a", ".m4b"}},
    {"audio/flac", {".flac"}},
    {"audio/x-flac", {".flac"}},
    {"audio/ogg", {".ogg", ".oga", ".opus"}},
    {"audio/x-vorbis+ogg", {".ogg", ".oga"}},
    {"audio/opus", {".opus"}},
    {"audio/wav", {".wav"}},
    {"audio/x-wav", {".wav"}},
    {"audio/vnd.wave", {".wav"}},
    {"audio/L16", {".pcm", ".wav"}},
    {"audio/x-aiff", {".aiff", ".aif"}},
    {"audio/aiff", {".aiff", ".aif"}},
    {"audio/x-ms-wma", {".wma"}},
    {"audio/aac", {".aac"}},
    {"audio/x-ape", {".ape"}},
    {"audio/x-wavpack", {".wv"}},
    {"audio/x-dsf", {".dsf"}},
    {"audio/x-matroska", {".mka"}},
    {"video/mp4", {".mp4", ".m4v"}},
    {"video/x-m4v", {".m4v", ".mp4"}},
    {"video/x-matroska", {".mkv"}},
    {"video/webm", {".webm"}},
    {"video/x-msvideo", {".avi"}},
    {"video/avi", {".avi"}},
    {"video/mpeg", {".mpg", ".mpeg", ".vob"}},
    {"video/quicktime", {".mov"}},
    {"video/x-ms-wmv", {".wmv"}},
    {"video/x-flv", {".flv"}},
    {"video/3gpp", {".3gp"}},
    {"video/MP2T", {".ts", ".m2ts", ".mts"}},
    {"video/vnd.dlna.mpeg-tts", {".ts", ".m2ts", ".mts"}},
    {"image/jpeg", {".jpg", ".jpeg"}},
    {"image/png", {".png"}},
    {"image/gif", {".gif"}},
    {"image/webp", {".webp"}},
    {"image/bmp", {".bmp"}},
    {"image/tiff", {".tif", ".tiff"}},
    {"image/heic", {".heic"}},
};

// The last path segment's suffix of the URL with its dot: a plain short word, else empty.
std::string UrlSuffix(const std::string& url) {
  // The query and fragment go first, since they may hold dots and slashes: "/a.mp3?f=x.y/z" leaves
  // "/a.mp3".
  std::string path = url.substr(0, url.find_first_of("?#"));
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string suffix = path.substr(dot);
  // The dot counts: one to five characters may follow it, so ".m2ts" passes and a lone "." does
  // not.
  if (suffix.size() < 2 || suffix.size() > 6) return "";
  for (size_t i = 1; i < suffix.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(suffix[i]))) return "";
  }
  return suffix;
}

const MediaType* TypeOf(const std::string& mime) {
  // Parameters (";charset=...", ";rate=44100") do not change the kind of file.
  std::string_view type = TrimSpace(std::string_view(mime).substr(0, mime.find(';')));
  for (const MediaType& known : kMediaTypes) {
    if (EqualsIgnoreCase(type, known.mime)) return &known;
  }
  return nullptr;
}

// The type's extension that equals extension (in any case), or null.
const char* OwnExtension(const MediaType& type, std::string_view extension) {
  for (const char* own : type.extensions) {
    if (own != nullptr && EqualsIgnoreCase(own, extension)) return own;
  }
  return nullptr;
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view end) {
  // The size test comes first because the subtraction would wrap around for a shorter text.
  return end.size() <= text.size() && EqualsIgnoreCase(text.substr(text.size() - end.size()), end);
}

}  // namespace

std::string ExtensionFor(const std::string& url, const std::string& mime) {
  std::string suffix = UrlSuffix(url);
  if (const MediaType* type = TypeOf(mime)) {
    // The suffix keeps the URL's case: ".JPG" stays ".JPG" for image/jpeg.
    return !suffix.empty() && OwnExtension(*type, suffix) != nullptr ? suffix : type->extensions[0];
  }
  if (suffix.empty()) return "";
  for (const MediaType& known : kMediaTypes) {
    if (OwnExtension(known, suffix) != nullptr) return suffix;
  }
  return "";
}

std::string ItemExtension(FileSystemEntry* entry) {
  return ExtensionFor(FirstSetProperty(entry, kPropertyResourceUrl),
                      FirstSetProperty(entry, kPropertyMimeType));
}

std::string WithExtension(const std::string& name, const std::string& extension) {
  if (extension.empty() || EndsWithIgnoreCase(name, extension)) return name;
  for (const MediaType& type : kMediaTypes) {
    // An extension can stand in several rows, so the search goes on past the first: for "film.m4v"
    // and ".mp4", audio/mp4 has no match but video/mp4 does.
    if (OwnExtension(type, extension) == nullptr) continue;
    for (const char* alias : type.extensions) {
      if (alias != nullptr && EndsWithIgnoreCase(name, alias)) return name;
    }
  }
  return name + extension;
}

}  // namespace host
}  // namespace lumenhall
