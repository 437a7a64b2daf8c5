// The plain description of one thing the volume shows: a media server, or a
// container or item of a server's content directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "text/wide_string.h"

namespace lumenhall {

// One resource of an item other than the one its record names; texts (UTF-8)
// as the server sent them, empty where it sent none.
struct ResourceTexts {
  std::string url;
  std::string protocolInfo;
  std::string size;  // bytes, decimal
  std::string duration;
  std::string resolution;
  std::string bitrate;
};

// What a record carries beyond the host's texts, for the entry's details
// component (lumenhall/channel.h); UTF-8. Never changed once made, so records
// and their copies share it.
struct RecordDetails {
  std::string serverUdn;                      // server records: the server's UDN
  std::string descriptionUrl;                 // server records: where its description was read
  std::vector<ResourceTexts> otherResources;  // items: in the server's order
};

// A value: copies are deep and independent, assignment copies every text and
// the flag. A move hands the texts over without copying them and leaves the
// record moved from with empty texts. Holds texts and one flag, and beyond
// them what only the lumenhall program reads (the duration, the server's
// position, the shared RecordDetails); knows nothing of entries, servers or
// the network. One thread at a time uses a record.
//
// The read operations are virtual in a fixed order of their own (not the field
// order); there is no virtual destructor: records are never destroyed through
// a base pointer, and nothing derives from them.
class MediaObjectRecord final {
 public:
  MediaObjectRecord() = default;
  // A record of the eight texts in field order, each taken over, and the flag;
  // the further texts empty.
  MediaObjectRecord(WideString serverUdn, WideString resourceUrl, WideString title,
                    WideString objectId, WideString sizeText, WideString mimeType,
                    WideString classText, WideString creator, int32_t containerFlag)
      : serverUdn_(std::move(serverUdn)),
        resourceUrl_(std::move(resourceUrl)),
        title_(std::move(title)),
        objectId_(std::move(objectId)),
        sizeText_(std::move(sizeText)),
        mimeType_(std::move(mimeType)),
        classText_(std::move(classText)),
        creator_(std::move(creator)),
        containerFlag_(containerFlag) {}
  MediaObjectRecord(const MediaObjectRecord&) = default;
  MediaObjectRecord(MediaObjectRecord&&) noexcept = default;
  MediaObjectRecord& operator=(const MediaObjectRecord&) = default;
  MediaObjectRecord& operator=(MediaObjectRecord&&) noexcept = default;
  ~MediaObjectRecord() = default;

  // Each returns the record's own text (never null), valid while the record
  // lives and is not assigned to.
  virtual const WideString* GetServerUdn() const { return &serverUdn_; }
  virtual const WideString* GetTitle() const { return &title_; }
  virtual const WideString* GetResourceUrl() const { return &resourceUrl_; }
  virtual const WideString* GetSizeText() const { return &sizeText_; }
  virtual const WideString* GetMimeType() const { return &mimeType_; }
  virtual const WideString* GetObjectId() const { return &objectId_; }
  virtual const WideString* GetCreator() const { return &creator_; }
  virtual const WideString* GetClassText() const { return &classText_; }

  // 1 when the object is a container (it becomes a folder), 0 for an item or a server.
  int32_t ContainerFlag() const { return containerFlag_; }
  // False when the server says that the item's resource cannot be read from a byte position
  // (its DLNA flags): a stream of it is read from the start only. True unless set.
  bool ByteSeekable() const { return byteSeekable_; }
  void SetByteSeekable(bool seekable) { byteSeekable_ = seekable; }

  // A null text counts as empty.
  void SetServerUdn(const char16_t* text) { Store(serverUdn_, text); }
  void SetResourceUrl(const char16_t* text) { Store(resourceUrl_, text); }
  void SetTitle(const char16_t* text) { Store(title_, text); }
  void SetObjectId(const char16_t* text) { Store(objectId_, text); }
  // Size in bytes as signed decimal text; "-1" when the server gave none, "0"
  // when the object has no resource.
  void SetSizeText(const char16_t* text) { Store(sizeText_, text); }
  void SetMimeType(const char16_t* text) { Store(mimeType_, text); }
  void SetClassText(const char16_t* text) { Store(classText_, text); }
  void SetCreator(const char16_t* text) { Store(creator_, text); }
  void SetContainerFlag(int32_t flag) { containerFlag_ = flag; }

  // The same, taking the text over.
  void SetServerUdn(WideString&& text) { serverUdn_ = std::move(text); }
  void SetResourceUrl(WideString&& text) { resourceUrl_ = std::move(text); }
  void SetTitle(WideString&& text) { title_ = std::move(text); }
  void SetObjectId(WideString&& text) { objectId_ = std::move(text); }
  void SetSizeText(WideString&& text) { sizeText_ = std::move(text); }
  void SetMimeType(WideString&& text) { mimeType_ = std::move(text); }
  void SetClassText(WideString&& text) { classText_ = std::move(text); }
  void SetCreator(WideString&& text) { creator_ = std::move(text); }

  // Beyond the host's texts (see RecordDetails). The duration of the resource
  // the record names, UTF-8 as the server sent it; empty when none.
  const std::string& Duration() const { return duration_; }
  void SetDuration(std::string text) { duration_ = std::move(text); }
  // Where the object stands in its server's listing of its container, from 0;
  // -1 when no listing made the record (servers).
  int32_t ServerPosition() const { return serverPosition_; }
  void SetServerPosition(int32_t position) { serverPosition_ = position; }
  // Null when there are none.
  const RecordDetails* Details() const { return details_.get(); }
  void SetDetails(std::shared_ptr<const RecordDetails> details) { details_ = std::move(details); }

 private:
  static void Store(WideString& field, const char16_t* text) { field = WideString(text); }

  WideString serverUdn_;
  WideString resourceUrl_;
  WideString title_;
  WideString objectId_;
  WideString sizeText_;
  WideString mimeType_;
  WideString classText_;
  WideString creator_;
  WideString further_[4];  // always empty here; travel with the record
  int32_t containerFlag_ = 0;
  bool byteSeekable_ = true;
  int32_t serverPosition_ = -1;
  std::string duration_;
  std::shared_ptr<const RecordDetails> details_;
};

// How records travel between subsystems: by value, in the server's order.
using MediaObjectRecordList = std::vector<MediaObjectRecord>;

}  // namespace lumenhall
