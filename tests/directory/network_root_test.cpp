// The process-wide root: created by the first acquirer, shared, destroyed with
// the last reference; its server folders populate through the stack.
#include <thread>

#include "directory/root_folder_handle.h"
#include "tests/directory/directory_fixture.h"

namespace lumenhall {
namespace {

TEST(NetworkRootLifecycle, SharedByEveryAcquirerAndGoneWithTheLastRelease) {
  ScriptedStack stack;
  NetworkRoot* first = AcquireNetworkRoot(stack);
  EXPECT_TRUE(first->ControlPointRunning()) << "ready before the first acquirer returns";
  EXPECT_EQ(Utf8(first->Label()), "Lumenhall Network");
  FileSystemEntry* handle = CurrentRootFolderHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Utf8(handle->GetName()), "Lumenhall Network");

  EXPECT_EQ(AcquireNetworkRoot(stack), first);
  EXPECT_EQ(AcquireNetworkRoot(stack), first);
  EXPECT_EQ(CurrentRootFolderHandle(), handle);
  ReleaseNetworkRoot();
  ReleaseNetworkRoot();
  EXPECT_EQ(CurrentRootFolderHandle(), handle) << "alive until the third release";
  ReleaseNetworkRoot();
  EXPECT_EQ(CurrentRootFolderHandle(), nullptr);
  ReleaseNetworkRoot();  // one release too many does nothing

  NetworkRoot* again = AcquireNetworkRoot(stack);
  EXPECT_TRUE(again->ControlPointRunning()) << "a new root with a new thread";
  ReleaseNetworkRoot();
}

TEST(NetworkRootLifecycle, AHandleCloneKeepsTheRootWhichTheNextAcquirerTakesUp) {
  ScriptedStack stack;
  MediaServerDevice* server = stack.NewDevice("udn-1", "Server");
  NetworkRoot* root = AcquireNetworkRoot(stack);
  stack.Arrive(server);
  root->ApplyServerEvents();
  FileSystemEntry* clone = CurrentRootFolderHandle()->Clone();
  ASSERT_NE(clone, nullptr);
  ReleaseNetworkRoot();  // the last volume goes; the host still holds its clone
  EXPECT_EQ(CurrentRootFolderHandle(), nullptr) << "the destroyed handle is not left published";
  EXPECT_EQ(ChildNames(clone), std::vector<std::string>{"Server"}) << "the root lives on";

  EXPECT_EQ(AcquireNetworkRoot(stack), root) << "taken up again, not started twice";
  FileSystemEntry* handle = CurrentRootFolderHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ChildNames(handle), std::vector<std::string>{"Server"});
  DestroyObject(clone);
  EXPECT_TRUE(root->ControlPointRunning());
  ReleaseNetworkRoot();
  EXPECT_EQ(CurrentRootFolderHandle(), nullptr);
}

TEST(NetworkRootLifecycle, WithoutAnEventLoopTheRootWorksWithoutServers) {
  ScriptedStack stack;
  stack.failLoopCreation = true;
  NetworkRoot* root = AcquireNetworkRoot(stack);  // returns: readiness is signalled anyway
  EXPECT_FALSE(root->ControlPointRunning());
  root->ApplyServerEvents();
  EXPECT_TRUE(ChildNames(CurrentRootFolderHandle()).empty());
  ReleaseNetworkRoot();
}

using ServerFolderTest = DirectoryTest;

TEST_F(ServerFolderTest, EnumeratingAServerFolderBrowsesItsContainer) {
  MakeRoot();
  MediaServerDevice* server = stack_.NewDevice("udn-1", "Server");
  stack_.Arrive(server);
  root_->ApplyServerEvents();
  FileSystemEntry* cursor = nullptr;
  root_->GetFirstChild(&cursor);
  ASSERT_NE(cursor, nullptr);
  FileSystemEntry* serverFolder = cursor;
  root_->EndEnumeration(&cursor);

  stack_.Script({0, kBrowseOk, {Container("c1", "Albums"), Item("i1", "One"), Item("i2", "Two")}});
  EXPECT_EQ(ChildNames(serverFolder), (std::vector<std::string>{"Albums", "One", "Two"}));
  ASSERT_EQ(stack_.Requests().size(), 1u);
  EXPECT_EQ(stack_.Requests()[0].ObjectID, "0");

  // Each enumeration that starts with none open browses again; a child
  // container browses with its own identifier.
  stack_.Script({0, kBrowseOk, {Container("c1", "Albums"), Item("i1", "One")}});
  serverFolder->GetFirstChild(&cursor);
  while (cursor != nullptr && Utf8(cursor->GetName()) != "Albums") serverFolder->GetNextChild(&cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->IsFolder(), 1);
  stack_.Script({0, kBrowseOk, {Item("i3", "Three")}});
  EXPECT_EQ(ChildNames(cursor), std::vector<std::string>{"Three"});
  EXPECT_EQ(stack_.Requests().back().ObjectID, "c1");
  serverFolder->EndEnumeration(&cursor);
}

TEST_F(ServerFolderTest, TwoFoldersPopulateFromTwoThreadsAtOnce) {
  MakeRoot();
  MediaServerDevice* first = stack_.NewDevice("udn-1", "First");
  MediaServerDevice* second = stack_.NewDevice("udn-2", "Second");
  stack_.Arrive(first);
  stack_.Arrive(second);
  root_->ApplyServerEvents();
  std::vector<FileSystemEntry*> folders;
  FileSystemEntry* cursor = nullptr;
  for (root_->GetFirstChild(&cursor); cursor != nullptr; root_->GetNextChild(&cursor)) {
    folders.push_back(cursor);
  }
  ASSERT_EQ(folders.size(), 2u);
  for (int i = 0; i < 2; ++i) stack_.Script({20, kBrowseOk, {Item("a", "A"), Item("b", "B")}});

  std::vector<std::string> names[2];
  std::thread one([&] { names[0] = ChildNames(folders[0]); });
  std::thread two([&] { names[1] = ChildNames(folders[1]); });
  one.join();
  two.join();
  for (const auto& list : names) EXPECT_EQ(list, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(stack_.Requests().size(), 2u);
}

}  // namespace
}  // namespace lumenhall
