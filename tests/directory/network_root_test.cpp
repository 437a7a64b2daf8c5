// The process-wide root: created by the first acquirer, shared, destroyed with
// the last reference; its server folders populate through the network, never
// descend into a container already on their path, and never call into a root
// that is gone.
#include <map>
#include <memory>
#include <thread>

#include "directory/root_folder_handle.h"
#include "entries/media_folder_entry.h"
#include "tests/directory/directory_fixture.h"

namespace lumenhall {
namespace {

using testing::TraceLinesSince;
using testing::TraceMark;

// Three acquires need three releases: the second and third return the same root without starting
// the network again, and only the third release takes the handle away and stops the network.
TEST(NetworkRootLifecycle, SharedByEveryAcquirerAndGoneWithTheLastRelease) {
  ScriptedNetwork network;
  NetworkRoot* first = AcquireNetworkRoot(network);
  EXPECT_TRUE(first->ControlPointRunning()) << "ready before the first acquirer returns";
  EXPECT_EQ(Utf8(first->Label()), "Lumenhall Network");
  FileSystemEntry* handle = CurrentRootFolderHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Utf8(handle->GetName()), "Lumenhall Network");

  // Starts stays at 1 because these two calls only add references; the handle pointer must not
  // change either, since a caller may still hold it.
  EXPECT_EQ(AcquireNetworkRoot(network), first);
  EXPECT_EQ(AcquireNetworkRoot(network), first);
  EXPECT_EQ(network.Starts(), 1);
  EXPECT_EQ(CurrentRootFolderHandle(), handle);
  ReleaseNetworkRoot();
  ReleaseNetworkRoot();
  EXPECT_EQ(CurrentRootFolderHandle(), handle) << "alive until the third release";
  EXPECT_TRUE(network.Running());
  ReleaseNetworkRoot();
  EXPECT_EQ(CurrentRootFolderHandle(), nullptr);
  EXPECT_FALSE(network.Running()) << "stopped with the last release";
  ReleaseNetworkRoot();  // one release too many does nothing

  // Comes after the surplus release on purpose: this acquire must still build a root and start the
  // network, which brings Starts from 1 to 2.
  NetworkRoot* again = AcquireNetworkRoot(network);
  EXPECT_TRUE(again->ControlPointRunning()) << "a new root with the network started again";
  EXPECT_EQ(network.Starts(), 2);
  ReleaseNetworkRoot();
}

// A clone of the handle counts as a reference to the root, apart from those of the acquirers. The
// root outlives the last ReleaseNetworkRoot here, and the next acquire finds it with its server
// still listed.
TEST(NetworkRootLifecycle, AHandleCloneKeepsTheRootWhichTheNextAcquirerTakesUp) {
  ScriptedNetwork network;
  NetworkRoot* root = AcquireNetworkRoot(network);
  network.Arrive("udn-1", "Server");
  // Arrive returns once the sink has run, and the test then applies the waiting server events
  // itself before it looks for the folder.
  root->ApplyServerEvents();
  FileSystemEntry* clone = CurrentRootFolderHandle()->Clone();
  ASSERT_NE(clone, nullptr);
  ReleaseNetworkRoot();  // the last volume goes; the host still holds its clone
  EXPECT_EQ(CurrentRootFolderHandle(), nullptr) << "the destroyed handle is not left published";
  EXPECT_EQ(ChildNames(clone), std::vector<std::string>{"Server"}) << "the root lives on";

  EXPECT_EQ(AcquireNetworkRoot(network), root) << "taken up again, not started twice";
  FileSystemEntry* handle = CurrentRootFolderHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ChildNames(handle), std::vector<std::string>{"Server"});
  // The clone's reference ends after the new acquire, so the root must keep running on the
  // acquirer's reference alone; the release below is then the last one.
  DestroyObject(clone);
  EXPECT_TRUE(root->ControlPointRunning());
  ReleaseNetworkRoot();
  EXPECT_EQ(CurrentRootFolderHandle(), nullptr);
}

// With failStart set, Start returns false before the network counts as running, so Arrive returns
// at once without calling a sink. Acquiring still yields a usable root and handle with an empty
// listing.
TEST(NetworkRootLifecycle, WithoutANetworkTheRootWorksWithoutServers) {
  ScriptedNetwork network;
  network.failStart = true;
  NetworkRoot* root = AcquireNetworkRoot(network);
  EXPECT_FALSE(root->ControlPointRunning());
  network.Arrive("udn-1", "Server");  // never reaches the root
  root->ApplyServerEvents();
  EXPECT_TRUE(ChildNames(CurrentRootFolderHandle()).empty());
  ReleaseNetworkRoot();
}

// A host keeps clones of a server folder (and of the root folder, whose server
// folders are clones too) and then destroys its last driver.
TEST(NetworkRootLifecycle, FoldersAHostKeepsFailOnceTheRootIsGone) {
  ScriptedNetwork network;
  NetworkRoot* root = AcquireNetworkRoot(network);
  network.Arrive("udn-1", "Server");
  root->ApplyServerEvents();
  FileSystemEntry* server = ChildNamed(root, "Server");
  ASSERT_NE(server, nullptr);
  std::unique_ptr<FileSystemEntry, ObjectDeleter> serverClone(server->Clone());
  std::unique_ptr<FileSystemEntry, ObjectDeleter> rootClone(CurrentRootFolderHandle()->Clone());
  // The only answer scripted in this test, used up by the enumeration below; that one request is
  // the whole count checked at the end.
  network.Script({0, kBrowseOk, {Item("1", "Track")}});
  EXPECT_EQ(ChildNames(serverClone.get()), std::vector<std::string>{"Track"});
  std::unique_ptr<FileSystemEntry, ObjectDeleter> namedClone(root->Clone());  // a plain folder of clones
  FileSystemEntry* cloned = ChildNamed(namedClone.get(), "Server");
  ASSERT_NE(cloned, nullptr);
  // A clone of the root handle keeps the root alive, so it has to go before the release. The
  // clones of the server folder and of the root's own folder stay, and must not hold the root.
  rootClone.reset();
  ReleaseNetworkRoot();  // the root and the network end

  for (FileSystemEntry* folder : {serverClone.get(), cloned}) {
    size_t mark = TraceMark();
    // The cursor starts as a non-null value, so that a failed call which cleared it would be told
    // apart from one that left it alone.
    FileSystemEntry* cursor = folder;
    EXPECT_EQ(folder->GetFirstChild(&cursor), kEntryFailed);
    EXPECT_EQ(cursor, folder) << "the cursor is left unchanged";
    EXPECT_TRUE(static_cast<MediaFolderEntry*>(folder)->Children().empty());
    // The mark is taken anew for each folder, and exactly one line is expected although both
    // GetFirstChild and Children were called since.
    EXPECT_EQ(
        TraceLinesSince(mark),
        std::vector<std::string>{"browse: #browse-failed the network root is gone\tobject 0"});
    auto* details = static_cast<EntryDetails*>(folder->FindComponent(kEntryDetailsId));
    ASSERT_NE(details, nullptr);
    EXPECT_STREQ(details->GetDetail(kDetailListingFailure), "the network root is gone");
  }
  // Still the one browse made before the release: neither failed enumeration reached the network.
  EXPECT_EQ(network.Requests().size(), 1u);
}

TEST(NetworkRootLifecycle, TheRootsEndAnswersABrowseUnderWayOnAnotherThread) {
  ScriptedNetwork network;
  NetworkRoot* root = AcquireNetworkRoot(network);
  network.Arrive("udn-1", "Server");
  root->ApplyServerEvents();
  std::unique_ptr<FileSystemEntry, ObjectDeleter> clone(ChildNamed(root, "Server")->Clone());
  // Browse records its request and begins to wait without giving up the mutex in between. Once the
  // loop below sees that request, the browse is already waiting, and the release really meets it
  // under way.
  std::thread host([&] { ChildNames(clone.get()); });  // no answer scripted: it waits
  while (network.Requests().empty()) std::this_thread::yield();
  // Stop wakes the waiting Browse with the failure "stopped". Without that, the join below would
  // last until the browse deadline.
  ReleaseNetworkRoot();  // stops the network, which answers the waiting browse
  host.join();
  FileSystemEntry* cursor = nullptr;
  EXPECT_EQ(clone->GetFirstChild(&cursor), kEntryFailed);
}

// A root with one server folder, "Server".
class ServerFolderTest : public DirectoryTest {
 protected:
  void SetUp() override {
    MakeRoot();
    network_.Arrive("udn-1", "Server");
    serverFolder_ = ServerFolder("Server");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
    // serverFolder_ without checking it for null.
    ASSERT_NE(serverFolder_, nullptr);
  }
  FileSystemEntry* serverFolder_ = nullptr;
};

// The first browse must ask for object "0", the server's top container; a child container asks for
// its own identifier, here "c1".
TEST_F(ServerFolderTest, EnumeratingAServerFolderBrowsesItsContainer) {
  FileSystemEntry* serverFolder = serverFolder_;

  network_.Script(
      {0, kBrowseOk, {Container("c1", "Albums"), Item("i1", "One"), Item("i2", "Two")}});
  EXPECT_EQ(ChildNames(serverFolder), (std::vector<std::string>{"Albums", "One", "Two"}));
  ASSERT_EQ(network_.Requests().size(), 1u);
  EXPECT_EQ(network_.Requests()[0].objectId, "0");

  // Each enumeration that starts with none open browses again; a child
  // container browses with its own identifier.
  network_.Script({0, kBrowseOk, {Container("c1", "Albums"), Item("i1", "One")}});
  FileSystemEntry* cursor = nullptr;
  serverFolder->GetFirstChild(&cursor);
  // Stops on "Albums" with the outer enumeration still open, which keeps the cursor's entry usable
  // as a folder for the nested enumeration below. Leaving early is also why EndEnumeration has to
  // be called at the end.
  while (cursor != nullptr && Utf8(cursor->GetName()) != "Albums")
    serverFolder->GetNextChild(&cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->IsFolder(), 1);
  network_.Script({0, kBrowseOk, {Item("i3", "Three")}});
  EXPECT_EQ(ChildNames(cursor), std::vector<std::string>{"Three"});
  EXPECT_EQ(network_.Requests().back().objectId, "c1");
  serverFolder->EndEnumeration(&cursor);
}

// The children of one enumeration by name; valid until the folder populates again.
std::map<std::string, FileSystemEntry*> ChildrenByName(FileSystemEntry* folder) {
  std::map<std::string, FileSystemEntry*> children;
  FileSystemEntry* cursor = nullptr;
  // A GetFirstChild that fails without touching the cursor leaves it null, so the result is an
  // empty map. Of several children with the same name, the last one is kept.
  for (folder->GetFirstChild(&cursor); cursor != nullptr; folder->GetNextChild(&cursor)) {
    children[Utf8(cursor->GetName())] = cursor;
  }
  return children;
}

// The names come out sorted by the map, not in the server's order: "Top", "A", "Item" is returned
// as "A", "Item", "Top".
std::vector<std::string> Names(const std::map<std::string, FileSystemEntry*>& children) {
  std::vector<std::string> names;
  for (const auto& child : children) names.push_back(child.first);
  return names;
}

// The path is made of container identifiers, not titles. Object "0" listing "0" again is refused
// at the first level; inside "a" the path is "0", "a", so both are refused and only "b" can be
// entered.
TEST_F(ServerFolderTest, AContainerAlreadyOnThePathShowsAndPopulatesToNothing) {
  FileSystemEntry* serverFolder = serverFolder_;
  network_.Script({0, kBrowseOk, {Container("0", "Top"), Container("a", "A"), Item("i", "Item")}});
  size_t mark = TraceMark();
  std::map<std::string, FileSystemEntry*> top = ChildrenByName(serverFolder);
  EXPECT_EQ(Names(top), (std::vector<std::string>{"A", "Item", "Top"}));
  EXPECT_EQ(TraceLinesSince(mark),
            std::vector<std::string>{"folder: refused 0: the container is already on its path, "
                                     "not descended (udn-1)"});
  // Comparing the count before and after shows that the empty listing came from the refusal and
  // not from a browse that returned nothing.
  size_t requests = network_.Requests().size();
  EXPECT_TRUE(ChildNames(top["Top"]).empty());
  EXPECT_EQ(network_.Requests().size(), requests) << "a container on the path is never browsed";

  // Inside A: itself and its parent again, and a new container.
  network_.Script({0,
                   kBrowseOk,
                   {Container("a", "A again"), Container("0", "Top again"), Container("b", "B")}});
  std::map<std::string, FileSystemEntry*> inner = ChildrenByName(top["A"]);
  EXPECT_EQ(Names(inner), (std::vector<std::string>{"A again", "B", "Top again"}));
  EXPECT_EQ(network_.Requests().back().objectId, "a");
  requests = network_.Requests().size();
  EXPECT_TRUE(ChildNames(inner["A again"]).empty());
  EXPECT_TRUE(ChildNames(inner["Top again"]).empty());
  // A clone must carry the refusal with it, or a host could descend into the loop through the
  // copy.
  std::unique_ptr<FileSystemEntry, ObjectDeleter> clone(inner["A again"]->Clone());
  EXPECT_TRUE(ChildNames(clone.get()).empty());
  EXPECT_EQ(network_.Requests().size(), requests);
  // Scripted only after the refused folders were tried, so this answer is there for the browse of
  // "b".
  network_.Script({0, kBrowseOk, {Item("j", "Deeper")}});
  EXPECT_EQ(ChildNames(inner["B"]), std::vector<std::string>{"Deeper"}) << "a new one descends";
}

using TwoServersTest = DirectoryTest;

TEST_F(TwoServersTest, TwoFoldersPopulateFromTwoThreadsAtOnce) {
  MakeRoot();
  network_.Arrive("udn-1", "First");
  network_.Arrive("udn-2", "Second");
  root_->ApplyServerEvents();
  std::vector<FileSystemEntry*> folders;
  for (const auto& child : ChildrenByName(root_)) folders.push_back(child.second);
  ASSERT_EQ(folders.size(), 2u);
  // Both answers are alike because either thread may take either one. The 20 ms delay leaves time
  // for the two browses to overlap, as a waiting Browse releases the mutex.
  for (int i = 0; i < 2; ++i) network_.Script({20, kBrowseOk, {Item("a", "A"), Item("b", "B")}});

  // Each thread writes only its own element, and the lists are read after both joins, so they need
  // no lock.
  std::vector<std::string> names[2];
  std::thread one([&] { names[0] = ChildNames(folders[0]); });
  std::thread two([&] { names[1] = ChildNames(folders[1]); });
  one.join();
  two.join();
  for (const auto& list : names) EXPECT_EQ(list, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(network_.Requests().size(), 2u);
}

}  // namespace
}  // namespace lumenhall
