/*
 * Parses, rebuilds and resolves http URLs as plain text, without any name lookup. ParseHttpUrl is
 * the gate: the other entry points that take URL text go through it, and ResolveUrl parses its
 * result once more before returning it. Failure is false or an empty string. Path and query stay
 * together in one field, so code that works on the path alone has to split it at the first "?".
 */
#include "upnp/net/url.h"

#include "platform/ascii.h"

namespace lumenhall {
namespace {

constexpr std::string_view kHttpScheme = "http://";

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIpv6Char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
         c == '.';
}

bool HasBadChar(std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters
    // without this cast.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return true;
  }
  return false;
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./") {
      input.remove_prefix(2);
    } else if (input.substr(0, 3) == "/./") {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.substr(0, 4) == "/../" || input == "/..") {
      // Keeps the slash that starts the next segment and drops the last one written: for
      // "/a/b/../c" the output goes from "/a/b" to "/a" and then to "/a/c". At the root there is
      // nothing to drop and the output stays empty.
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const size_t slash = output.rfind('/');
      output.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // Searches from 1 because a segment carries its own leading slash.
      const size_t next = input.find('/', 1);
      const size_t count = next == std::string_view::npos ? input.size() : next;
      output.append(input.substr(0, count));
      input.remove_prefix(count);
    }
  }
  return output;
}

bool HasScheme(std::string_view reference) {
  for (size_t i = 0; i < reference.size(); ++i) {
    const char c = reference[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // A colon counts only after a valid scheme name, so "/x:y" is a path, while "control:1" has a
    // scheme and ResolveUrl rejects it.
    if (c == ':') return i > 0;
    if (!(alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) {
      return false;
    }
  }
  return false;
}

std::string Validated(const std::string& text) {
  HttpUrl url;
  // The checks run again on the joined text, since a base and a reference that are each within
  // kMaxUrlLength can exceed it together.
  return ParseHttpUrl(text, &url) ? HttpUrlText(url) : std::string();
}

}  // namespace

bool ParseHttpUrl(std::string_view text, HttpUrl* url) {
  if (text.size() > kMaxUrlLength || HasBadChar(text) || !StartsWithIgnoreCase(text, kHttpScheme)) {
    return false;
  }
  text.remove_prefix(kHttpScheme.size());
  const size_t fragment = text.find('#');
  if (fragment != std::string_view::npos) text = text.substr(0, fragment);
  const size_t authorityEnd = text.find_first_of("/?");
  std::string_view authority = text.substr(0, authorityEnd);
  std::string_view rest =
      authorityEnd == std::string_view::npos ? std::string_view() : text.substr(authorityEnd);
  // Only the authority is searched, so "@" remains allowed in a path or query.
  if (authority.find('@') != std::string_view::npos) return false;

  std::string_view host;
  std::string_view port;
  bool ipv6 = false;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
    ipv6 = true;
  } else {
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (host.empty()) return false;
  for (char c : host) {
    if (ipv6 ? !IsIpv6Char(c) : !IsHostChar(c)) return false;
  }
  uint64_t portValue = 80;
  if (!port.empty() && (!ParseDecimal(port, 65535, &portValue) || portValue == 0)) return false;

  // The output is written only after every check has passed, so a failed parse leaves it
  // unchanged.
  url->host.assign(host.data(), host.size());
  for (char& c : url->host) c = AsciiLower(c);
  url->port = static_cast<uint16_t>(portValue);
  url->path.clear();
  if (rest.empty() || rest.front() != '/') url->path = "/";
  url->path.append(rest.data(), rest.size());
  return true;
}

std::string HttpUrlText(const HttpUrl& url) {
  std::string text(kHttpScheme);
  text += HostHeaderValue(url);
  text += url.path;
  return text;
}

std::string HostHeaderValue(const HttpUrl& url) {
  std::string value;
  // Only an IPv6 literal can hold a colon here, as the parser refuses one in other hosts.
  if (url.host.find(':') != std::string::npos) {
    value = "[" + url.host + "]";
  } else {
    value = url.host;
  }
  if (url.port != 80) value += ":" + std::to_string(url.port);
  return value;
}

std::string ResolveUrl(std::string_view base, std::string_view reference) {
  HttpUrl baseUrl;
  if (!ParseHttpUrl(base, &baseUrl) || reference.size() > kMaxUrlLength) return std::string();
  const size_t fragment = reference.find('#');
  if (fragment != std::string_view::npos) reference = reference.substr(0, fragment);

  if (HasScheme(reference)) {
    HttpUrl absolute;
    if (!ParseHttpUrl(reference, &absolute)) return std::string();
    const size_t query = absolute.path.find('?');
    // Only the part before "?" is cleaned, so dots and slashes in a query survive.
    std::string path = RemoveDotSegments(std::string_view(absolute.path).substr(0, query));
    if (query != std::string::npos) path += absolute.path.substr(query);
    absolute.path = path.empty() ? "/" + path : path;
    return Validated(HttpUrlText(absolute));
  }
  if (reference.substr(0, 2) == "//") {
    return ResolveUrl(std::string("http:").append(reference), "");
  }

  // A copy, because queryText may point into it while baseUrl.path is being overwritten below.
  const std::string basePathQuery = baseUrl.path;
  const size_t baseQuery = basePathQuery.find('?');
  const std::string_view basePath = std::string_view(basePathQuery).substr(0, baseQuery);

  const size_t query = reference.find('?');
  const std::string_view refPath = reference.substr(0, query);
  std::string path;
  std::string_view queryText;
  // Without a path of its own the reference keeps the base path, and also the base query unless it
  // brings one.
  if (refPath.empty()) {
    path.assign(basePath.data(), basePath.size());
    if (query != std::string_view::npos) {
      queryText = reference.substr(query);
    } else if (baseQuery != std::string::npos) {
      queryText = std::string_view(basePathQuery).substr(baseQuery);
    }
  } else {
    if (refPath.front() == '/') {
      path = RemoveDotSegments(refPath);
    } else {
      // Replaces what follows the last slash: base "/a/b.xml" with reference "c" gives "/a/c".
      std::string merged(basePath.substr(0, basePath.rfind('/') + 1));
      merged.append(refPath.data(), refPath.size());
      path = RemoveDotSegments(merged);
    }
    if (query != std::string_view::npos) queryText = reference.substr(query);
  }
  if (path.empty() || path.front() != '/') path.insert(0, "/");
  baseUrl.path = path;
  baseUrl.path.append(queryText.data(), queryText.size());
  return Validated(HttpUrlText(baseUrl));
}

bool LocationMatchesSender(std::string_view location, std::string_view senderAddress) {
  HttpUrl url;
  // A comparison of text: a host name fails even if it resolves to the sender, and the port plays
  // no part.
  return !senderAddress.empty() && ParseHttpUrl(location, &url) && url.host == senderAddress;
}

}  // namespace lumenhall
