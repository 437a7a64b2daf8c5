// The plain description of one thing the volume shows: a media server, or a
// container or item of a server's content directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/shared_text.h"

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

// A value: copies are independent, assignment replaces every text and the
// flag. The texts are immutable and shared by reference count (SharedText), so
// a copy costs no copy of a text, and records of one listing may share a text
// that many of them carry (the server's UDN, a class text). A move hands the
// texts over and leaves the record moved from with empty texts. Holds texts
// and one flag, and beyond them what only the lumenhall program reads (the
// duration, the server's position, the shared RecordDetails); knows nothing of
// entries, servers or the network. One thread at a time uses a record.
//
// The read operations are virtual in a fixed order of their own (not the field
// order); there is no virtual destructor: records are never destroyed through
// a base pointer, and nothing derives from them.
class MediaObjectRecord final {
 public:
  MediaObjectRecord() = default;
  // A record of the eight texts in field order and the flag.
  MediaObjectRecord(SharedText serverUdn, SharedText resourceUrl, SharedText title,
                    SharedText objectId, SharedText sizeText, SharedText mimeType,
                    SharedText classText, SharedText creator, int32_t containerFlag)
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
  virtual const SharedText* GetServerUdn() const { return &serverUdn_; }
  virtual const SharedText* GetTitle() const { return &title_; }
  virtual const SharedText* GetResourceUrl() const { return &resourceUrl_; }
  virtual const SharedText* GetSizeText() const { return &sizeText_; }
  virtual const SharedText* GetMimeType() const { return &mimeType_; }
  virtual const SharedText* GetObjectId() const { return &objectId_; }
  virtual const SharedText* GetCreator() const { return &creator_; }
  virtual const SharedText* GetClassText() const { return &classText_; }

  // 1 when the object is a container (it becomes a folder), 0 for an item or a server.
  int32_t ContainerFlag() const { return containerFlag_; }
  // False when the server says that the item's resource cannot be read from a byte position
  // (its DLNA flags): a stream of it is read from the start only. True unless set.
  bool ByteSeekable() const { return byteSeekable_; }
  void SetByteSeekable(bool seekable) { byteSeekable_ = seekable; }

  // A null text counts as empty.
  void SetServerUdn(const char16_t* text) { serverUdn_ = SharedText(text); }
  void SetResourceUrl(const char16_t* text) { resourceUrl_ = SharedText(text); }
  void SetTitle(const char16_t* text) { title_ = SharedText(text); }
  void SetObjectId(const char16_t* text) { objectId_ = SharedText(text); }
  // Size in bytes as signed decimal text; "-1" when the server gave none, "0"
  // when the object has no resource.
  void SetSizeText(const char16_t* text) { sizeText_ = SharedText(text); }
  void SetMimeType(const char16_t* text) { mimeType_ = SharedText(text); }
  void SetClassText(const char16_t* text) { classText_ = SharedText(text); }
  void SetCreator(const char16_t* text) { creator_ = SharedText(text); }
  void SetContainerFlag(int32_t flag) { containerFlag_ = flag; }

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
  SharedText serverUdn_;
  SharedText resourceUrl_;
  SharedText title_;
  SharedText objectId_;
  SharedText sizeText_;
  SharedText mimeType_;
  SharedText classText_;
  SharedText creator_;
  int32_t containerFlag_ = 0;
  bool byteSeekable_ = true;
  int32_t serverPosition_ = -1;
  std::string duration_;
  std::shared_ptr<const RecordDetails> details_;
};

// How records travel between subsystems: by value, in the server's order.
using MediaObjectRecordList = std::vector<MediaObjectRecord>;

}  // namespace lumenhall
