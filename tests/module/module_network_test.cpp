// The whole road through the module, loaded by path and driven through the host
// contract only (the test reads the module's UTF-16 names with the text
// classes): discovery of minidlna and gerbera on the test network, their
// folders, a container of 10,000 items, an item's content byte for byte, the
// tail of an item past 4 GiB, two servers of one name, servers leaving with a
// byebye and in silence, drivers that come and go on several threads, and the
// end of the control point with the last driver. The same source runs on
// Linux and, with the Windows module, under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lumenhall/host.h"
#include "tests/module/module_loading.h"
#include "tests/network/test_network.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

constexpr char kMinidlnaName[] = "Lumenhall minidlna";
constexpr char kGerberaName[] = "Lumenhall gerbera";
constexpr char kTwinName[] = "Lumenhall twin";
constexpr int kManyItems = 10000;
// Past any 32-bit size or offset; sparse on the server's disk.
constexpr int64_t kLargeSize = (int64_t{4} << 30) + (int64_t{1} << 20);

using testing::ModuleProcessThreadCount;

std::string Utf8(const char16_t* text) {
  NarrowString utf8 = NarrowFromWide(kCodePageUtf8, text);
  return std::string(utf8.Text(), utf8.Length());
}

// Walks a folder's children as a host does; the entries stay the folder's, valid
// until its next enumeration populates it again.
void ForEachChild(FileSystemEntry* folder, const std::function<bool(FileSystemEntry*)>& visit) {
  FileSystemEntry* cursor = nullptr;
  folder->GetFirstChild(&cursor);
  while (cursor != nullptr) {
    if (!visit(cursor)) {
      folder->EndEnumeration(&cursor);
      return;
    }
    folder->GetNextChild(&cursor);
  }
}

std::multiset<std::string> ChildNames(FileSystemEntry* folder) {
  std::multiset<std::string> names;
  ForEachChild(folder, [&](FileSystemEntry* child) {
    names.insert(Utf8(child->GetName()));
    return true;
  });
  return names;
}

// The child with that name, or null. The returned entry stays valid until the
// folder is enumerated again.
FileSystemEntry* Child(FileSystemEntry* folder, const std::string& name) {
  FileSystemEntry* found = nullptr;
  ForEachChild(folder, [&](FileSystemEntry* child) {
    if (Utf8(child->GetName()) != name) return true;
    found = child;
    return false;
  });
  return found;
}

// Polls until done() holds, refreshing the volume before each look; bounded.
bool Eventually(VolumeRefresh* refresh, const std::function<bool()>& done, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (refresh != nullptr) refresh->Refresh();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

class ChildrenChangedCounter final : public NotificationObserver {
 public:
  void OnNotify(Notification* notification, FileSystemEntry*) override {
    if (notification->GetType() == kChildrenChanged) ++count;
  }
  int count = 0;
  LUMENHALL_HOST_DESTRUCTOR(ChildrenChangedCounter)
};

std::string Frames(int count) {
  // MPEG-1 layer III frames (128 kbit/s, 44.1 kHz) of silence: enough for the
  // servers to index the file as a track.
  std::string frame = std::string("\xFF\xFB\x90\x64", 4) + std::string(413, '\0');
  std::string frames;
  for (int i = 0; i < count; ++i) frames += frame;
  return frames;
}

class ModuleNetworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    network_ = new TestNetwork;
    media_ = new TemporaryFolder;
    small_ = new TemporaryFolder;
    twin_ = new TemporaryFolder;
    if (!network_->Available()) return;
    std::mt19937 random(7);
    content_ = Frames(2);
    while (content_.size() < 700000) content_ += static_cast<char>(random());
    media_->Write("content/sample.mp3", content_);
    std::string silence = Frames(3);
    std::vector<std::string> many;
    for (int i = 0; i < kManyItems; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "many/track%05d.mp3", i);
      many.push_back(name);
    }
    bool written = media_->WriteEach(many, silence);
    small_->Write("Music/alpha.mp3", silence);
    small_->Write("Music/beta.mp3", silence);
    while (largeTail_.size() < 65536) largeTail_ += static_cast<char>(random());
    // Not an audio file's name: gerbera would scan all of it for frames.
    bool large = small_->WriteSparse("large.bin", kLargeSize, largeTail_);
    twin_->Write("twin.mp3", silence);

    ServerOptions minidlna;
    minidlna.friendlyName = kMinidlnaName;
    minidlna.notifyInterval = 1;
    ServerOptions gerbera;
    gerbera.friendlyName = kGerberaName;
    gerbera.notifyInterval = 1;
    // Two servers of one name, told apart by their UDNs; one of them falls silent.
    ServerOptions twin;
    twin.friendlyName = kTwinName;
    twin.notifyInterval = 1;
    twin.port = 8201;
    twin.uuid = "4c4d0003-0000-4000-8000-00000000d1a1";
    ServerOptions otherTwin = twin;
    otherTwin.port = 8202;
    otherTwin.uuid = "4c4d0004-0000-4000-8000-00000000d1a1";
    started_ = written && large &&
               (minidlnaPid_ = network_->StartServer("minidlna", media_->Path(), minidlna)) > 0 &&
               network_->StartServer("gerbera", small_->Path(), gerbera) > 0 &&
               (twinPid_ = network_->StartServer("minidlna", twin_->Path(), twin)) > 0 &&
               network_->StartServer("minidlna", twin_->Path(), otherTwin) > 0 &&
               network_->EnterClient();
    create_ = testing::LoadModule(LUMENHALL_MODULE_PATH, &loadError_);
    threadsBefore_ = ModuleProcessThreadCount();
    if (started_ && create_ != nullptr) {
      first_ = create_();
      second_ = create_();
    }
  }

  static void TearDownTestSuite() {
    DestroyObject(first_);
    DestroyObject(second_);
    delete twin_;
    delete small_;
    delete media_;
    delete network_;  // stops the servers and removes the network
  }

  void SetUp() override {
    if (!network_->Available()) GTEST_SKIP() << network_->Reason();
    ASSERT_TRUE(started_) << "the servers or the client side did not start";
    ASSERT_NE(create_, nullptr) << loadError_;
    ASSERT_TRUE(first_ != nullptr && second_ != nullptr);
  }

  static FileSystemEntry* Root() { return first_->GetVolume(0)->GetRootFolder(); }
  static VolumeRefresh* Refresher() {
    return static_cast<VolumeRefresh*>(first_->GetVolume(0)->FindComponent(kVolumeRefreshId));
  }

  static TestNetwork* network_;
  static TemporaryFolder* media_;
  static TemporaryFolder* small_;
  static TemporaryFolder* twin_;
  static std::string content_;
  static std::string largeTail_;
  static bool started_;
  static pid_t minidlnaPid_;
  static pid_t twinPid_;
  static std::string loadError_;
  static TavoCreateDriverFunction create_;
  static FileSystemDriver* first_;
  static FileSystemDriver* second_;
  static int threadsBefore_;
};

TestNetwork* ModuleNetworkTest::network_ = nullptr;
TemporaryFolder* ModuleNetworkTest::media_ = nullptr;
TemporaryFolder* ModuleNetworkTest::small_ = nullptr;
TemporaryFolder* ModuleNetworkTest::twin_ = nullptr;
std::string ModuleNetworkTest::content_;
std::string ModuleNetworkTest::largeTail_;
bool ModuleNetworkTest::started_ = false;
pid_t ModuleNetworkTest::minidlnaPid_ = -1;
pid_t ModuleNetworkTest::twinPid_ = -1;
std::string ModuleNetworkTest::loadError_;
TavoCreateDriverFunction ModuleNetworkTest::create_ = nullptr;
FileSystemDriver* ModuleNetworkTest::first_ = nullptr;
FileSystemDriver* ModuleNetworkTest::second_ = nullptr;
int ModuleNetworkTest::threadsBefore_ = 0;

TEST_F(ModuleNetworkTest, BothServersAppearInTheOneSharedRoot) {
  EXPECT_EQ(second_->GetVolume(0)->GetRootFolder(), Root());
  bool both = Eventually(Refresher(), [] {
    std::multiset<std::string> names = ChildNames(Root());
    return names.count(kMinidlnaName) == 1 && names.count(kGerberaName) == 1;
  }, 40);
  ASSERT_TRUE(both) << "servers seen: " << ChildNames(Root()).size();
  // The second driver's volume shows the same folders.
  std::multiset<std::string> viaSecond = ChildNames(second_->GetVolume(0)->GetRootFolder());
  EXPECT_EQ(viaSecond.count(kMinidlnaName), 1u);

  FileSystemEntry* gerbera = Child(Root(), kGerberaName);
  ASSERT_NE(gerbera, nullptr);
  EXPECT_EQ(gerbera->IsFolder(), 1);
  EXPECT_FALSE(ChildNames(gerbera).empty()) << "gerbera's root container enumerates";
}

TEST_F(ModuleNetworkTest, AContainerOfTenThousandItemsListsThemAll) {
  ASSERT_TRUE(Eventually(Refresher(), [] { return Child(Root(), kMinidlnaName) != nullptr; }, 40));
  size_t count = 0;
  // The server indexes the folder in the background: wait for the whole of it.
  bool all = Eventually(nullptr, [&] {
    FileSystemEntry* server = Child(Root(), kMinidlnaName);
    FileSystemEntry* folders = server ? Child(server, "Browse Folders") : nullptr;
    FileSystemEntry* many = folders ? Child(folders, "many") : nullptr;
    if (many == nullptr) return false;
    std::set<std::string> names;
    ForEachChild(many, [&](FileSystemEntry* item) {
      names.insert(Utf8(item->GetName()));
      return item->IsFolder() == 0;
    });
    count = names.size();
    return count == static_cast<size_t>(kManyItems);
  }, 90);
  EXPECT_TRUE(all) << "listed " << count << " of " << kManyItems;
}

TEST_F(ModuleNetworkTest, AnItemReadsByteForByteWithSeeks) {
  ASSERT_TRUE(Eventually(Refresher(), [] { return Child(Root(), kMinidlnaName) != nullptr; }, 40));
  ByteStream* stream = nullptr;
  bool opened = Eventually(nullptr, [&] {
    FileSystemEntry* server = Child(Root(), kMinidlnaName);
    FileSystemEntry* folders = server ? Child(server, "Browse Folders") : nullptr;
    FileSystemEntry* content = folders ? Child(folders, "content") : nullptr;
    FileSystemEntry* item = content ? Child(content, "sample") : nullptr;
    if (item == nullptr) return false;
    EXPECT_EQ(item->GetContentLength(), static_cast<int64_t>(content_.size()));
    return item->OpenStream(&stream) == 0 && stream != nullptr;
  }, 60);
  ASSERT_TRUE(opened);

  std::string read;
  std::vector<uint8_t> buffer(65536);
  for (int guard = 0; guard < 1000; ++guard) {
    int64_t got = stream->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    ASSERT_GE(got, 0) << "error " << stream->LastError();
    if (got == 0) break;
    read.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(got));
  }
  EXPECT_TRUE(read == content_) << "read " << read.size() << " of " << content_.size() << " bytes";

  std::mt19937 random(11);
  for (int i = 0; i < 20; ++i) {
    int64_t offset = random() % content_.size();
    ASSERT_EQ(stream->Seek(offset, kSeekFromStart), offset);
    int64_t want = std::min<int64_t>(5000, content_.size() - offset);
    int64_t got = stream->Read(buffer.data(), want);
    ASSERT_EQ(got, want) << "at " << offset;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), got),
              content_.substr(offset, want))
        << "at " << offset;
  }
  EXPECT_EQ(stream->Seek(0, kSeekFromEnd), static_cast<int64_t>(content_.size()));
  DestroyObject(stream);
}

// The item of gerbera's folder past 4 GiB: its whole size through the entry, and
// a ranged read of its tail, beyond any 32-bit offset, as the server has it.
TEST_F(ModuleNetworkTest, AnItemPast4GiBHasItsSizeAndReadsItsTail) {
  ASSERT_TRUE(Eventually(Refresher(), [] { return Child(Root(), kGerberaName) != nullptr; }, 40));
  ByteStream* stream = nullptr;
  int64_t length = -1;
  // gerbera shows the folder it serves under its own path.
  bool opened = Eventually(nullptr, [&] {
    FileSystemEntry* folder = Child(Root(), kGerberaName);
    folder = folder ? Child(folder, "PC Directory") : nullptr;
    const std::string path = small_->Path();
    for (size_t begin = 1; folder != nullptr && begin < path.size();) {
      size_t end = path.find('/', begin);
      if (end == std::string::npos) end = path.size();
      folder = Child(folder, path.substr(begin, end - begin));
      begin = end + 1;
    }
    FileSystemEntry* item = nullptr;
    if (folder != nullptr) {
      ForEachChild(folder, [&](FileSystemEntry* child) {
        if (child->IsFolder() == 0) item = child;
        return item == nullptr;
      });
    }
    if (item == nullptr) return false;
    length = item->GetContentLength();
    return item->OpenStream(&stream) == 0 && stream != nullptr;
  }, 60);
  ASSERT_TRUE(opened) << "gerbera's large item did not show";
  EXPECT_EQ(length, kLargeSize);
  const int64_t tailAt = kLargeSize - static_cast<int64_t>(largeTail_.size());
  ASSERT_EQ(stream->Seek(tailAt, kSeekFromStart), tailAt);
  std::string read;
  std::vector<uint8_t> buffer(16384);
  for (int guard = 0; guard < 100 && read.size() < largeTail_.size(); ++guard) {
    int64_t got = stream->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    ASSERT_GE(got, 0) << "error " << stream->LastError();
    if (got == 0) break;
    read.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(got));
  }
  EXPECT_TRUE(read == largeTail_) << "read " << read.size() << " of " << largeTail_.size();
  EXPECT_EQ(stream->Seek(0, kSeekFromEnd), kLargeSize);
  DestroyObject(stream);
}

// Two servers of one friendly name are two folders (the UDN tells them apart);
// the one that falls silent goes when its announcement's max-age runs out, and
// the root's observers hear of it.
TEST_F(ModuleNetworkTest, TwoServersOfOneNameAreTwoFoldersAndSilenceEndsOne) {
  bool both = Eventually(Refresher(), [] { return ChildNames(Root()).count(kTwinName) == 2; }, 40);
  ASSERT_TRUE(both) << "folders named " << kTwinName << ": " << ChildNames(Root()).count(kTwinName);
  ChildrenChangedCounter observer;
  auto* source = static_cast<NotificationSourceInterface*>(Root()->FindComponent(kNotificationSourceId));
  ASSERT_NE(source, nullptr);
  source->Attach(&observer, nullptr);
  ASSERT_TRUE(network_->StopServer(twinPid_, true));  // killed: no byebye
  bool expired = Eventually(Refresher(), [] { return ChildNames(Root()).count(kTwinName) == 1; }, 60);
  source->Detach(&observer);
  EXPECT_TRUE(expired) << "the silent server's folder stayed";
  EXPECT_GE(observer.count, 1) << "the root folder's observers hear the change";
}

// Volumes come and go on several threads while the servers answer and the first
// drivers keep the control point running: each new volume shows the one shared
// root with the servers in it. Host calls on the root are serialised, as the
// host contract asks of a refresh.
TEST_F(ModuleNetworkTest, DriversComeAndGoOnSeveralThreadsWhileServersAnswer) {
  ASSERT_TRUE(Eventually(Refresher(), [] { return Child(Root(), kGerberaName) != nullptr; }, 40));
  std::mutex hostCalls;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        FileSystemDriver* driver = create_();
        NetworkVolume* volume = driver != nullptr ? driver->GetVolume(0) : nullptr;
        if (volume == nullptr || volume->GetRootFolder() != Root()) {
          ++failures;
        } else {
          std::lock_guard<std::mutex> lock(hostCalls);
          static_cast<VolumeRefresh*>(volume->FindComponent(kVolumeRefreshId))->Refresh();
          if (ChildNames(volume->GetRootFolder()).count(kGerberaName) != 1) ++failures;
        }
        DestroyObject(driver);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  FileSystemEntry* gerbera = Child(Root(), kGerberaName);
  ASSERT_NE(gerbera, nullptr);
  EXPECT_FALSE(ChildNames(gerbera).empty()) << "the server's folder still browses";
}

TEST_F(ModuleNetworkTest, AStoppedServersFolderGoesAtTheNextRefresh) {
  // minidlna ends at once on SIGTERM, saying byebye; gerbera may take longer than the
  // fixture waits when the machine is busy, and is then killed without a word.
  ASSERT_TRUE(Eventually(Refresher(), [] { return Child(Root(), kMinidlnaName) != nullptr; }, 40));
  ChildrenChangedCounter observer;
  auto* source = static_cast<NotificationSourceInterface*>(Root()->FindComponent(kNotificationSourceId));
  ASSERT_NE(source, nullptr);
  source->Attach(&observer, nullptr);
  ASSERT_TRUE(network_->StopServer(minidlnaPid_, false));  // a clean stop says byebye
  bool gone = Eventually(Refresher(), [] { return Child(Root(), kMinidlnaName) == nullptr; }, 30);
  source->Detach(&observer);
  EXPECT_TRUE(gone);
  EXPECT_GE(observer.count, 1) << "the root folder's observers hear the change";
  EXPECT_NE(Child(Root(), kGerberaName), nullptr) << "the other server stays";
}

TEST_F(ModuleNetworkTest, TheLastDriverStopsAndJoinsTheControlPoint) {
  EXPECT_GT(ModuleProcessThreadCount(), threadsBefore_) << "the control point thread runs";
  DestroyObject(first_);
  first_ = nullptr;
  DestroyObject(second_);
  second_ = nullptr;
  EXPECT_EQ(ModuleProcessThreadCount(), threadsBefore_) << "the control point thread has ended";
}

}  // namespace
}  // namespace lumenhall
