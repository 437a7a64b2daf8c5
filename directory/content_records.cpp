#include "directory/content_records.h"

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "directory/resource_details.h"
#include "platform/ascii.h"
#include "platform/trace.h"
#include "platform/url_origin.h"
#include "text/conversions.h"
#include "upnp/content_directory/media_class.h"

namespace lumenhall {

namespace {

// UTF-8 to UTF-16 as WideFromNarrow converts it (ending at the first zero); the short ASCII
// texts that make up most of an answer go straight into the shared text, one allocation.
SharedText Utf16(const std::string& text) {
  constexpr size_t kShort = 256;
  if (text.size() < kShort) {
    char16_t units[kShort];
    size_t n = 0;
    for (; n < text.size(); ++n) {
      const unsigned char byte = static_cast<unsigned char>(text[n]);
      if (byte >= 0x80) break;
      if (byte == 0) return SharedText(units, static_cast<int32_t>(n));
      units[n] = byte;
    }
    if (n == text.size()) return SharedText(units, static_cast<int32_t>(n));
  }
  const WideString wide =
      WideFromNarrow(kCodePageUtf8, text.c_str(), static_cast<int32_t>(text.size()));
  return SharedText(wide.Text(), wide.Length());
}

// The third token of a protocolInfo split at ":" with empty tokens skipped
// ("http-get:*:audio/mpeg:*" gives "audio/mpeg").
std::string MimeTypeOf(const std::string& protocolInfo) {
  int token = 0;
  size_t start = 0;
  while (start <= protocolInfo.size()) {
    size_t end = protocolInfo.find(':', start);
    if (end == std::string::npos) end = protocolInfo.size();
    if (end > start && ++token == 3) return protocolInfo.substr(start, end - start);
    start = end + 1;
  }
  return "application/octet-stream";
}

bool StartsWithHttp(const std::string& uri) {
  return uri.compare(0, 7, "http://") == 0;
}

// The value of a parameter of protocolInfo's fourth field ("DLNA.ORG_OP=01;DLNA.ORG_CI=0"),
// name compared without regard to case; empty when absent.
std::string_view DlnaParameter(std::string_view protocolInfo, std::string_view name) {
  size_t at = 0;
  for (int colons = 0; colons < 3; ++colons) {
    at = protocolInfo.find(':', at);
    if (at == std::string_view::npos) return std::string_view();
    ++at;
  }
  std::string_view rest = protocolInfo.substr(at);
  // Servers write the names as the DLNA guidelines do: looked for as they are first.
  for (size_t found = rest.find(name); found != std::string_view::npos;
       found = rest.find(name, found + 1)) {
    const size_t after = found + name.size();
    const bool starts = found == 0 || rest[found - 1] == ';' || IsXmlSpace(rest[found - 1]);
    if (starts && after < rest.size() && rest[after] == '=') {
      return TrimSpace(rest.substr(after + 1, rest.find(';', after) - after - 1));
    }
  }
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view parameter = TrimSpace(rest.substr(0, end));
    const size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && EqualsIgnoreCase(parameter.substr(0, equals), name)) {
      return TrimSpace(parameter.substr(equals + 1));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::string_view();
}

// False only when the DLNA fields say that the resource cannot be read from a byte position:
// an operation field whose second digit (range requests) is 0, and no byte-based seek among
// the primary flags (bit 29, limited random access).
bool ByteSeekable(const std::string& protocolInfo) {
  const std::string_view operation = DlnaParameter(protocolInfo, "DLNA.ORG_OP");
  if (operation.size() != 2 || operation[1] != '0') return true;
  const std::string_view flags = DlnaParameter(protocolInfo, "DLNA.ORG_FLAGS");
  if (flags.size() >= 8) {
    uint64_t primary = 0;
    bool hex = true;
    for (char c : flags.substr(0, 8)) {
      const char lower = AsciiLower(c);
      const int digit = lower >= '0' && lower <= '9'   ? lower - '0'
                        : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10
                                                       : -1;
      if (digit < 0) hex = false;
      primary = primary * 16 + static_cast<uint64_t>(digit < 0 ? 0 : digit);
    }
    if (hex && (primary & (uint64_t{1} << 29)) != 0) return true;
  }
  return false;
}

// Whether the resource's media type is the kind the item's class names (an audioItem's
// audio/..., a videoItem's video/..., an imageItem's image/...); false when the class names
// none of these.
bool TypeMatchesClass(const std::string& protocolInfo, uint32_t mediaClass) {
  std::string_view kind;
  switch (MediaClassMajor(mediaClass)) {
    case 1:
      kind = "image/";
      break;
    case 2:
      kind = "audio/";
      break;
    case 3:
      kind = "video/";
      break;
    default:
      return false;
  }
  return StartsWithIgnoreCase(MimeTypeOf(protocolInfo), kind);
}

}  // namespace

ResourceChoice ChooseResource(const ContentObject& object, std::string_view origin,
                              const std::vector<ClientAddress>* own) {
  ResourceChoice choice;
  const std::vector<ContentResource>& resources = object.resources;
  if (resources.empty()) return choice;
  std::shared_ptr<const std::vector<ClientAddress>> read;
  if (own == nullptr) {
    read = ClientAddresses();
    own = read.get();
  }
  // Only http URLs are ever opened (in any letter case); the origin rule judges those.
  auto judge = [&](const ContentResource& resource) {
    UrlOrigin verdict;
    if (!StartsWithIgnoreCase(resource.URI, "http://")) {
      verdict.allowed = true;
      return verdict;
    }
    verdict = CheckUrlOrigin(resource.URI, origin, *own);
    if (!verdict.allowed && choice.refused == nullptr) {
      choice.refused = &resource;
      choice.refusal = verdict.reason;
    }
    return verdict;
  };
  auto take = [&](const ContentResource& resource, UrlOrigin&& verdict) {
    choice.resource = &resource;
    choice.urlRefused = !verdict.allowed;
    choice.replacedUrl = std::move(verdict.replaced);
    choice.byteSeekable = ByteSeekable(resource.protocolInfo);
  };
  if (resources.size() == 1) {
    take(resources.front(), judge(resources.front()));
    return choice;
  }

  // What each resource offers, in the order of preference; the first of the best wins.
  struct Candidate {
    const ContentResource* resource;
    UrlOrigin verdict;
    std::tuple<bool, bool, bool, bool, bool> rank;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(resources.size());
  for (const ContentResource& resource : resources) {
    UrlOrigin verdict = judge(resource);
    const bool openable = StartsWithHttp(resource.URI) && verdict.allowed;
    candidates.push_back(Candidate{
        &resource, std::move(verdict),
        std::make_tuple(openable, TypeMatchesClass(resource.protocolInfo, object.mediaClass),
                        DlnaParameter(resource.protocolInfo, "DLNA.ORG_CI") != "1",
                        ByteSeekable(resource.protocolInfo), resource.size >= 0)});
  }
  Candidate* best = &candidates.front();
  bool tied = false;
  for (Candidate& candidate : candidates) {
    if (&candidate == best) continue;
    if (candidate.rank > best->rank) {
      best = &candidate;
      tied = false;
    } else if (candidate.rank == best->rank) {
      tied = true;
    }
  }
  if (tied) {
    // Last, a host on the network the server answered from (a server with one address per
    // interface lists them all).
    for (Candidate& candidate : candidates) {
      if (candidate.rank == best->rank && OnNetworkOf(candidate.resource->URI, origin, *own)) {
        best = &candidate;
        break;
      }
    }
  }
  take(*best->resource, std::move(best->verdict));
  return choice;
}

namespace {

// The most RecordTextBytes can count for the record of the object: a text has no
// more UTF-16 units than its UTF-8 bytes.
size_t TextBytesAtMost(const ContentObject& object, size_t udnUnits) {
  constexpr size_t kClassTextMost = 128;  // past the longest class text
  constexpr size_t kSizeTextMost = 24;    // the digits of a size, or "0"
  constexpr size_t kMimeTypeMost = 24;    // "application/octet-stream" when none is named
  size_t units = udnUnits + object.id.size() + object.title.size() + object.creator.size() +
                 kClassTextMost + kSizeTextMost + kMimeTypeMost;
  size_t resourceMost = 0;
  for (const ContentResource& resource : object.resources) {
    resourceMost = std::max(resourceMost, resource.URI.size() + resource.protocolInfo.size());
  }
  return (units + resourceMost) * sizeof(char16_t) + ResourceDetailBytesAtMost(object);
}

}  // namespace

MediaObjectRecord ServerRecord(const std::string& udn, const std::string& friendlyName) {
  MediaObjectRecord record;
  record.SetServerUdn(Utf16(udn).Text());
  record.SetTitle(Utf16(friendlyName).Text());
  record.SetObjectId(u"0");
  return record;
}

ListingTexts::ListingTexts(const char16_t* serverUdn) : udn_(serverUdn) {}

SharedText ListingTexts::Again(Last& last, const std::string& utf8) {
  if (!last.made || last.utf8 != utf8) {
    last.utf8 = utf8;
    last.text = Utf16(utf8);
    last.made = true;
  }
  return last.text;
}

SharedText ListingTexts::ClassText(uint32_t mediaClass, const std::string& upnpClass) {
  if (!upnpClass.empty()) return Again(serverClass_, upnpClass);
  if (!codeClassMade_ || mediaClass != codeClassCode_) {
    codeClass_ = Utf16(MediaClassCodeText(mediaClass));
    codeClassCode_ = mediaClass;
    codeClassMade_ = true;
  }
  return codeClass_;
}

SharedText ListingTexts::MimeType(const std::string& protocolInfo) {
  return Again(mime_, MimeTypeOf(protocolInfo));
}

MediaObjectRecord ContentRecord(const ContentObject& object, ListingTexts& texts,
                                const ResourceChoice& choice) {
  static const SharedText kNoResourceSize(u"0");
  const ContentResource* resource = choice.resource;
  // The element decides between folder and item; a class text that does not fit it is shown
  // as the server sent it.
  MediaObjectRecord record(
      texts.ServerUdn(),
      choice.urlRefused || resource == nullptr
          ? SharedText()
          : Utf16(choice.replacedUrl.empty() ? resource->URI : choice.replacedUrl),
      Utf16(object.title), Utf16(object.id),
      resource != nullptr ? Utf16(std::to_string(resource->size)) : kNoResourceSize,
      resource != nullptr ? texts.MimeType(resource->protocolInfo) : SharedText(),
      texts.ClassText(object.mediaClass, object.upnpClass), texts.Creator(object.creator),
      object.isContainer ? 1 : 0);
  record.SetByteSeekable(choice.byteSeekable);
  KeepResourceDetails(object, resource, record);
  return record;
}

MediaObjectRecord ContentRecord(const ContentObject& object, const char16_t* serverUdn,
                                const ResourceChoice& choice) {
  ListingTexts texts(serverUdn);
  return ContentRecord(object, texts, choice);
}

MediaObjectRecord ContentRecord(const ContentObject& object, const char16_t* serverUdn,
                                std::string_view origin) {
  return ContentRecord(object, serverUdn, ChooseResource(object, origin));
}

NarrowString MediaClassText(uint32_t code) {
  return NarrowString(MediaClassCodeText(code).c_str());
}

size_t RecordTextBytes(const MediaObjectRecord& record) {
  const SharedText* texts[] = {record.GetServerUdn(), record.GetTitle(),    record.GetResourceUrl(),
                               record.GetSizeText(),  record.GetMimeType(), record.GetObjectId(),
                               record.GetCreator(),   record.GetClassText()};
  size_t units = 0;
  for (const SharedText* text : texts) units += static_cast<size_t>(text->Length());
  return units * sizeof(char16_t) + DetailTextBytes(record);
}

size_t ContentPages::ReserveFor(const BrowseResult& answer, size_t inList) const {
  // What the server says is still to come, within the folder bound and within
  // kReserveAhead times what it has sent so far, so that a server that claims far
  // more than it sends gets no more room than its own answers would take.
  const uint64_t sent = uint64_t{received_} + answer.objects.size();
  const uint64_t claimed = answer.TotalMatches > received_ ? answer.TotalMatches - received_ : 0;
  uint64_t room = std::max<uint64_t>(claimed, answer.objects.size());
  room = std::min<uint64_t>(room, limits_.objects - kept_);
  room = std::min<uint64_t>(room, sent * kReserveAhead);
  return inList + static_cast<size_t>(room);
}

bool ContentPages::Add(BrowseResult answer, RecordSink& out) {
  Take(answer);
  return Append(answer, out);
}

bool ContentPages::Take(const BrowseResult& answer) {
  bool fresh = false;
  for (const ContentObject& object : answer.objects) {
    if (object.id.empty() || seen_.Insert(object.id)) fresh = true;
  }
  fresh_ = fresh;
  more_ = false;
  if (!fresh) return false;
  // The room Append makes, counted from what was received before this answer.
  room_ = ReserveFor(answer, 0);
  // The server's own count of what it returned is where it expects the next
  // request to start, whatever our parser kept of it.
  const uint64_t returned =
      answer.NumberReturned != 0 ? answer.NumberReturned : answer.objects.size();
  received_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{received_} + returned, UINT32_MAX));
  more_ = !limitReached_ && answer.TotalMatches > 0 && received_ < answer.TotalMatches;
  withinBound_ = kept_ + answer.objects.size() <= limits_.objects;
  size_t textBytes = textBytes_;
  for (const ContentObject& object : answer.objects) {
    if (!withinBound_) break;
    textBytes += TextBytesAtMost(object, static_cast<size_t>(texts_.ServerUdn().Length()));
    withinBound_ = textBytes <= limits_.textBytes;
  }
  return more_;
}

bool ContentPages::Append(BrowseResult& answer, RecordSink& out) {
  if (!fresh_) return false;  // dropped
  out.Expect(room_, limits_.objects - kept_);
  // The client's addresses, read once for the whole answer.
  const std::shared_ptr<const std::vector<ClientAddress>> own = ClientAddresses();
  for (ContentObject& object : answer.objects) {
    if (kept_ >= limits_.objects) {
      limitReached_ = true;
      break;
    }
    const ResourceChoice choice = ChooseResource(object, answer.origin, own.get());
    if (choice.refused != nullptr) TraceRefusal(object, choice);
    MediaObjectRecord record = ContentRecord(object, texts_, choice);
    const size_t bytes = RecordTextBytes(record);
    if (bytes > limits_.textBytes - textBytes_) {
      limitReached_ = true;
      break;
    }
    textBytes_ += bytes;
    ++kept_;
    out.Take(std::move(record));
    object = ContentObject();
  }
  if (untracedRefusals_ > 0) {
    Trace("browse", "%u more resources refused in this answer",
          static_cast<unsigned>(untracedRefusals_));
    untracedRefusals_ = 0;
  }
  return more_ && !limitReached_;
}

void ContentPages::TraceRefusal(const ContentObject& object, const ResourceChoice& choice) {
  if (tracedRefusals_ >= kMaxTracedRefusals) {
    ++untracedRefusals_;
    return;
  }
  ++tracedRefusals_;
  Trace("browse", "object %s: resource %s refused: it %s", object.id.c_str(),
        choice.refused->URI.c_str(), choice.refusal.c_str());
}

}  // namespace lumenhall
