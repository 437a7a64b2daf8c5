// The quirks of the servers people own, through the module's own layers: the stack over the
// test network, the folder's paged browse, the records, and each item's stream, as a host
// reads them. One row per quirk, each with what the folder must hold and the items give.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "directory/container_browser.h"
#include "entries/browse_lock.h"
#include "platform/media_server_network/upnp_media_server_network.h"
#include "streams/open_stream_for_url.h"
#include "streams/owned_stream.h"
#include "tests/directory/trace_capture.h"
#include "tests/end_to_end/quirk_network.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

std::string Utf8(const SharedText* text) {
  NarrowString narrow = NarrowFromWide(kCodePageUtf8, text->Text());
  return std::string(narrow.Text(), narrow.Length());
}

// The module's network over the stack, told of the quirk server by its URL.
class QuirkModule {
 public:
  explicit QuirkModule(const std::string& descriptionUrl)
      : network_([&] {
          ControlPointOptions options;
          options.useNetwork = false;
          options.serverUrls = {descriptionUrl};
          return options;
        }()),
        browser_(network_, kBrowseAnswerWaitMs, FolderLimits()) {}
  ~QuirkModule() { network_.Stop(); }

  // The server's UDN once it arrived; empty after 10 s without it.
  std::string Start() {
    network_.Start(
        [this](const MediaServerInfo& server, bool arrived) {
          std::lock_guard<std::mutex> hold(lock_);
          if (arrived) udn_ = server.udn;
          changed_.notify_all();
        },
        kBrowseAnswerWaitMs);
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::seconds(10), [this] { return !udn_.empty(); });
    return udn_;
  }

  std::vector<MediaObjectRecord> Browse(const std::string& udn, const std::string& folder) {
    RecordList records;
    const WideString wideUdn = WideFromNarrow(kCodePageUtf8, udn.c_str());
    ScopedSection browsing(BrowseLock);
    ListingOutcome outcome;
    browser_.BrowseChildren(wideUdn.Text(), records, WideFromNarrow(kCodePageUtf8, folder.c_str()),
                            outcome);
    return std::move(records.records);
  }

 private:
  UpnpMediaServerNetwork network_;
  ContainerBrowser browser_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string udn_;
};

// What an item's stream gives, read to its end (at most `most` bytes).
std::string ReadAll(const MediaObjectRecord& record, size_t most) {
  OwnedStream stream(
      OpenStreamForUrl(record.GetResourceUrl()->Text(), LocalFiles::kRefused,
                       record.ByteSeekable() ? ByteSeeks::kAllowed : ByteSeeks::kRefused));
  std::string bytes;
  std::vector<uint8_t> buffer(65536);
  while (bytes.size() <= most) {
    const int64_t n = stream->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n <= 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
  }
  return bytes;
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(QuirkModule, EachQuirkAsAHostReadsIt) {
  USE_QUIRK_NETWORK(net);
  QuirkModule module(net.server->DescriptionUrl());
  const std::string udn = module.Start();
  ASSERT_NE(udn, "") << "the quirk server did not arrive";
  const QuirkContents& contents = net.contents;
  const std::string own = net.ownService->Url(HttpScript::kRanges);

  // One item of a row: its title, and what its record and its stream must give.
  struct Item {
    std::string title;
    std::string url;  // the record's URL exactly; "*" for any
    int container;
    std::string classText;       // "*" for any
    const std::string* content;  // what the stream reads; null: nothing of the client's own
    bool seekable;
  };
  struct Row {
    const char* name;
    std::string folder;
    size_t count;
    std::vector<Item> items;
    std::vector<std::string> traces;  // parts of lines the listing and reading must trace
    size_t browses;                   // Browse requests for the folder; 0: not counted
  };
  const std::string music = "object.item.audioItem.musicTrack";
  const Row rows[] = {
      {"one bare '&' in one title",
       "ampersand",
       3,
       {{"One", "*", 0, music, &contents.track, true},
        {"Tom & Jerry", "*", 0, music, &contents.track, true}},
       {"browse: object a2 repaired: a bare '&' taken as text",
        "browse: damaged answer salvaged: 3 objects kept, 1 repaired, 0 dropped"},
       1},
      {"one Latin-1 byte in one title of a UTF-8 answer",
       "latin1",
       3,
       {{"Caf\xEF\xBF\xBD", "*", 0, music, &contents.track, true}},
       {"browse: object b2 repaired: a byte that is no character taken as U+FFFD"},
       1},
      {"a <container> whose class is \"1\"",
       "classes",
       2,
       {{"odd", "", 1, "1", nullptr, true}, {"track", "*", 0, music, &contents.track, true}},
       {},
       1},
      {"a remote server's res naming the client's loopback",
       "loopback",
       1,
       {{"secret", "", 0, music, nullptr, true}},
       {"browse: object d1: resource " + own + " refused: it names this machine (127.0.0.1)"},
       1},
      {"a res naming 0.0.0.0",
       "unspecified",
       1,
       {{"track", net.server->ContentUrl("track"), 0, music, &contents.track, true}},
       {},
       1},
      {"a transcode first, the original second; one res per interface",
       "several",
       2,
       {{"movie", net.server->ContentUrl("original"), 0, "object.item.videoItem.movie",
         &contents.original, true},
        {"interfaces", net.server->ContentUrl("track"), 0, music, &contents.track, true}},
       {},
       1},
      {"redirects to another port, another host, and the client's loopback",
       "redirects",
       3,
       {{"other port", "*", 0, music, &contents.track, true},
        {"other host", "*", 0, music, &contents.track, true},
        {"home", "*", 0, music, nullptr, true}},
       {"redirect to " + own + " refused: it names this machine (127.0.0.1)"},
       1},
      {"a resource that cannot be read from a byte position",
       "unseekable",
       1,
       {{"live", "*", 0, music, &contents.track, false}},
       {},
       1},
      {"500 objects per answer at most",
       "capped",
       1200,
       {{"C 1200", "*", 0, music, nullptr, true}},
       {},
       3},
      {"StartingIndex ignored", "ignores-start", 500, {}, {}, 2},
      {"TotalMatches 0", "total-zero", 30, {}, {}, 1},
      {"TotalMatches far above what there is", "total-lies", 30, {}, {}, 0},
      {"no NumberReturned", "no-number", 1200, {}, {}, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    net.server->ClearBrowses();
    const size_t mark = testing::TraceMark();
    const std::vector<MediaObjectRecord> records = module.Browse(udn, row.folder);
    EXPECT_EQ(records.size(), row.count);
    if (row.browses != 0) {
      EXPECT_EQ(net.server->Browses().size(), row.browses);
    }
    for (const Item& item : row.items) {
      SCOPED_TRACE(item.title);
      const MediaObjectRecord* record = nullptr;
      for (const MediaObjectRecord& each : records) {
        if (Utf8(each.GetTitle()) == item.title) record = &each;
      }
      ASSERT_NE(record, nullptr);
      if (item.url != "*") {
        EXPECT_EQ(Utf8(record->GetResourceUrl()), item.url);
      }
      EXPECT_EQ(record->ContainerFlag(), item.container);
      if (item.classText != "*") {
        EXPECT_EQ(Utf8(record->GetClassText()), item.classText);
      }
      EXPECT_EQ(record->ByteSeekable(), item.seekable);
      if (item.container != 0) continue;
      const std::string read = ReadAll(*record, contents.track.size() + contents.own.size());
      if (item.content != nullptr) {
        EXPECT_TRUE(read == *item.content) << read.size() << " bytes read";
      } else {
        EXPECT_EQ(read.find(contents.own.substr(0, 64)), std::string::npos)
            << "the client's own service reached the item";
      }
    }
    const std::vector<std::string> lines = testing::TraceLinesSince(mark);
    for (const std::string& part : row.traces) EXPECT_TRUE(Contains(lines, part)) << part;
  }
  // A folder that holds itself (the odd container) is a folder of its own.
  const std::vector<MediaObjectRecord> inside = module.Browse(udn, "odd");
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(Utf8(inside[0].GetTitle()), "inside");
}

// A server that reads RequestedCount 0 literally answers with no objects while TotalMatches
// says there are twelve: the listing must ask again with a count and get them.
TEST(QuirkModule, AnEmptyAnswerThatIsNotEmptyIsAskedAgain) {
  USE_QUIRK_NETWORK(net);
  QuirkModule module(net.server->DescriptionUrl());
  const std::string udn = module.Start();
  ASSERT_NE(udn, "");
  net.server->ClearBrowses();
  const std::vector<MediaObjectRecord> records = module.Browse(udn, "literal");
  bool askedWithACount = false;
  for (const QuirkBrowse& browse : net.server->Browses()) {
    if (browse.requestedCount > 0) askedWithACount = true;
  }
  EXPECT_TRUE(askedWithACount) << "no Browse asked again with an explicit RequestedCount";
  EXPECT_EQ(records.size(), 12u);
}

}  // namespace
}  // namespace lumenhall
