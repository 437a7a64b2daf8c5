// Content changes the network tells reach the observed folders of the changed containers, on
// the next ApplyServerEvents, and nothing is browsed until a folder is enumerated again.
#include <map>
#include <set>

#include "entries/media_folder_entry.h"
#include "tests/directory/directory_fixture.h"

namespace lumenhall {
namespace {

using ContentChangeTest = DirectoryTest;

// Records, per folder name, how often ChildrenChanged came, and the order of all of them; may
// enumerate the folder it is told about from inside OnNotify.
class RecordingObserver final : public NotificationObserver {
 public:
  LUMENHALL_HOST_DESTRUCTOR(RecordingObserver)
  void OnNotify(Notification* notification, FileSystemEntry* sender) override {
    // Other notification types are dropped, so counts and order hold ChildrenChanged only.
    if (notification->GetType() != kChildrenChanged) return;
    std::string name = Utf8(sender->GetName());
    ++counts[name];
    order.push_back(name);
    // The notice is recorded before ChildNames lists the sender again. That listing replaces the
    // sender's child entries, so a pointer to one of them kept elsewhere is dead afterwards.
    if (enumerateOnNotice.count(name) != 0) ChildNames(sender);
  }
  std::map<std::string, int> counts;
  std::vector<std::string> order;
  std::set<std::string> enumerateOnNotice;
};

// One enumeration of the folder (a populate), its children by name.
std::map<std::string, FileSystemEntry*> Populated(FileSystemEntry* folder) {
  std::map<std::string, FileSystemEntry*> children;
  FileSystemEntry* cursor = nullptr;
  folder->GetFirstChild(&cursor);
  // The guard stops after 1000 children, so an enumeration that never reaches null cannot hang the
  // test.
  for (int guard = 0; cursor != nullptr && guard < 1000; ++guard) {
    // Children of the same name overwrite one another, and looking up a missing name with [] gives
    // nullptr rather than an error.
    children[Utf8(cursor->GetName())] = cursor;
    folder->GetNextChild(&cursor);
  }
  return children;
}

ScriptedAnswer Answer(std::vector<ContentObject> objects) {
  ScriptedAnswer answer;
  answer.objects = std::move(objects);
  return answer;
}

ContentNotice Containers(const std::string& udn, std::vector<std::string> ids) {
  return ContentNotice{udn, false, std::move(ids)};
}

ContentNotice Everything(const std::string& udn) {
  return ContentNotice{udn, true, {}};
}

class ObservedTree : public ContentChangeTest {
 protected:
  // Each Script call comes before the listing that uses its answer, and a folder can be observed
  // only after its parent has been listed. The tree is A with Music (1) and Photos (2), and Albums
  // (11) under Music; B is never listed.
  void SetUp() override {
    MakeRoot();
    network_.Arrive("udn-a", "A");
    network_.Arrive("udn-b", "B");
    top_ = ServerFolder("A");
    other_ = ServerFolder("B");
    ASSERT_NE(top_, nullptr);
    ASSERT_NE(other_, nullptr);
    network_.Script(Answer({Container("1", "Music"), Container("2", "Photos")}));
    auto children = Populated(top_);
    music_ = children["Music"];
    photos_ = children["Photos"];
    ASSERT_NE(music_, nullptr);
    network_.Script(Answer({Container("11", "Albums"), Item("12", "Song")}));
    albums_ = Populated(music_)["Albums"];
    ASSERT_NE(albums_, nullptr);
    for (FileSystemEntry* folder : {top_, music_, photos_, albums_, other_}) {
      ASSERT_EQ(SourceOf(folder)->Attach(&observer_, nullptr), 1);
    }
  }
  // This runs even when an ASSERT in SetUp failed, so members may still be null. A test that
  // detaches or destroys a folder must set its member to null, or the loop here would touch a dead
  // entry or detach twice.
  void TearDown() override {
    for (FileSystemEntry* folder : {top_, music_, photos_, albums_, other_}) {
      if (folder != nullptr && SourceOf(folder) != nullptr) SourceOf(folder)->Detach(&observer_);
    }
    ContentChangeTest::TearDown();
  }

  FileSystemEntry* top_ = nullptr;
  FileSystemEntry* other_ = nullptr;
  FileSystemEntry* music_ = nullptr;
  FileSystemEntry* photos_ = nullptr;
  FileSystemEntry* albums_ = nullptr;
  RecordingObserver observer_;
};

TEST_F(ObservedTree, ANamedContainerTellsItsFoldersOnlyAndOnlyAtTheRefresh) {
  struct Case {
    const char* what;
    ContentNotice notice;
    std::map<std::string, int> told;
  };
  // Only the named containers are expected, not their parents: {"11", "2"} tells Albums and Photos
  // once each, while Music, which holds Albums, stays silent. Id "0" stands for the server's top
  // folder.
  const Case cases[] = {
      {"one container", Containers("udn-a", {"1"}), {{"Music", 1}}},
      {"two containers", Containers("udn-a", {"11", "2"}), {{"Albums", 1}, {"Photos", 1}}},
      {"the top container", Containers("udn-a", {"0"}), {{"A", 1}}},
      {"a container no folder stands for", Containers("udn-a", {"99"}), {}},
      {"the same id on another server", Containers("udn-b", {"1"}), {}},
      {"an unknown server", Containers("udn-gone", {"1"}), {}},
      {"everything of one server",
       Everything("udn-a"),
       {{"A", 1}, {"Music", 1}, {"Photos", 1}, {"Albums", 1}}},
  };
  // The cases share one tree. None of them lists a folder again, so the entries stay valid from
  // case to case and only the counts need clearing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    observer_.counts.clear();
    network_.Tell(c.notice);
    EXPECT_TRUE(observer_.counts.empty()) << "nothing is told before the refresh";
    root_->ApplyServerEvents();
    EXPECT_EQ(observer_.counts, c.told);
    root_->ApplyServerEvents();
    EXPECT_EQ(observer_.counts, c.told) << "a change is told once";
  }
}

TEST_F(ObservedTree, ChangesBetweenRefreshesAreToldOnceAndEverythingCoversThem) {
  network_.Tell(Containers("udn-a", {"1"}));
  // Container 1 is named in both notices but must count once, so Music ends at 1 and not 2.
  network_.Tell(Containers("udn-a", {"1", "2"}));
  root_->ApplyServerEvents();
  EXPECT_EQ(observer_.counts, (std::map<std::string, int>{{"Music", 1}, {"Photos", 1}}));

  observer_.counts.clear();
  network_.Tell(Containers("udn-a", {"1"}));
  // The notice for everything stands between two named ones, so it has to absorb both the earlier
  // and the later: Music and Photos still count 1 each.
  network_.Tell(Everything("udn-a"));
  network_.Tell(Containers("udn-a", {"2"}));
  root_->ApplyServerEvents();
  EXPECT_EQ(observer_.counts,
            (std::map<std::string, int>{{"A", 1}, {"Music", 1}, {"Photos", 1}, {"Albums", 1}}));
}

TEST_F(ObservedTree, DeeperFoldersAreToldFirstSoAnObserverMayRebuildTheFolderItHears) {
  // Music's observer lists Music again while it is told: Albums, below it, is destroyed then,
  // and must have been told already.
  observer_.enumerateOnNotice = {"Music"};
  // The answer has to be scripted before the refresh, because Music is listed from inside
  // ApplyServerEvents.
  network_.Script(Answer({Container("11", "Albums"), Item("12", "Song"), Item("13", "New")}));
  network_.Tell(Everything("udn-a"));
  root_->ApplyServerEvents();
  // A name that was never told gets the index order.size(). Only the chain Albums, Music, A is
  // checked; Photos may come anywhere.
  auto position = [&](const std::string& name) {
    return std::find(observer_.order.begin(), observer_.order.end(), name) -
           observer_.order.begin();
  };
  ASSERT_EQ(observer_.order.size(), 4u);
  EXPECT_LT(position("Albums"), position("Music"));
  EXPECT_LT(position("Music"), position("A"));
  albums_ = nullptr;  // rebuilt by the listing
}

TEST_F(ObservedTree, NothingIsBrowsedUntilTheFolderIsListedAndTheListingTellsNothing) {
  size_t browsed = network_.Requests().size();
  network_.Tell(Containers("udn-a", {"1"}));
  root_->ApplyServerEvents();
  EXPECT_EQ(network_.Requests().size(), browsed) << "nothing is refreshed behind the host's back";

  // Listing Music below destroys the old Albums entry, so the observer is detached and the member
  // cleared while the entry still exists.
  SourceOf(albums_)->Detach(&observer_);
  albums_ = nullptr;
  network_.Script(Answer({Container("11", "Albums"), Item("12", "Song"), Item("13", "New")}));
  // The refresh above already counted Music once; clearing makes the last check speak of the
  // listing alone.
  observer_.counts.clear();
  EXPECT_EQ(ChildNames(music_), (std::vector<std::string>{"Albums", "New", "Song"}));
  EXPECT_EQ(network_.Requests().size(), browsed + 1);
  EXPECT_TRUE(observer_.counts.empty()) << "a populate sends no notification";
}

TEST_F(ObservedTree, TheNetworkHearsWhichServersHaveAnObservedFolder) {
  // The refreshes below follow one another without a pause, and each change of the observed set is
  // expected in the very next one, hence an interval of 0.
  root_->SetWatchScanInterval(0);
  root_->ApplyServerEvents();
  std::vector<std::set<std::string>> watched = network_.Watched();
  ASSERT_EQ(watched.size(), 1u);
  EXPECT_EQ(watched.back(), (std::set<std::string>{"udn-a", "udn-b"}));
  root_->ApplyServerEvents();
  EXPECT_EQ(network_.Watched().size(), 1u) << "an unchanged set is not told again";

  // B's only observed folder is its top; A keeps observed folders deep down.
  SourceOf(other_)->Detach(&observer_);
  other_ = nullptr;
  // Albums is now the only observed folder left, which must be enough to keep udn-a in the set.
  for (FileSystemEntry* folder : {top_, music_, photos_}) SourceOf(folder)->Detach(&observer_);
  top_ = music_ = photos_ = nullptr;
  root_->ApplyServerEvents();
  EXPECT_EQ(network_.Watched().back(), std::set<std::string>{"udn-a"});
  SourceOf(albums_)->Detach(&observer_);
  albums_ = nullptr;
  root_->ApplyServerEvents();
  // Going from one server to none is a change, so the empty set is told here, unlike in the next
  // test, where it was empty from the start.
  EXPECT_EQ(network_.Watched().back(), std::set<std::string>{});
}

TEST_F(ContentChangeTest, AServerWithoutObservedFoldersIsNotWatched) {
  MakeRoot();
  network_.Arrive("udn-a", "A");
  root_->ApplyServerEvents();
  EXPECT_TRUE(network_.Watched().empty()) << "an unchanged empty set is not told";
}

}  // namespace
}  // namespace lumenhall
