// Live folders against real media servers on a private test network: the whole directory
// (network root, server folders, the network adapter and the stack) follows a server's
// content while a folder is observed. A file added to the served folder, and one removed,
// make the observed folder raise ChildrenChanged at a refresh, and the next listing shows the
// change. Prints how long the notice took.
//
// What the two servers do here: minidlna accepts the subscription and opens the connection
// for its events, but sends nothing on it; its SystemUpdateID moves, so it is followed by
// polling once its subscription counts as silent. gerbera sends its initial event only, none
// for a file its inotify scan adds, and its SystemUpdateID stays 0: nothing tells of the
// change, and the test shows that the folder, listed again, still has the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "directory/network_root.h"
#include "platform/media_server_network/upnp_media_server_network.h"
#include "tests/network/test_network.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

struct Kind {
  const char* name;
  const char* uuid;
  bool tellsOfChanges;  // by events or by its update id (see above)
};

const Kind kKinds[] = {
    {"minidlna", "4c4d0003-0000-4000-8000-00000000d1a1", true},
    {"gerbera", "4c4d0004-0000-4000-8000-0000000ce4be", false},
};

// Short, so that a silent subscription is found out and polled within the test.
ContentEventOptions EventOptions() {
  ContentEventOptions options;
  options.initialEventWaitMs = 3000;
  options.pollIntervalMs = 2000;
  return options;
}

// Guards against a hung test, not measures of speed.
constexpr int kArrivalGuardMs = 30000;
constexpr int kNoticeGuardMs = 60000;
// How long a server that tells nothing is given to prove it.
constexpr int kSilenceMs = 10000;
// Refreshing after the folder is observed, so that the network hears it is watched and, for a
// polled server, has read the update id to compare with before the change.
constexpr int kSettleMs = 8000;
constexpr int kRefreshMs = 20;
constexpr int kMaxFolders = 300;
constexpr int kMaxDepth = 10;

std::string Utf8(const char16_t* text) {
  NarrowString narrow = NarrowFromWide(kCodePageUtf8, text);
  return std::string(narrow.Text(), narrow.Length());
}

// Titles without the extension some servers keep.
std::string Stem(const std::string& title) {
  size_t dot = title.rfind('.');
  return dot == std::string::npos ? title : title.substr(0, dot);
}

// One listing of the folder (a populate): its children.
std::vector<FileSystemEntry*> List(FileSystemEntry* folder) {
  std::vector<FileSystemEntry*> children;
  FileSystemEntry* cursor = nullptr;
  folder->GetFirstChild(&cursor);
  for (int guard = 0; cursor != nullptr && guard < 10000; ++guard) {
    children.push_back(cursor);
    folder->GetNextChild(&cursor);
  }
  return children;
}

std::set<std::string> Stems(FileSystemEntry* folder) {
  std::set<std::string> stems;
  for (FileSystemEntry* child : List(folder)) stems.insert(Stem(Utf8(child->GetName())));
  return stems;
}

class Observer final : public NotificationObserver {
 public:
  LUMENHALL_HOST_DESTRUCTOR(Observer)
  void OnNotify(Notification* notification, FileSystemEntry*) override {
    if (notification->GetType() == kChildrenChanged) ++changed;
  }
  int changed = 0;
};

NotificationSourceInterface* SourceOf(FileSystemEntry* entry) {
  return static_cast<NotificationSourceInterface*>(entry->FindComponent(kNotificationSourceId));
}

class LiveFolderTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (!network_.Available()) GTEST_SKIP() << network_.Reason();
    if (!TestNetwork::ServerInstalled(GetParam().name)) {
      GTEST_SKIP() << GetParam().name << " is not installed (./run setup installs it)";
    }
    ASSERT_TRUE(media_.Write("Music/alpha.mp3", SilentMp3()));
    ASSERT_TRUE(media_.Write("Music/beta.mp3", SilentMp3()));
    ServerOptions options;
    options.friendlyName = std::string("Live ") + GetParam().name;
    options.uuid = GetParam().uuid;
    options.notifyInterval = 1;
    options.watchMedia = true;
    ASSERT_GT(network_.StartServer(GetParam().name, media_.Path(), options), 0);
    ASSERT_TRUE(network_.EnterClient());
    ControlPointOptions control;
    control.searchRepeatMs = 500;
    control.searchIntervalMs = 1000;
    stack_ = std::make_unique<UpnpMediaServerNetwork>(control, EventOptions());
    root_ = new NetworkRoot(*stack_);
  }

  void Settle() {
    for (int i = 0; i < kSettleMs / kRefreshMs; ++i) {
      root_->ApplyServerEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(kRefreshMs));
    }
  }

  void TearDown() override {
    if (observed_ != nullptr && SourceOf(observed_) != nullptr)
      SourceOf(observed_)->Detach(&observer_);
    if (root_ != nullptr) root_->ReleaseReference();
    stack_.reset();
    network_.LeaveClient();
  }

  FileSystemEntry* ServerFolder() {
    const std::string name = std::string("Live ") + GetParam().name;
    for (int i = 0; i < kArrivalGuardMs / kRefreshMs; ++i) {
      root_->ApplyServerEvents();
      for (FileSystemEntry* child : root_->Children()) {
        if (Utf8(child->GetName()) == name) return child;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kRefreshMs));
    }
    return nullptr;
  }

  // The folder named "Music" that holds "alpha", depth first (each folder listed once).
  FileSystemEntry* FindMusic(FileSystemEntry* folder, int depth, int* listed) {
    if (depth > kMaxDepth || ++*listed > kMaxFolders) return nullptr;
    std::vector<FileSystemEntry*> children = List(folder);
    if (Utf8(folder->GetName()) == "Music") {
      for (FileSystemEntry* child : children) {
        if (Stem(Utf8(child->GetName())) == "alpha") return folder;
      }
    }
    for (FileSystemEntry* child : children) {
      if (child->IsFolder() != 1) continue;
      if (FileSystemEntry* found = FindMusic(child, depth + 1, listed)) return found;
    }
    return nullptr;
  }

  // Refreshes until the observer heard a change; the milliseconds it took, or -1.
  long long AwaitNotice(std::chrono::steady_clock::time_point since, int guardMs) {
    int before = observer_.changed;
    for (int i = 0; i < guardMs / kRefreshMs; ++i) {
      root_->ApplyServerEvents();
      if (observer_.changed > before) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - since)
            .count();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kRefreshMs));
    }
    return -1;
  }

  TestNetwork network_;
  TemporaryFolder media_;
  std::unique_ptr<UpnpMediaServerNetwork> stack_;
  NetworkRoot* root_ = nullptr;
  Observer observer_;
  FileSystemEntry* observed_ = nullptr;
};

TEST_P(LiveFolderTest, AnObservedFolderHearsOfAnAddedAndARemovedFile) {
  FileSystemEntry* server = ServerFolder();
  ASSERT_NE(server, nullptr) << "the server did not arrive";
  int listed = 0;
  FileSystemEntry* music = nullptr;
  // A server may still be reading the folder when it first answers.
  for (int attempt = 0; attempt < 50 && music == nullptr; ++attempt) {
    listed = 0;
    music = FindMusic(server, 0, &listed);
    if (music == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_NE(music, nullptr) << "no Music folder with alpha";
  ASSERT_EQ(SourceOf(music)->Attach(&observer_, nullptr), 1);
  observed_ = music;
  EXPECT_EQ(Stems(music), (std::set<std::string>{"alpha", "beta"}));

  Settle();
  const int guardMs = GetParam().tellsOfChanges ? kNoticeGuardMs : kSilenceMs;
  int changesBefore = observer_.changed;

  auto added = std::chrono::steady_clock::now();
  ASSERT_TRUE(media_.Write("Music/delta.mp3", SilentMp3()));
  long long noticeMs = AwaitNotice(added, guardMs);
  if (GetParam().tellsOfChanges) {
    ASSERT_GE(noticeMs, 0) << GetParam().name << " told nothing of the new file";
    std::printf("%s: a file added: noticed after %lld ms\n", GetParam().name, noticeMs);
  } else {
    EXPECT_EQ(observer_.changed, changesBefore) << "a change that nothing told";
    std::printf("%s: a file added: nothing told within %d ms\n", GetParam().name, guardMs);
  }
  // The next listing shows the file (a server may still be reading it when nothing tells).
  std::set<std::string> stems;
  for (int attempt = 0; attempt < 50; ++attempt) {
    stems = Stems(music);
    if (stems.count("delta") != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(stems, (std::set<std::string>{"alpha", "beta", "delta"}));
  if (!GetParam().tellsOfChanges) return;

  auto removed = std::chrono::steady_clock::now();
  ASSERT_EQ(unlink(media_.LocalPath("Music/beta.mp3").c_str()), 0);
  noticeMs = AwaitNotice(removed, guardMs);
  ASSERT_GE(noticeMs, 0) << GetParam().name << " told nothing of the removed file";
  EXPECT_EQ(Stems(music), (std::set<std::string>{"alpha", "delta"}));
  std::printf("%s: a file removed: noticed after %lld ms\n", GetParam().name, noticeMs);
}

INSTANTIATE_TEST_SUITE_P(Servers, LiveFolderTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lumenhall
